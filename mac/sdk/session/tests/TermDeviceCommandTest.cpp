// The camera object's commands on their own: the checks in their order, the tag as {"optag": tag},
// the INFO and MESSAGE time-outs on a virtual clock, and the adapter's answers turned into the
// delegate's callbacks. The adapter is the recording stand-in; the real one is in the adapter's
// command tests and the peer tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DeviceTestUtil.h"

using namespace vq::sdk;
using devicetest::Device;

namespace {

using Command = std::function<bool(TermDevice&, SdkError*)>;

// The builders below capture their own arguments by value but use this tag directly, so each
// command they make carries the same one.
const Value kTag("t");
// The tag's wrapped form, used in both directions: the adapter must be handed exactly this with a
// command, and the answers bring it back, directly for a failure and under "userinfo" for a
// success.
const Dict kTagParam{{"optag", "t"}};

// The table pins these limits: a direction's step of 5 passes while 0 and 6 are refused, preset
// 128 passes while 0 and 129 are refused, and speed runs from 0 to 5. Actions 6 and 11 take step
// 0. A time-out of 1.5 s is refused.
Command ptz(int32_t action, int32_t step, int32_t speed, double timeout = 5) {
    return [=](TermDevice& d, SdkError* e) { return d.operatePTZ(action, step, speed, timeout, kTag, e); };
}
// Sizes up to 3 are accepted; -1 and 4 are refused.
Command frameSize(int32_t size) {
    return [=](TermDevice& d, SdkError* e) { return d.setFrameSize(size, 5, kTag, e); };
}
// Type 0 is a relative step, where -1 and 1 pass and 2 is refused. Type 1 is an absolute value
// that is passed on without a range check, so even 99 reaches the adapter.
Command frameRate(int32_t type, int32_t step) {
    return [=](TermDevice& d, SdkError* e) { return d.setFramerate(type, step, 5, kTag, e); };
}
// Type 0 is a relative step and type 1 an absolute value from 1 to 5; 0 and 6 are refused.
Command quality(int32_t type, int32_t value) {
    return [=](TermDevice& d, SdkError* e) { return d.setImageQuality(type, value, 5, kTag, e); };
}
// The accepted rates depend on the stream: 1024 passes on the first and is refused on the second,
// and 32 the other way round. 0 passes on the first stream, and 100 is refused there.
Command bitrate(int32_t b) {
    return [=](TermDevice& d, SdkError* e) { return d.setBitrate(b, 5, kTag, e); };
}
// Resolution 3 and quality 1 to 5 pass; resolution 4 and quality 0 or 6 are refused. The bitrate
// follows the stream, so 64 is refused on the first and accepted on the second.
Command effect(int32_t r, int32_t q, int32_t b) {
    return [=](TermDevice& d, SdkError* e) { return d.setVisualEffect(r, q, b, 5, kTag, e); };
}
// No value becomes a null pointer, which the camera object refuses with -2. An empty dictionary is
// something else: it passes the object's checks and reaches the adapter. The pointer leads into
// the lambda's own copy, so it stays valid during the call.
Command setConfig(std::optional<Dict> config, double timeout = 5) {
    return
        [=](TermDevice& d, SdkError* e) { return d.setGeneralConfig(config ? &*config : nullptr, timeout, kTag, e); };
}
// Null and empty differ here as in setConfig: no list is refused with -2, an empty list goes on to
// the adapter.
Command getConfig(std::optional<std::vector<std::string>> names) {
    return [=](TermDevice& d, SdkError* e) { return d.getGeneralConfig(names ? &*names : nullptr, 5, kTag, e); };
}
// The six reads, by name.
Command read(const std::string& what, double timeout = 5) {
    // A name that matches none of the tests ends in the visual effect read. "VisualEffect" relies
    // on this, and a misspelt name would end there too.
    return [=](TermDevice& d, SdkError* e) {
        if (what == "PTZAbility") return d.getPTZAbility(timeout, kTag, e);
        if (what == "Framesize") return d.getFramesize(timeout, kTag, e);
        if (what == "Framerate") return d.getFramerate(timeout, kTag, e);
        if (what == "ImageQuality") return d.getImageQuality(timeout, kTag, e);
        if (what == "Bitrate") return d.getBitrate(timeout, kTag, e);
        return d.getVisualEffect(timeout, kTag, e);
    };
}

// The camera's situation for a case; the default is online, in call, first stream.
struct Situation {
    // INFO commands are accepted in state 5 and refused with -44 in states 2 and 4. Configuration
    // commands do not need a call and pass even in state 0.
    int32_t connectionState = 5;
    bool online = true;
    // A local camera is reachable even when it is not online.
    bool local = false;
    // An INFO still in flight blocks the next INFO command with -44 but does not hold up a
    // configuration command.
    bool inInfo = false;
    // True selects the first stream and false the second, which decides the bitrates and the
    // configuration names that are allowed.
    bool platformPC = true;
};
Situation notInCall(int32_t state = 2) {
    Situation s;
    s.connectionState = state;
    return s;
}
Situation secondStream() {
    Situation s;
    s.platformPC = false;
    return s;
}

} // namespace

// Every refusal writes its code and calls nothing; an accepted command reaches the adapter with
// its arguments and the tag, leaves the out-parameter as it was and starts its timer.
TEST_F(Device, CommandChecksTable) {
    struct Case {
        const char* name;
        Situation situation;
        Command command;
        // On a refusal, -2 stands for a bad argument and -44 for a situation in which the command
        // cannot be sent.
        SdkError expect;  // 0: accepted
        const char* call; // what the adapter is asked, when accepted
    };
    Situation offline;
    offline.online = false;
    // Starts from the offline camera, so only the local flag can make a command pass.
    Situation localOnly = offline;
    localOnly.local = true;
    Situation inInfo;
    inInfo.inInfo = true;
    // The rows also fix the order of the checks. For pan and tilt, arguments come before the
    // state: action 13 outside a call gives -2, not -44. A frame rate step or an image quality
    // value is looked at only after the state: quality 6 outside a call gives -44, in a call -2.
    // The frame rate type is still checked first. Moving a check changes the code the caller gets
    // when two things are wrong at once.
    const Case cases[] = {
        {"ptz action 13", {}, ptz(13, 1, 1), -2, ""},
        {"ptz action -1", {}, ptz(-1, 1, 1), -2, ""},
        {"ptz left step 6", {}, ptz(0, 6, 1), -2, ""},
        {"ptz bottom step 0", {}, ptz(3, 0, 1), -2, ""},
        {"ptz preset 129", {}, ptz(9, 129, 1), -2, ""},
        {"ptz go to preset 0", {}, ptz(10, 0, 1), -2, ""},
        {"ptz speed 6", {}, ptz(6, 0, 6), -2, ""},
        {"ptz speed -1", {}, ptz(6, 0, -1), -2, ""},
        {"ptz 1.5 s", {}, ptz(1, 1, 1, 1.5), -2, ""},
        {"ptz bad argument before the state", notInCall(), ptz(13, 1, 1), -2, ""},
        {"ptz 1.5 s before the state", notInCall(), ptz(1, 1, 1, 1.5), -2, ""},
        {"ptz not in call", notInCall(), ptz(1, 1, 1), -44, ""},
        {"ptz inviting", notInCall(4), ptz(1, 1, 1), -44, ""},
        {"ptz INFO in flight", inInfo, ptz(1, 1, 1), -44, ""},
        {"ptz unreachable", offline, ptz(1, 1, 1), -44, ""},
        {"ptz preset 128", {}, ptz(9, 128, 5), 0, "setPTZ 9 128 5"},
        {"ptz stop with step 0", {}, ptz(6, 0, 0), 0, "setPTZ 6 0 0"},
        {"ptz right step 5", {}, ptz(1, 5, 3), 0, "setPTZ 1 5 3"},
        {"ptz reset 11", {}, ptz(11, 0, 0), 0, "setPTZ 11 0 0"},
        {"ptz local camera", localOnly, ptz(2, 1, 0), 0, "setPTZ 2 1 0"},
        {"frame size 4", {}, frameSize(4), -2, ""},
        {"frame size -1", {}, frameSize(-1), -2, ""},
        {"frame size 3", {}, frameSize(3), 0, "setFramesize 3"},
        {"frame rate type 2", {}, frameRate(2, 1), -2, ""},
        {"frame rate type 2 not in call", notInCall(), frameRate(2, 1), -2, ""},
        {"frame rate step 2", {}, frameRate(0, 2), -2, ""},
        {"frame rate step 2 not in call: the step is checked late", notInCall(), frameRate(0, 2), -44, ""},
        {"frame rate step -1", {}, frameRate(0, -1), 0, "setFramerate 0 -1"},
        {"frame rate absolute, any value", {}, frameRate(1, 99), 0, "setFramerate 1 99"},
        {"quality type 3", {}, quality(3, 1), -2, ""},
        {"quality value 0", {}, quality(1, 0), -2, ""},
        {"quality value 6", {}, quality(1, 6), -2, ""},
        {"quality value 6 not in call: the value is checked late", notInCall(), quality(1, 6), -44, ""},
        {"quality step 2", {}, quality(0, 2), -2, ""},
        {"quality step 1", {}, quality(0, 1), 0, "setImageQuality 0 1"},
        {"quality value 5", {}, quality(1, 5), 0, "setImageQuality 1 5"},
        {"bitrate 1024, first stream", {}, bitrate(1024), 0, "setBitrate 1024"},
        {"bitrate 1024, second stream", secondStream(), bitrate(1024), -2, ""},
        {"bitrate 32, second stream", secondStream(), bitrate(32), 0, "setBitrate 32"},
        {"bitrate 32, first stream", {}, bitrate(32), -2, ""},
        {"bitrate 0, first stream", {}, bitrate(0), 0, "setBitrate 0"},
        {"bitrate 100", {}, bitrate(100), -2, ""},
        {"effect resolution 4", {}, effect(4, 3, 256), -2, ""},
        {"effect quality 0", {}, effect(2, 0, 256), -2, ""},
        {"effect quality 6", {}, effect(2, 6, 256), -2, ""},
        {"effect bitrate of the other stream", {}, effect(2, 3, 64), -2, ""},
        {"effect", {}, effect(3, 5, 2048), 0, "setVisualEffect 3 5 2048"},
        {"effect, second stream", secondStream(), effect(0, 1, 64), 0, "setVisualEffect 0 1 64"},
        {"read not in call", notInCall(), read("Bitrate"), -44, ""},
        {"read 1.5 s", {}, read("Bitrate", 1.5), -2, ""},
        {"read pan/tilt ability", {}, read("PTZAbility"), 0, "getPTZAbility"},
        {"read frame size", {}, read("Framesize"), 0, "getFramesize"},
        {"read frame rate", {}, read("Framerate"), 0, "getFramerate"},
        {"read image quality", {}, read("ImageQuality"), 0, "getImageQuality"},
        {"read bitrate", {}, read("Bitrate"), 0, "getBitrate"},
        {"read visual effect", {}, read("VisualEffect"), 0, "getVisualEffect"},
        {"config second-stream key, first stream", {}, setConfig(Dict{{"CONFIG_VIDEO2_WIDTH", "640"}}), -2, ""},
        {"config second-stream key, second stream", secondStream(), setConfig(Dict{{"CONFIG_VIDEO2_WIDTH", "640"}}), 0,
         "setGeneralConfig CONFIG_VIDEO2_WIDTH"},
        {"config no dictionary", {}, setConfig(std::nullopt), -2, ""},
        {"config value XML cannot carry", {}, setConfig(Dict{{"CONFIG_USER_EXT1", "a\x01"}}), -2, ""},
        {"config value neither text nor number", {}, setConfig(Dict{{"CONFIG_USER_EXT1", Dict{}}}), -2, ""},
        {"config 1.9 s", {}, setConfig(Dict{{"CONFIG_VIDEO_FPS", "25"}}, 1.9), -2, ""},
        {"config unreachable", offline, setConfig(Dict{{"CONFIG_VIDEO_FPS", "25"}}), -44, ""},
        {"config needs no call", notInCall(0), setConfig(Dict{{"CONFIG_VIDEO_FPS", "25"}, {"CONFIG_USER_EXT1", 3}}), 0,
         "setGeneralConfig CONFIG_USER_EXT1 CONFIG_VIDEO_FPS"},
        {"config with an INFO in flight", inInfo, setConfig(Dict{{"CONFIG_VIDEO_FPS", "a<b&c"}}), 0,
         "setGeneralConfig CONFIG_VIDEO_FPS"},
        {"config local camera", localOnly, getConfig(std::vector<std::string>{"CONFIG_AUDIO_ENABLE"}), 0,
         "getGeneralConfig CONFIG_AUDIO_ENABLE"},
        {"config read unknown name", {}, getConfig(std::vector<std::string>{"CONFIG_NOPE"}), -2, ""},
        {"config read first-stream name, second stream", secondStream(),
         getConfig(std::vector<std::string>{"CONFIG_VIDEO_FPS"}), -2, ""},
        {"config read no collection", {}, getConfig(std::nullopt), -2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case leaves its timer running, so the check for no timer in a later refusal
        // relies on getting a camera without one.
        auto d = camera();
        d->connectionState = c.situation.connectionState;
        d->isOnline = c.situation.online;
        d->isLocalDevice = c.situation.local;
        d->inInfo = c.situation.inInfo;
        d->platformPC = c.situation.platformPC;
        // The adapter and the delegate serve all the cases, and the checks below compare their
        // whole record, so what an earlier case left must go first.
        adapter->calls.clear();
        adapter->lastParam.reset();
        delegate->events.clear();
        // No case expects 7, so an accepted command that writes to the out-parameter is noticed,
        // and so is a refusal that does not.
        SdkError err = 7;
        const bool ok = c.command(*d, &err);
        // True when the case name starts with "config". This picks the timer to look at, so an
        // accepted configuration case must keep that prefix and an INFO case must not use it.
        const bool config = std::string(c.name).rfind("config", 0) == 0;
        if (c.expect == 0) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(err, 7);
            // Exactly one call is allowed. For a configuration the recorded keys are in key order:
            // the row that gives CONFIG_VIDEO_FPS before CONFIG_USER_EXT1 expects CONFIG_USER_EXT1
            // first.
            EXPECT_EQ(adapter->calls, std::vector<std::string>{c.call});
            EXPECT_EQ(adapter->lastParam, std::optional<Dict>(kTagParam));
            // Configuration commands run on the MESSAGE timer, the others on the INFO timer.
            EXPECT_TRUE(config ? d->messageTimer : d->infoTimer);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, c.expect);
            EXPECT_TRUE(adapter->calls.empty());
            EXPECT_FALSE(d->infoTimer);
            EXPECT_FALSE(d->messageTimer);
        }
        // A refusal is told through the return value and the code alone, and an accepted command
        // stays silent until an answer or its time-out.
        EXPECT_TRUE(delegate->events.empty());
    }
}

// A refusal of the adapter is mapped, starts no timer and is never reported later; a command
// without a tag passes no dictionary and is answered with none.
TEST_F(Device, CommandRefusalsAndNoTag) {
    // Each command passes the camera object's own checks, so the refusal comes from the adapter,
    // with the number beside it. The empty dictionary and the empty list get this far too.
    const std::pair<Command, int64_t> refused[] = {{ptz(1, 1, 1), 24},
                                                   {read("Framerate"), 24},
                                                   {setConfig(Dict{{"CONFIG_VIDEO_FPS", "1"}}), 24},
                                                   {setConfig(Dict{}), 11},
                                                   {getConfig(std::vector<std::string>{}), 3}};
    // Matched to the commands by index, so both arrays must grow together. The adapter's 24
    // becomes -42, 11 becomes -1 and 3 becomes -50.
    const SdkError expect[] = {-42, -42, -42, -1, -50};
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        auto d = camera();
        d->connectionState = 5;
        adapter->accept = false;
        adapter->refuseWith = refused[i].second;
        SdkError err = 0;
        EXPECT_FALSE(refused[i].first(*d, &err));
        EXPECT_EQ(err, expect[i]);
        EXPECT_FALSE(d->infoTimer);
        EXPECT_FALSE(d->messageTimer);
        // Longer than the 5 s time-out of these commands, so a timer started in spite of the
        // refusal would have reported by now.
        advance(10);
        EXPECT_TRUE(delegate->events.empty());
    }
    // The loop left the adapter refusing, and the command below must be accepted.
    adapter->accept = true;
    auto d = camera();
    d->connectionState = 5;
    // An empty Value is no tag. The null error pointer shows that a caller may do without the
    // code.
    ASSERT_TRUE(d->setBitrate(256, 5, Value(), nullptr));
    // Without a tag the adapter gets no dictionary at all, not an empty one.
    EXPECT_FALSE(adapter->lastParam);
    // The answer has no "userinfo", and the delegate then gets no tag, recorded as "none".
    d->onSetBitrateSuccess(Dict{});
    EXPECT_EQ(delegate->events, std::vector<std::string>{"setBitrate ok none"});
}

// Each INFO command's time-out: -1 with its tag, after the command was abandoned at the adapter;
// the next INFO command is accepted. A frame-size time-out is reported as a frame-rate failure.
TEST_F(Device, InfoTimeOutTable) {
    struct Case {
        Command command;
        const char* event;
    };
    // The commands here run with 3 s. The setters are written out because their builders above fix
    // the time-out at 5 s.
    const Case cases[] = {
        {ptz(0, 1, 1, 3), "operatePTZ fail t -1"},
        {read("PTZAbility", 3), "getPTZAbility fail t -1"},
        {[](TermDevice& d, SdkError* e) { return d.setFrameSize(2, 3, kTag, e); }, "setFramerate fail t -1"},
        {read("Framesize", 3), "getFramesize fail t -1"},
        {[](TermDevice& d, SdkError* e) { return d.setFramerate(1, 20, 3, kTag, e); }, "setFramerate fail t -1"},
        {read("Framerate", 3), "getFramerate fail t -1"},
        {[](TermDevice& d, SdkError* e) { return d.setImageQuality(1, 2, 3, kTag, e); }, "setImageQuality fail t -1"},
        {read("ImageQuality", 3), "getImageQuality fail t -1"},
        {[](TermDevice& d, SdkError* e) { return d.setBitrate(512, 3, kTag, e); }, "setBitrate fail t -1"},
        {read("Bitrate", 3), "getBitrate fail t -1"},
        {[](TermDevice& d, SdkError* e) { return d.setVisualEffect(1, 2, 512, 3, kTag, e); },
         "setVisualEffect fail t -1"},
        {read("VisualEffect", 3), "getVisualEffect fail t -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        auto d = camera();
        d->connectionState = 5;
        delegate->events.clear();
        adapter->calls.clear();
        ASSERT_TRUE(c.command(*d, nullptr));
        // Set as soon as the command is accepted; until it is cleared, another INFO command would
        // get -44.
        EXPECT_TRUE(d->inInfo);
        // 2.9 s is just short of the 3 s time-out, and the 0.2 s added below brings the clock to
        // 3.1 s, just past it.
        advance(2.9);
        EXPECT_TRUE(delegate->events.empty());
        advance(0.2);
        EXPECT_EQ(delegate->events, std::vector<std::string>{c.event});
        // The command itself and then its cancellation. The size is asserted first because the
        // next line reads the second entry.
        ASSERT_EQ(adapter->calls.size(), 2u);
        EXPECT_EQ(adapter->calls[1], "cancelInfo");
        EXPECT_FALSE(d->inInfo);
        EXPECT_FALSE(d->infoTimer);
        EXPECT_TRUE(d->getBitrate(3, kTag, nullptr)); // the next INFO command is accepted
        // Lets the second command time out as well. Two events in all mean that each command
        // reported once and that the first timer did not fire again.
        advance(10);
        EXPECT_EQ(delegate->events.size(), 2u);
    }
}

// The adapter's answers: each success or failure reaches its callback with the tag, reads with
// the answer's entries but "userinfo", and the command's timer stops.
TEST_F(Device, AnswerTable) {
    using Answer = std::function<void(TermDevice&)>;
    // A success brings the tag under "userinfo" among the values that were read. The delegate must
    // get the two values without that entry.
    const Dict result{{"userinfo", kTagParam}, {"value", "2"}, {"speed", "3"}};
    const Dict entries{{"value", "2"}, {"speed", "3"}};
    struct Case {
        Command command;
        Answer answer;
        std::string event;
        // Empty for setters and for failures, which hand over no attributes.
        Dict attributes;
    };
    // Turns a success handler of the camera into an answer that calls it with the result above.
    // Setters get the same values as reads, yet must not pass them on.
    auto ok = [&](void (TermDevice::*m)(const Dict&)) { return [=](TermDevice& d) { (d.*m)(result); }; };
    // The same for a failure handler, which takes the tag dictionary directly and the adapter's
    // error number. The rows show the mapping: 9 and 12 become -50, 21 becomes -1, 7 becomes -42
    // and 20 becomes -46.
    auto fail = [&](void (TermDevice::*m)(const Dict&, int64_t), int64_t e) {
        return [=](TermDevice& d) { (d.*m)(kTagParam, e); };
    };
    // A successful visual effect read is not among these rows, because its value is split into
    // attributes of its own; the reading table below covers it.
    const Case cases[] = {
        {ptz(0, 1, 1), ok(&TermDevice::onSetPtzSuccess), "operatePTZ ok t", {}},
        {ptz(0, 1, 1), fail(&TermDevice::onSetPtzFail, 9), "operatePTZ fail t -50", {}},
        {read("PTZAbility"), ok(&TermDevice::onGetPtzSuccess), "getPTZAbility ok t", entries},
        {read("PTZAbility"), fail(&TermDevice::onGetPtzFail, 21), "getPTZAbility fail t -1", {}},
        {frameSize(1), ok(&TermDevice::onSetFramesizeSuccess), "setFramesize ok t", {}},
        {frameSize(1), fail(&TermDevice::onSetFramesizeFail, 7), "setFramesize fail t -42", {}},
        {read("Framesize"), ok(&TermDevice::onGetFramesizeSuccess), "getFramesize ok t", entries},
        {read("Framesize"), fail(&TermDevice::onGetFramesizeFail, 20), "getFramesize fail t -46", {}},
        {frameRate(0, 1), ok(&TermDevice::onSetFramerateSuccess), "setFramerate ok t", {}},
        {frameRate(0, 1), fail(&TermDevice::onSetFramerateFail, 9), "setFramerate fail t -50", {}},
        {read("Framerate"), ok(&TermDevice::onGetFramerateSuccess), "getFramerate ok t", entries},
        {read("Framerate"), fail(&TermDevice::onGetFramerateFail, 9), "getFramerate fail t -50", {}},
        {quality(1, 3), ok(&TermDevice::onSetImageQualitySuccess), "setImageQuality ok t", {}},
        {quality(1, 3), fail(&TermDevice::onSetImageQualityFail, 9), "setImageQuality fail t -50", {}},
        {read("ImageQuality"), ok(&TermDevice::onGetImageQualitySuccess), "getImageQuality ok t", entries},
        {read("ImageQuality"), fail(&TermDevice::onGetImageQualityFail, 9), "getImageQuality fail t -50", {}},
        {bitrate(256), ok(&TermDevice::onSetBitrateSuccess), "setBitrate ok t", {}},
        {bitrate(256), fail(&TermDevice::onSetBitrateFail, 9), "setBitrate fail t -50", {}},
        {read("Bitrate"), ok(&TermDevice::onGetBitrateSuccess), "getBitrate ok t", entries},
        {read("Bitrate"), fail(&TermDevice::onGetBitrateFail, 9), "getBitrate fail t -50", {}},
        {effect(1, 2, 256), ok(&TermDevice::onSetVisualEffectSuccess), "setVisualEffect ok t", {}},
        {effect(1, 2, 256), fail(&TermDevice::onSetVisualEffectFail, 9), "setVisualEffect fail t -50", {}},
        {read("VisualEffect"), fail(&TermDevice::onGetVisualEffectFail, 9), "getVisualEffect fail t -50", {}},
        {setConfig(Dict{}), ok(&TermDevice::onSetConfigSuccess), "setGeneralConfig ok t", {}},
        {setConfig(Dict{}), fail(&TermDevice::onSetConfigFail, 12), "setGeneralConfig fail t -50", {}},
        {getConfig(std::vector<std::string>{}), ok(&TermDevice::onGetConfigSuccess), "getGeneralConfig ok t", entries},
        {getConfig(std::vector<std::string>{}),
         fail(&TermDevice::onGetConfigFail, 21),
         "getGeneralConfig fail t -1",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        auto d = camera();
        d->connectionState = 5;
        delegate->events.clear();
        // Attributes of an earlier read would otherwise still be there when a setter or a failure
        // expects none.
        delegate->attributes.clear();
        ASSERT_TRUE(c.command(*d, nullptr));
        d->inInfo = false; // as the adapter leaves it before it calls back
        c.answer(*d);
        EXPECT_EQ(delegate->events, std::vector<std::string>{c.event});
        EXPECT_EQ(delegate->attributes, c.attributes);
        EXPECT_FALSE(d->infoTimer);
        EXPECT_FALSE(d->messageTimer);
        // A configuration answer must clear this flag, as no other MESSAGE is pending; for INFO
        // commands it was not set.
        EXPECT_FALSE(d->inMessage);
        advance(10); // the stopped timer reports nothing
        EXPECT_EQ(delegate->events.size(), 1u);
    }
}

// The visual effect's one value, read into three attributes: only four "#" parts make any, and
// only a part of two "=" pieces gives its attribute.
TEST_F(Device, VisualEffectReadingTable) {
    struct Case {
        // No value means that the answer has no "value" entry at all.
        std::optional<std::string> value;
        Dict attributes;
    };
    // "R=2#Q=3#B=256#" splits at "#" into four parts, the last one empty. Without the final "#"
    // there are three and with a second one five, and neither gives attributes. The place of a
    // part decides, not its letter: "X=0#Y=1#Z=#" gives resolution 0, quality 1 and an empty
    // bitrate. "R=2=1" has three pieces and is left out, while its neighbours still count. A
    // fourth part such as "x=y" is ignored.
    const Case cases[] = {
        {"R=2#Q=3#B=256#", {{"resolution", "2"}, {"quality", "3"}, {"bitrate", "256"}}},
        {"R=2#Q=3#B=256", {}},
        {"R=2#Q=3#B=256##", {}},
        {std::nullopt, {}},
        {"R=2#Q#B=256#", {{"resolution", "2"}, {"bitrate", "256"}}},
        {"R=2=1#Q=3#B=256#x=y", {{"quality", "3"}, {"bitrate", "256"}}},
        {"X=0#Y=1#Z=#", {{"resolution", "0"}, {"quality", "1"}, {"bitrate", ""}}},
        {"###", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(none)"));
        auto d = camera();
        d->connectionState = 5;
        delegate->events.clear();
        // A leftover entry shows that the callback replaces the attributes even when the new ones
        // are empty.
        delegate->attributes = {{"stale", "1"}};
        ASSERT_TRUE(d->getVisualEffect(5, kTag, nullptr));
        // "name" must not turn up among the attributes, unlike in the other reads, which pass on
        // each entry but "userinfo".
        Dict result{{"userinfo", kTagParam}, {"name", "visual effect"}};
        if (c.value) result["value"] = *c.value;
        d->onGetVisualEffectSuccess(result);
        EXPECT_EQ(delegate->events, std::vector<std::string>{"getVisualEffect ok t"});
        EXPECT_EQ(delegate->attributes, c.attributes);
        EXPECT_FALSE(d->infoTimer);
    }
}

// Configuration commands run side by side, each with its own timer under the call-id of its
// MESSAGE: one times out and withdraws only its own MESSAGE, another is answered, a third fails.
TEST_F(Device, ConfigurationCommandsKeepTheirOwnTimers) {
    // No connection state is set, as configuration commands need no call.
    auto d = camera();
    const std::vector<std::string> names{"CONFIG_VIDEO_FPS"};
    const Dict config{{"CONFIG_VIDEO_FPS", "25"}};
    // The three commands start at the same moment with 3, 5 and 8 s, so their time-outs fall due
    // one by one.
    ASSERT_TRUE(d->setGeneralConfig(&config, 3, Value("a"), nullptr));
    ASSERT_TRUE(d->getGeneralConfig(&names, 5, Value("b"), nullptr)); // accepted while the first is pending
    ASSERT_TRUE(d->setGeneralConfig(&config, 8, Value("c"), nullptr));
    // Holds the call-id of the latest MESSAGE, so the first two commands went out as m1 and m2.
    EXPECT_EQ(d->messageCallID, std::optional<std::string>("m3"));

    // Only the 3 s of the first command are over; the second still has 2 s left and the third 5 s.
    advance(3);
    EXPECT_EQ(delegate->events, std::vector<std::string>{"setGeneralConfig fail a -1"});
    EXPECT_EQ(adapter->calls.back(), "cancelMessage m1");
    EXPECT_TRUE(d->inMessage); // two are still in flight

    d->messageCallID = "m2"; // the adapter names the MESSAGE it answers
    // The answer carries the tag of its own command, and only the configuration value reaches the
    // delegate as an attribute.
    d->onGetConfigSuccess(Dict{{"userinfo", Dict{{"optag", "b"}}}, {"CONFIG_VIDEO_FPS", "25"}});
    EXPECT_EQ(delegate->events.back(), "getGeneralConfig ok b");
    EXPECT_EQ(delegate->attributes, (Dict{{"CONFIG_VIDEO_FPS", "25"}}));

    // The id has to name the third MESSAGE before its answer comes, as it was moved to m2 for the
    // previous one.
    d->messageCallID = "m3";
    d->onSetConfigFail(Dict{{"optag", "c"}}, 12);
    EXPECT_EQ(delegate->events.back(), "setGeneralConfig fail c -50");
    // Cleared only now, with the last pending command finished.
    EXPECT_FALSE(d->inMessage);
    EXPECT_FALSE(d->messageTimer);

    advance(10); // the answered commands' timers were stopped
    // One event for each command. The clock is now at 13 s, past the 5 and 8 s of the two answered
    // commands, so a timer still running would have added another.
    EXPECT_EQ(delegate->events.size(), 3u);
    // Still the cancellation of the first command: an answered MESSAGE is not withdrawn.
    EXPECT_EQ(adapter->calls.back(), "cancelMessage m1");
}
