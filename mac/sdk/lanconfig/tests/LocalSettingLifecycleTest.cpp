// Commands against the camera simulator on loopback: one callback per command, on reply and on
// time-out; replies of other tags, senders or cameras ignored; result "3" keeps waiting.
#include "LanTestSupport.h"

using namespace lantest;

namespace {

// Loopback addresses of this test: cameras on 127.0.0.2 (alternative sender .3), client on .1/.4.
const char* kCam = "127.0.0.2";
// Second address of the simulated camera. A script action with "from": "alt" answers from here, so
// the reply reaches the client from an address the command was not sent to.
const char* kAlt = "127.0.0.3";

// Builds the simulator's JSON for one camera by plain splicing. The script must be a complete JSON
// object that maps "cmd/name", such as "get/time", to a list of reply actions. The extra text
// lands after it inside the camera object, so it has to start with a comma. Port 0 leaves the
// choice of port to the system, which is why tests must ask the running simulator for it. The
// ampersand in the name makes a reply carry a character that XML has to escape.
std::string cameraJson(const std::string& script = "{}", const std::string& extra = "") {
    return std::string("{\"port\": 0, \"cameras\": [{\"bind\": \"") + kCam + "\", \"alt_bind\": \"" + kAlt +
           "\", \"sn\": \"S1\", \"name\": \"Garden & Gate\", \"user\": \"admin\", \"password\": \"secret\", "
           "\"config\": {\"CONFIG_VIDEO_FPS\": \"25\"}, \"script\": " +
           script + extra + "}]}";
}

// Picks request events out of the simulator's log lines, which also report other events such as
// "sent".
bool isRequest(const std::string& l) {
    return has(l, "\"event\": \"request\"");
}

class Lifecycle : public LanFixture {
protected:
    // Connects a setting to a running simulator through the port it was given. The table offers
    // two loopback interfaces, so a camera's source address decides which one a command leaves
    // from. The port check is an EXPECT because the fatal ASSERT form cannot be used in a function
    // that returns a value.
    std::shared_ptr<LocalSetting> start(CamSim& sim) {
        uint16_t port = sim.port();
        EXPECT_NE(port, 0) << "simulator did not start";
        return makeSetting({{"0a:1b:2c:3d:4e:01", "127.0.0.1"}, {"0a:1b:2c:3d:4e:04", "127.0.0.4"}}, port);
    }
    // A camera whose address and serial number match what cameraJson configures, so its replies
    // pass the sender and serial number checks. The source must be one of the two addresses in
    // start() for a command to get out.
    sdk::TermDeviceRef cam(const std::string& source = "127.0.0.1") { return camera(kCam, "S1", source); }
};

using Call = std::function<bool(LocalSetting&, const sdk::TermDeviceRef&)>;
// Pairs a command with the one delegate method that has to report it. The calls get the setting
// and the camera as arguments, so the table holds no reference to either.
struct Row {
    const char* callback;
    Call call;
};

// Runs the commands one after another against one setting and one camera, then checks the totals.
// A callback that came twice or under a wrong name would show up either in its own row or in the
// final count.
TEST_F(Lifecycle, EveryCommandReportsThroughItsOwnCallbackWithTheReply) {
    CamSim sim(cameraJson());
    auto s = start(sim);
    auto d = cam();
    const Text a = std::string("admin"), p = std::string("secret");
    const std::vector<Row> rows = {
        {"onGetNameAndStatusFinished", [](LocalSetting& s, auto& d) { return s.getNameStatus(d, 5, nullptr); }},
        {"onSetNameFinished", [](LocalSetting& s, auto& d) { return s.setName(d, std::string("N"), 5, nullptr); }},
        {"onGetVideoConfigFinished", [](LocalSetting& s, auto& d) { return s.getVideoConfig(d, 5, nullptr); }},
        {"onSetVideoConfigFinished",
         [](LocalSetting& s, auto& d) {
             return s.setVideoConfig(d,
                                     {{"enable", "yes"},
                                      {"format", "H264"},
                                      {"size", "1280"},
                                      {"fps", "30"},
                                      {"quality", "5"},
                                      {"luminance", "1"},
                                      {"contrast", "2"},
                                      {"saturation", "3"},
                                      {"nightvision", "1"},
                                      {"bandwidth", "512"},
                                      {"ratecontrol", "bitrate"},
                                      {"showtime", "yes"},
                                      {"auheader", "yes"},
                                      {"delayopt", "yes"}},
                                     5, nullptr);
         }},
        {"onSetWifiConfigFinished",
         [](LocalSetting& s, auto& d) {
             return s.setWifiConfig(d,
                                    {{"enable", "yes"},
                                     {"essid", "n"},
                                     {"securityoption", "NONE"},
                                     {"wepauth", "OpenSystem"},
                                     {"ipstatic", "yes"},
                                     {"ipaddr", "10.0.0.9"},
                                     {"netmask", "255.0.0.0"},
                                     {"dnsstatic", "yes"},
                                     {"dns1", "1.1.1.1"},
                                     {"dns2", "8.8.8.8"}},
                                    5, nullptr);
         }},
        {"onGetAudioConfigFinished", [](LocalSetting& s, auto& d) { return s.getAudioConfig(d, 5, nullptr); }},
        {"onSetAudioConfigFinished",
         [](LocalSetting& s, auto& d) {
             return s.setAudioConfig(d, {{"enable", "yes"}, {"allavailable", "yes"}}, 5, nullptr);
         }},
        {"onGetEthernetConfigFinished", [](LocalSetting& s, auto& d) { return s.getEthernetConfig(d, 5, nullptr); }},
        {"onSetEthernetConfigFinished",
         [](LocalSetting& s, auto& d) {
             return s.setEthernetConfig(d, {{"ipstatic", "no"}, {"dnsstatic", "no"}}, 5, nullptr);
         }},
        {"onGetWifiConfigFinished", [](LocalSetting& s, auto& d) { return s.getWifiConfig(d, 5, nullptr); }},
        {"onRestoreConfigFinished", [](LocalSetting& s, auto& d) { return s.restoreConfig(d, 5, nullptr); }},
        {"onRestartSystemFinished", [](LocalSetting& s, auto& d) { return s.restartSystem(d, 5, nullptr); }},
        {"onFormatMemoryCardFinished", [](LocalSetting& s, auto& d) { return s.formatMemoryCard(d, 5, nullptr); }},
        {"onGetVideoRtpKeyFinished", [](LocalSetting& s, auto& d) { return s.getVideoKey(d, 5, nullptr); }},
        {"onSetVideoRtpKeyFinished",
         [](LocalSetting& s, auto& d) {
             return s.setVideoKey(d, {{"rtpkey", "k"}}, 5, nullptr);
         }},
        {"onAuthAdminInfoFinished",
         [a, p](LocalSetting& s, auto& d) { return s.authenAdminInfo(d, a, p, 5, nullptr); }},
        {"onSetAdminInfoFinished",
         [a, p](LocalSetting& s, auto& d) { return s.setAdminInfo(d, a, p, {}, 5, nullptr); }},
        {"onAuthUserInfoFinished",
         [](LocalSetting& s, auto& d) {
             return s.authUserInfo(d, std::string("guest"), std::string("guest"), 5, nullptr);
         }},
        {"onSetUserInfoFinished", [a, p](LocalSetting& s, auto& d) { return s.setUserInfo(d, a, p, {}, 5, nullptr); }},
        {"onGetGeneralConfigFinished",
         [a, p](LocalSetting& s, auto& d) {
             // The simulated camera's config holds only CONFIG_VIDEO_FPS. CONFIG_NONE is asked for
             // as well, to see below that a key without a value leaves no entry in the record.
             return s.getGeneralConfig(d, a, p, {"CONFIG_VIDEO_FPS", "CONFIG_NONE"}, 5, nullptr);
         }},
        {"onSetGeneralConfigFinished",
         [a, p](LocalSetting& s, auto& d) {
             return s.setGeneralConfig(d, a, p, {{"CONFIG_A", "1"}}, 5, nullptr);
         }},
        {"onRestartHttpFinished", [](LocalSetting& s, auto& d) { return s.restartHttp(d, 5, nullptr); }},
        {"onRestartVideoServiceFinished",
         [](LocalSetting& s, auto& d) { return s.restartVideoService(d, 5, nullptr); }},
        {"onRestartSnapshotFinished", [](LocalSetting& s, auto& d) { return s.restartSnapshop(d, 5, nullptr); }},
        {"onGetModeFinished", [](LocalSetting& s, auto& d) { return s.getMode(d, 5, nullptr); }},
        {"onSetModeFinished", [](LocalSetting& s, auto& d) { return s.setMode(d, std::string("1"), 5, nullptr); }},
        {"onRestoreFirmwareFinished", [](LocalSetting& s, auto& d) { return s.restoreFirmware(d, 5, nullptr); }},
        {"onGetTimeFinished", [](LocalSetting& s, auto& d) { return s.getTime(d, 5, nullptr); }},
        {"onSetTimeFinished", [](LocalSetting& s, auto& d) { return s.setTime(d, std::string("1.5"), 5, nullptr); }},
        {"onTestFunctionFinished", [](LocalSetting& s, auto& d) { return s.testFunction(d, "ping", 5, nullptr); }},
    };
    for (const auto& r : rows) {
        // Each command is finished before the next one starts, so the newest callback belongs to
        // this row. With 4 callbacks recorded, the loop waits for the fifth and reads it with
        // back().
        const size_t before = delegate_->calls.size();
        ASSERT_TRUE(r.call(*s, d)) << r.callback;
        ASSERT_TRUE(waitCallbacks(before + 1)) << r.callback;
        const Callback& c = delegate_->calls.back();
        EXPECT_EQ(c.name, r.callback);
        // Must stay fatal: the lines after it, and byName further down, dereference the result
        // without another check.
        ASSERT_TRUE(c.result) << r.callback;
        EXPECT_EQ(c.result->value("result"), "0") << r.callback;
        EXPECT_EQ(c.result->value("sn"), "S1") << r.callback;
    }
    // The workers have to end and the run loop has to drain before counting. A surplus callback
    // still waiting in the queue would otherwise be missed.
    ASSERT_TRUE(waitWorkers(*s));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate_->calls.size(), rows.size()); // one each, no more
    // The camera's own parser accepted every request it was sent.
    EXPECT_TRUE(sim.waitCount(isRequest, rows.size()));
    // The wait above lets the simulator's log catch up, and this exact count then rules out a
    // command that was sent twice.
    EXPECT_EQ(sim.count(isRequest), rows.size());
    EXPECT_EQ(sim.count([](const std::string& l) { return isRequest(l) && has(l, "\"ok\": false"); }), 0u);
    // What the readers made of two replies: the name status and the entry/value pairing.
    auto byName = [&](const char* n) {
        // Returns the first record reported under that name. When there is none, the empty record
        // makes the value checks fail with a readable mismatch instead of reading past the list.
        for (auto& c : delegate_->calls)
            if (c.name == n) return *c.result;
        return LocalSettingResult();
    };
    // The name was sent as escaped XML and must come back with a plain ampersand. The camera's own
    // name and the operation's name arrive under the same tag, so the reader files the first as
    // "device name" and leaves "name" to the operation.
    EXPECT_EQ(byName("onGetNameAndStatusFinished").value("device name"), "Garden & Gate");
    EXPECT_EQ(byName("onGetNameAndStatusFinished").value("name"), "name status");
    EXPECT_EQ(byName("onGetGeneralConfigFinished").value("CONFIG_VIDEO_FPS"), "25");
    EXPECT_FALSE(byName("onGetGeneralConfigFinished").has("CONFIG_NONE"));
    EXPECT_EQ(byName("onGetTimeFinished").value("time"), "1700000000");
}

// A refusal by the camera is still an answer: the delegate gets a record with result "2", not the
// nil that stands for a time-out.
TEST_F(Lifecycle, WrongCredentialsComeBackAsResult2) {
    CamSim sim(cameraJson());
    auto s = start(sim);
    ASSERT_TRUE(s->authenAdminInfo(cam(), std::string("admin"), std::string("wrong"), 5, nullptr));
    ASSERT_TRUE(waitCallbacks(1));
    ASSERT_TRUE(delegate_->calls[0].result);
    EXPECT_EQ(delegate_->calls[0].result->value("result"), "2");
}

// One reply that has to be passed over, with the statistic that has to record it. The member
// pointer lets a single loop check a different counter for each row.
struct IgnoreCase {
    const char* what;
    const char* firstAction; // a reply that must not end the command
    std::atomic<uint64_t> LocalSettingStats::*counter;
};

TEST_F(Lifecycle, RepliesOfOtherTagsSendersOrCamerasAndResult3DoNotEndTheCommand) {
    const std::vector<IgnoreCase> table = {
        {"another tag", "{\"tag\": \"other\", \"result\": \"1\"}", &LocalSettingStats::ignoredOtherTag},
        {"another sender", "{\"from\": \"alt\", \"result\": \"1\"}", &LocalSettingStats::ignoredOtherSender},
        {"another camera's serial number", "{\"sn\": \"S2\", \"result\": \"1\"}", &LocalSettingStats::ignoredOtherSn},
        {"not XML", "{\"raw\": \"<ipcam><operation>\"}", &LocalSettingStats::ignoredMalformed},
        {"result 3", "{\"result\": \"3\"}", &LocalSettingStats::keptWaiting},
    };
    for (const auto& c : table) {
        // The delegate is shared by all rows, so its list is emptied to let each row wait for
        // callback number 1.
        delegate_->calls.clear();
        // The unwanted reply goes out at once and the good one 0.3 seconds later. Since the first
        // never carries result "0", reading "0" below proves that the command outlived it.
        const std::string script =
            std::string("{\"get/time\": [") + c.firstAction + ", {\"delay\": 0.3, \"result\": \"0\"}]}";
        // Simulator and setting are new in each row, so the counters start from zero and exactly 1
        // is expected.
        CamSim sim(cameraJson(script));
        auto s = start(sim);
        ASSERT_TRUE(s->getTime(cam(), 5, nullptr)) << c.what;
        ASSERT_TRUE(waitCallbacks(1)) << c.what;
        ASSERT_TRUE(delegate_->calls[0].result) << c.what;
        EXPECT_EQ(delegate_->calls[0].result->value("result"), "0") << c.what;
        // The parentheses are needed: a call binds tighter than the member pointer operator, so
        // without them load() would be applied to the pointer itself.
        EXPECT_EQ((s->stats().*c.counter).load(), 1u) << c.what;
        ASSERT_TRUE(waitWorkers(*s));
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(delegate_->calls.size(), 1u) << c.what;
    }
}

// Counterpart to the "result 3" row above. The time query keeps waiting on that value, while the
// name status query ends with it, so the second reply, due 0.3 seconds later, must not replace it.
TEST_F(Lifecycle, TheFinalReadersTakeResult3AsTheAnswer) {
    CamSim sim(cameraJson("{\"get/name status\": [{\"result\": \"3\"}, {\"delay\": 0.3}]}"));
    auto s = start(sim);
    ASSERT_TRUE(s->getNameStatus(cam(), 5, nullptr));
    ASSERT_TRUE(waitCallbacks(1));
    EXPECT_EQ(delegate_->calls[0].result->value("result"), "3");
}

// The time-outs follow the test's clock, while the 0.4 second delay is the simulator's own. The
// time query has 5 seconds and the mode query 3, so advancing by 3 ends only the mode query and 2
// more end the other. Both steps have to be done before the simulator's delay runs out, or the
// time query would get its answer.
TEST_F(Lifecycle, TimeOutGivesNilOnceAndALateReplyNothingMore) {
    CamSim sim(cameraJson("{\"get/time\": [{\"delay\": 0.4}], \"get/mode\": [{\"drop\": true}]}"));
    auto s = start(sim);
    ASSERT_TRUE(s->getTime(cam(), 5, nullptr));
    ASSERT_TRUE(s->getMode(cam(), 3, nullptr));
    // The clock may move only once the camera has logged the mode request. Otherwise the time-out
    // could strike before the command was sent.
    ASSERT_TRUE(sim.waitFor([](const std::string& l) { return isRequest(l) && has(l, "\"name\": \"mode\""); }));
    clock_.advanceSec(3);
    ASSERT_TRUE(waitCallbacks(1));
    EXPECT_EQ(delegate_->calls[0].name, "onGetModeFinished");
    // A missing result marks the time-out. An empty record means something else, as the test of
    // the chosen interface shows.
    EXPECT_FALSE(delegate_->calls[0].result);
    clock_.advanceSec(2); // the time query's time-out, before its camera answers
    ASSERT_TRUE(waitCallbacks(2));
    EXPECT_EQ(delegate_->calls[1].name, "onGetTimeFinished");
    EXPECT_FALSE(delegate_->calls[1].result);
    // The camera answers the time query late: the exchange sees it and drops it.
    ASSERT_TRUE(sim.waitFor([](const std::string& l) { return has(l, "\"event\": \"sent\""); }));
    ASSERT_TRUE(waitWorkers(*s));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate_->calls.size(), 2u);
    EXPECT_EQ(s->stats().timeouts, 2u);
    // Counted for both commands, including the mode query, to which the camera sends no reply.
    EXPECT_EQ(s->stats().lateResultsDropped, 2u);
}

// The time query starts first but its answer is held back for 0.3 seconds, so the callbacks must
// come in the order of the answers and not of the calls.
TEST_F(Lifecycle, TwoCommandsAtOnceDoNotMix) {
    CamSim sim(cameraJson("{\"get/time\": [{\"delay\": 0.3}]}"));
    auto s = start(sim);
    ASSERT_TRUE(s->getTime(cam(), 5, nullptr));
    ASSERT_TRUE(s->getMode(cam(), 5, nullptr));
    ASSERT_TRUE(waitCallbacks(2));
    EXPECT_EQ(delegate_->calls[0].name, "onGetModeFinished"); // answered first
    EXPECT_EQ(delegate_->calls[1].name, "onGetTimeFinished");
    EXPECT_EQ(delegate_->calls[0].result->value("name"), "mode");
    EXPECT_EQ(delegate_->calls[1].result->value("name"), "time");
    // Both commands talk to the same camera, and the tag echoed in the reply is what tells their
    // answers apart.
    EXPECT_NE(delegate_->calls[0].result->value("tag"), delegate_->calls[1].result->value("tag"));
    ASSERT_TRUE(sim.waitCount(isRequest, 2));
    auto reqs = sim.lines();
    std::set<std::string> sources;
    for (auto& l : reqs)
        if (isRequest(l)) sources.insert(l.substr(l.find("\"from\"")));
    EXPECT_EQ(sources.size(), 2u) << "each command has its own socket";
}

TEST_F(Lifecycle, TheInterfaceIsChosenBySearchSourceIp) {
    CamSim sim(cameraJson());
    auto s = start(sim);
    ASSERT_TRUE(s->getTime(cam("127.0.0.4"), 5, nullptr));
    ASSERT_TRUE(waitCallbacks(1));
    auto req = sim.waitFor(isRequest);
    ASSERT_TRUE(req);
    EXPECT_TRUE(has(*req, "\"from\": \"127.0.0.4:")) << *req;
    EXPECT_EQ(delegate_->calls[0].result->value("result"), "0");

    // An address the computer no longer has: started, and promptly an empty record.
    ASSERT_TRUE(s->getTime(cam("127.0.0.9"), 5, nullptr));
    // The clock is not advanced here, so this callback cannot come from a time-out. The delegate
    // gets a record without entries instead of nil, and the time-out counter stays at zero.
    ASSERT_TRUE(waitCallbacks(2));
    ASSERT_TRUE(delegate_->calls[1].result);
    EXPECT_TRUE(delegate_->calls[1].result->empty());
    EXPECT_EQ(s->stats().timeouts, 0u);
}

TEST_F(Lifecycle, ACameraAddedByAddressTakesTheReplyWhateverItsSerialNumber) {
    // Such a camera is known only as "%20" until it answers; its reply names the real number.
    CamSim sim(cameraJson());
    auto s = start(sim);
    ASSERT_TRUE(s->getTime(camera(kCam, "%20", "127.0.0.1"), 5, nullptr));
    ASSERT_TRUE(waitCallbacks(1));
    ASSERT_TRUE(delegate_->calls[0].result);
    EXPECT_EQ(delegate_->calls[0].result->value("sn"), "S1");
    // "S1" differs from "%20", yet the reply is not counted as another camera's, unlike the "S2"
    // reply in the table of ignored ones.
    EXPECT_EQ(s->stats().ignoredOtherSn, 0u);
}

TEST_F(Lifecycle, AGoneDelegateHearsNothingAndNothingBreaks) {
    CamSim sim(cameraJson());
    auto s = start(sim);
    ASSERT_TRUE(s->getTime(cam(), 5, nullptr));
    // The fixture's pointer is the owner, and the setting must not keep the delegate alive. The
    // command is already under way, so its result finds no receiver when it arrives.
    delegate_.reset(); // the window closed
    ASSERT_TRUE(waitWorkers(*s));
    // The callback counter goes up even without a delegate, which gives the test something to wait
    // for. A failed wait shows in the check that follows.
    RunLoop::main().runUntil([&] { return s->stats().callbacks == 1; }, 5.0);
    EXPECT_EQ(s->stats().callbacks, 1u);
    // Gives the fixture a delegate again, so that its tear-down does not meet a null pointer.
    delegate_ = std::make_shared<RecordingDelegate>();
}

} // namespace
