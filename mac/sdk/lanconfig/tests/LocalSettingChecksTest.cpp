// Refusals before anything is sent: argument and value checks (-2) and no interface (-45).
#include "LanTestSupport.h"

#include <sys/syscall.h>

#include <csignal>
#include <filesystem>

using namespace lantest;

namespace {

// A complete set of 14 keys that setVideoConfig accepts. Most refused video rows change or drop
// one key of it, so a refusal points at that key. Some values sit on a limit: fps 30 passes here
// while the table refuses 31, and contrast is 255 while luminance 256 is refused.
const LanDict kVideo{
    {"enable", "yes"},          {"format", "MPEG4"}, {"size", "320"},     {"fps", "30"},        {"quality", "1"},
    {"luminance", "0"},         {"contrast", "255"}, {"saturation", "7"}, {"nightvision", "0"}, {"bandwidth", "0"},
    {"ratecontrol", "bitrate"}, {"showtime", "yes"}, {"auheader", "no"},  {"delayopt", "yes"}};

// The dictionary comes in by value, so the base stays as it was and calls can be nested.
// with(kVideo, "fps", "31") gives a copy with fps 31 while kVideo keeps 30; a nullopt removes the
// key, which is how the "absent" rows are made.
LanDict with(LanDict d, const std::string& k, const std::optional<std::string>& v) {
    if (v)
        d[k] = *v;
    else
        d.erase(k);
    return d;
}

// The call is held as a std::function so that commands with different parameters fit in one table.
// It must pass the error pointer on, because the loop checks the code of each refusal.
struct ValueCase {
    const char* what;
    std::function<bool(LocalSetting&, const sdk::TermDeviceRef&, SdkError*)> call;
    // True means that the local checks let the command through and a datagram left. It says
    // nothing about an answer, since this camera never gives one.
    bool accepted;
};

class Checks : public LanFixture {};

// All rows share one LocalSetting and one socket, so the loop has to keep a row from passing on
// what an earlier row left behind.
TEST_F(Checks, ValueTable) {
    CaptureSocket cam; // accepted commands send here and are never answered
    auto s = makeSetting({{"0a:1b:2c:3d:4e:01", "127.0.0.1"}}, cam.port());
    auto dev = camera("127.0.0.1", "S1", "127.0.0.1");
    // The inner lambda keeps its own copy of the dictionary. The temporaries made by with() are
    // gone by the time the loop calls it, so a capture by reference would dangle.
    auto setVideo = [](LanDict d) {
        return
            [d](LocalSetting& s, const sdk::TermDeviceRef& dev, SdkError* e) { return s.setVideoConfig(dev, d, 5, e); };
    };
    // With both switches at "no", neither an address nor a DNS server is required. The rows below
    // turn on one switch at a time and leave out one of the fields it then demands.
    const LanDict eth{{"ipstatic", "no"}, {"dnsstatic", "no"}};
    auto setEth = [](LanDict d) {
        return [d](LocalSetting& s, const sdk::TermDeviceRef& dev, SdkError* e) {
            return s.setEthernetConfig(dev, d, 5, e);
        };
    };
    // No wireless key is given and the set still passes, so its absence is not an argument error
    // when "enable" is "no".
    const LanDict wifi{{"enable", "no"},         {"essid", "x"},     {"securityoption", "WEP"},
                       {"wepauth", "SharedKey"}, {"ipstatic", "no"}, {"dnsstatic", "no"}};
    auto setWifi = [](LanDict d) {
        return
            [d](LocalSetting& s, const sdk::TermDeviceRef& dev, SdkError* e) { return s.setWifiConfig(dev, d, 5, e); };
    };
    // The video rows mark the edges of what is accepted: fps 0 and 31 fail, and 1000 and 2048 show
    // that bandwidth is not just any number. A number is read from its leading digits, so "7 fps"
    // counts as 7, while words such as "YES" or "h264" must match exactly.
    const std::vector<ValueCase> table = {
        {"video: valid", setVideo(kVideo), true},
        {"video: ratecontrol quality", setVideo(with(kVideo, "ratecontrol", "quality")), true},
        {"video: size 800", setVideo(with(kVideo, "size", "800")), false},
        {"video: size 1280", setVideo(with(kVideo, "size", "1280")), true},
        {"video: fps 0", setVideo(with(kVideo, "fps", "0")), false},
        {"video: fps 31", setVideo(with(kVideo, "fps", "31")), false},
        {"video: fps '7 fps' reads 7", setVideo(with(kVideo, "fps", "7 fps")), true},
        {"video: quality 6", setVideo(with(kVideo, "quality", "6")), false},
        {"video: bandwidth 1000", setVideo(with(kVideo, "bandwidth", "1000")), false},
        {"video: bandwidth 2048", setVideo(with(kVideo, "bandwidth", "2048")), true},
        {"video: bandwidth absent", setVideo(with(kVideo, "bandwidth", std::nullopt)), false},
        {"video: luminance absent", setVideo(with(kVideo, "luminance", std::nullopt)), false},
        {"video: luminance 256", setVideo(with(kVideo, "luminance", "256")), false},
        {"video: nightvision 3", setVideo(with(kVideo, "nightvision", "3")), false},
        {"video: ratecontrol other", setVideo(with(kVideo, "ratecontrol", "vbr")), false},
        {"video: enable YES (case matters)", setVideo(with(kVideo, "enable", "YES")), false},
        {"video: format h264", setVideo(with(kVideo, "format", "h264")), false},
        {"video: delayopt absent", setVideo(with(kVideo, "delayopt", std::nullopt)), false},
        {"audio: valid",
         [](LocalSetting& s, auto& d, SdkError* e) {
             return s.setAudioConfig(d, {{"enable", "no"}, {"allavailable", "yes"}}, 5, e);
         },
         true},
        {"audio: allavailable 1",
         [](LocalSetting& s, auto& d, SdkError* e) {
             // Switches are the words yes and no; the "1" that other interfaces take for true is
             // refused.
             return s.setAudioConfig(d, {{"enable", "no"}, {"allavailable", "1"}}, 5, e);
         },
         false},
        {"ethernet: dhcp, no netmask", setEth(eth), true},
        {"ethernet: static without ipaddr", setEth(with(with(eth, "ipstatic", "yes"), "netmask", "255.0.0.0")), false},
        {"ethernet: static with both",
         setEth(with(with(with(eth, "ipstatic", "yes"), "netmask", "255.0.0.0"), "ipaddr", "10.0.0.2")), true},
        {"ethernet: static dns without dns2", setEth(with(with(eth, "dnsstatic", "yes"), "dns1", "1.1.1.1")), false},
        {"ethernet: ipstatic absent", setEth(with(eth, "ipstatic", std::nullopt)), false},
        {"wifi: valid", setWifi(wifi), true},
        {"wifi: essid absent", setWifi(with(wifi, "essid", std::nullopt)), false},
        {"wifi: security WPA2", setWifi(with(wifi, "securityoption", "WPA2")), false},
        {"wifi: wepauth open", setWifi(with(wifi, "wepauth", "open")), false},
        {"name absent", [](LocalSetting& s, auto& d, SdkError* e) { return s.setName(d, std::nullopt, 5, e); }, false},
        {"name not UTF-8",
         [](LocalSetting& s, auto& d, SdkError* e) { return s.setName(d, std::string("\xff"), 5, e); }, false},
        {"mode absent", [](LocalSetting& s, auto& d, SdkError* e) { return s.setMode(d, std::nullopt, 5, e); }, false},
        {"time absent", [](LocalSetting& s, auto& d, SdkError* e) { return s.setTime(d, std::nullopt, 5, e); }, false},
        {"get config: empty key list",
         [](LocalSetting& s, auto& d, SdkError* e) { return s.getGeneralConfig(d, "a", "b", {}, 5, e); }, false},
        {"set config: empty dictionary",
         [](LocalSetting& s, auto& d, SdkError* e) { return s.setGeneralConfig(d, "a", "b", {}, 5, e); }, false},
        {"set config: a number goes as its decimal text",
         [](LocalSetting& s, auto& d, SdkError* e) {
             // The two values differ in type on purpose: the first is text, the second a number.
             return s.setGeneralConfig(d, "a", "b", {{"CONFIG_A", "1"}, {"CONFIG_B", sdk::Value(2)}}, 5, e);
         },
         true},
        {"set config: a value neither text nor number",
         [](LocalSetting& s, auto& d, SdkError* e) {
             // One bad value refuses the whole command although CONFIG_A is fine. A boolean is not
             // turned into "yes" or "1" on the way.
             return s.setGeneralConfig(d, "a", "b", {{"CONFIG_A", "1"}, {"CONFIG_B", sdk::Value(true)}}, 5, e);
         },
         false},
        {"set config: a control character XML cannot carry",
         [](LocalSetting& s, auto& d, SdkError* e) {
             // XML 1.0 allows only tab, LF and CR below 0x20, and a character reference such as
             // &#27; is not allowed either. Escaping cannot rescue this value, so it has to be
             // refused.
             return s.setGeneralConfig(d, "a", "b", {{"CONFIG_A", "a\x1b"}}, 5, e);
         },
         false},
        {"set name: a control character XML cannot carry",
         [](LocalSetting& s, auto& d, SdkError* e) {
             // The literal is split because a hex escape takes every hex digit that follows.
             // Written as one piece, "\x01b" would be the single character 0x1b instead of 0x01
             // and then the letter b.
             return s.setName(d,
                              std::string("a\x01"
                                          "b"),
                              5, e);
         },
         false},
        {"search: a filter XML cannot carry",
         [](LocalSetting& s, auto&, SdkError* e) {
             // The filter goes in by pointer, so it must live until the call returns. A search
             // without a filter passes nullptr, as the 1.9 s row does.
             const LanDict filter{{"sn", "S\x02"}};
             return s.searchIPCam(&filter, 5, e);
         },
         false},
        {"auth admin: no password",
         [](LocalSetting& s, auto& d, SdkError* e) { return s.authenAdminInfo(d, "a", std::nullopt, 5, e); }, false},
        {"auth user: no user name",
         [](LocalSetting& s, auto& d, SdkError* e) { return s.authUserInfo(d, std::nullopt, "b", 5, e); }, false},
        {"set admin: no credentials needed",
         [](LocalSetting& s, auto& d, SdkError* e) { return s.setAdminInfo(d, std::nullopt, std::nullopt, {}, 5, e); },
         true},
        {"time-out 1.9 s", [](LocalSetting& s, auto& d, SdkError* e) { return s.getTime(d, 1.9, e); }, false},
        {"time-out 2 s", [](LocalSetting& s, auto& d, SdkError* e) { return s.getTime(d, 2.0, e); }, true},
        {"search 1.9 s", [](LocalSetting& s, auto&, SdkError* e) { return s.searchIPCam(nullptr, 1.9, e); }, false},
        {"no camera", [](LocalSetting& s, auto&, SdkError* e) { return s.getTime(nullptr, 5, e); }, false},
        {"survey: no camera", [](LocalSetting& s, auto&, SdkError* e) { return s.searchWifi(nullptr, 5, e); }, false},
    };
    for (const auto& c : table) {
        SdkError err = 0;
        // The counter runs on over the rows, and accepted ones may have raised it, so a refused
        // row is compared with the value just before its own call and not with zero.
        const uint64_t started = s->stats().workersStarted;
        const bool ok = c.call(*s, dev, &err);
        EXPECT_EQ(ok, c.accepted) << c.what;
        if (!c.accepted) {
            // err starts at 0 in each round, so this code can only come from the current call.
            EXPECT_EQ(err, sdk::kSdkErrInvalidArgument) << c.what;
            EXPECT_EQ(s->stats().workersStarted, started) << c.what; // nothing started, nothing sent
        } else {
            // Taking the datagram here also keeps it from being counted as proof for the next
            // accepted row.
            EXPECT_TRUE(cam.receive()) << c.what << ": nothing sent";
        }
    }
}

// A CR goes out as its reference, which a reader gives back as CR; a tab as it is.
TEST_F(Checks, TextsAndNumbersGoOutAsGiven) {
    CaptureSocket cam;
    auto s = makeSetting({{"0a:1b:2c:3d:4e:01", "127.0.0.1"}}, cam.port());
    auto dev = camera("127.0.0.1", "S1", "127.0.0.1");
    // The text is "tab", a tab, "here", a CR and "cr": the escape in "\there" ends after the t.
    ASSERT_TRUE(
        s->setGeneralConfig(dev, "a", "b", {{"CONFIG_A", "tab\there\rcr"}, {"CONFIG_N", sdk::Value(7)}}, 5, nullptr));
    auto sent = cam.receive();
    ASSERT_TRUE(sent);
    // Entries and values are numbered from 1, and the ID ties each value to its name. A raw CR
    // would not survive, because an XML reader turns it into LF; hence &#13;.
    EXPECT_NE(sent->find("<entry ID=\"1\">CONFIG_A</entry><value ID=\"1\">tab\there&#13;cr</value>"
                         "<entry ID=\"2\">CONFIG_N</entry><value ID=\"2\">7</value>"),
              std::string::npos)
        << *sent;
}

// Each camera lacks just one thing, so a refusal can be put down to that field: the LAN mark, the
// password or the address.
TEST_F(Checks, CameraFieldsThatEveryCommandNeeds) {
    CaptureSocket cam;
    auto s = makeSetting({{"0a:1b:2c:3d:4e:01", "127.0.0.1"}}, cam.port());
    s->setTargetAddr("127.0.0.1"); // the survey's broadcast, kept on loopback
    auto notLocal = camera("127.0.0.1", "S1", "127.0.0.1");
    notLocal->isLocalDevice = false;
    SdkError err = 0;
    EXPECT_FALSE(s->getNameStatus(notLocal, 5, &err));
    EXPECT_EQ(err, sdk::kSdkErrInvalidArgument);
    EXPECT_FALSE(s->authenAdminInfo(notLocal, "a", "b", 5, &err));
    EXPECT_FALSE(s->getGeneralConfig(notLocal, "a", "b", {"CONFIG_A"}, 5, &err));
    // The survey needs credentials and an address, not the LAN mark.
    EXPECT_TRUE(s->searchWifi(notLocal, 5, &err));
    auto noPassword = camera("127.0.0.1", "S1", "127.0.0.1");
    noPassword->localPassword.reset();
    EXPECT_FALSE(s->getTime(noPassword, 5, &err));
    EXPECT_FALSE(s->searchWifi(noPassword, 5, &err));
    // set user info checks the camera's own credentials although it sends the given ones
    EXPECT_FALSE(s->setUserInfo(noPassword, "a", "b", {}, 5, &err));
    auto noIp = camera("127.0.0.1", "S1", "127.0.0.1");
    noIp->localIp.reset();
    EXPECT_FALSE(s->searchWifi(noIp, 5, &err));
    EXPECT_EQ(err, sdk::kSdkErrInvalidArgument);
    // A refusal is the case that has an error code to store, so the null pointer is tried on a
    // call that fails.
    EXPECT_FALSE(s->getTime(notLocal, 5, nullptr)); // the out-parameter may be null
}

TEST_F(Checks, NoInterfaceGivesMinus45AfterTheArgumentChecks) {
    // The empty table leaves no interface to send from. The port does not matter, as no command
    // gets that far.
    auto s = makeSetting({}, 9);
    auto dev = camera("127.0.0.1", "S1", "127.0.0.1");
    SdkError err = 0;
    // Two things are wrong here, a time-out below 2 s and no interface. The argument error must
    // win, which fixes the order of the two checks.
    EXPECT_FALSE(s->getTime(dev, 1.0, &err));
    EXPECT_EQ(err, sdk::kSdkErrInvalidArgument);
    // The lambdas share err by reference, so it is cleared before each one runs. All arguments are
    // valid, which leaves the interface as the only reason to fail.
    const std::vector<std::function<bool()>> calls = {
        [&] { return s->getTime(dev, 5, &err); },
        [&] { return s->searchIPCam(nullptr, 5, &err); },
        [&] { return s->searchWifi(dev, 5, &err); },
        [&] { return s->authenAdminInfo(dev, "a", "b", 5, &err); },
        [&] {
            return s->setGeneralConfig(dev, "a", "b", {{"CONFIG_A", "1"}}, 5, &err);
        },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        err = 0;
        EXPECT_FALSE(calls[i]()) << i;
        EXPECT_EQ(err, sdk::kSdkErrNoInterface) << i;
    }
    // A refusal must also leave nothing running: a time-out timer set before the interface check
    // would still be pending here.
    EXPECT_EQ(s->stats().workersStarted, 0u);
    EXPECT_EQ(RunLoop::main().pendingTimers(), 0u);
}

TEST_F(Checks, TheDefaultTableHasOnlyEn0AndEn1) {
    // This host names its adapters otherwise (the lab gives them these names): nothing qualifies.
    if (!LocalSetting::getLocalIpAndMac().empty()) GTEST_SKIP() << "this host has an en0 or en1 with IPv4";
    // create() is used in place of makeSetting, so the address table comes from the host and not
    // from the test.
    auto s = LocalSetting::create();
    settings_.push_back(s);
    EXPECT_TRUE(s->addrDict().empty());
    SdkError err = 0;
    EXPECT_FALSE(s->getNameStatus(camera("127.0.0.1", "S1", "127.0.0.1"), 5, &err));
    EXPECT_EQ(err, sdk::kSdkErrNoInterface);
}

TEST(BooleanText, ExactlyYesOrNo) {
    bool v = false;
    EXPECT_TRUE(LocalSetting::checkBooleanString("yes", &v));
    EXPECT_TRUE(v);
    // The target is set to true first, otherwise a written false could not be told from no write
    // at all. The return value says whether the text is valid, not which word it was, so a caller
    // must set the target to false beforehand.
    v = true;
    EXPECT_TRUE(LocalSetting::checkBooleanString("no", &v));
    EXPECT_TRUE(v); // "no" leaves the target unchanged
    EXPECT_FALSE(LocalSetting::checkBooleanString("Yes", &v));
    EXPECT_FALSE(LocalSetting::checkBooleanString("", &v));
}

TEST(Interfaces, SocketsAreBoundToTheGivenAddressInTheRange) {
    EXPECT_FALSE(LocalSetting::macaddress("no-such-if0"));
    // The whole text must be an address; a valid start with something after it is not enough.
    EXPECT_EQ(generateSocketByAddress("127.0.0.1x"), -1);
    EXPECT_EQ(generateSocketByAddress("10.255.255.254"), -1); // not an address of this host
    int fd = generateSocketByAddress("127.0.0.1");
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    // The range is half open, 20000 to 29999. The port comes back in network byte order, so it is
    // converted before it is compared.
    EXPECT_GE(ntohs(sa.sin_port), 20000);
    EXPECT_LT(ntohs(sa.sin_port), 30000);
    ::close(fd);
}

} // namespace

namespace {

// An empty handler is not the same as SIG_IGN: an ignored signal interrupts no wait, and the test
// needs the interruption.
void ignoreSignal(int) {}

// Interrupts every other thread of the test process a number of times (their waits end early).
void interruptOtherThreads(int rounds) {
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    for (int i = 0; i < rounds; ++i) {
        // On Linux this directory has one entry per thread, named by its thread id. It is listed
        // anew in each round, so threads started in between are signalled too.
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
            const pid_t tid = static_cast<pid_t>(std::stol(e.path().filename().string()));
            // The result is not looked at, because a thread may end between the listing and the
            // signal. The caller is left out so that its own work is not disturbed.
            if (tid != self) ::syscall(SYS_tgkill, ::getpid(), tid, SIGUSR1);
        }
        std::this_thread::yield();
    }
}

} // namespace

TEST_F(Checks, AnInterruptedWaitStillGetsTheReply) {
    struct sigaction sa {};
    sa.sa_handler = ignoreSignal;
    sa.sa_flags = SA_RESTART; // reads restart; a wait for a datagram is interrupted all the same
    // Installed for the rest of the process on purpose: a signal sent to a thread can still be
    // pending when the test ends, and the default action would then kill the test binary.
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, nullptr), 0);
    CaptureSocket cam;
    auto s = makeSetting({{"0a:1b:2c:3d:4e:01", "127.0.0.1"}}, cam.port());
    ASSERT_TRUE(s->getTime(camera("127.0.0.1", "S1", "127.0.0.1"), 5, nullptr));
    sockaddr_in from{};
    auto request = cam.receive(3.0, &from);
    ASSERT_TRUE(request);
    // The 5 is the length of "<tag>", so a request with "<tag>42</tag>" yields "42". The reply has
    // to carry this same tag to be matched with its request.
    const size_t at = request->find("<tag>") + 5;
    const std::string tag = request->substr(at, request->find("</tag>") - at);
    // These signals arrive while there is nothing to read yet, so a wait that took an interruption
    // for a time-out or an error would give up before the reply is sent.
    interruptOtherThreads(200);
    const std::string reply = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ipcam><operation><result>0</result><tag>" +
                              tag + "</tag><params><time>123</time></params></operation></ipcam>";
    // The reply goes to the port the request came from, and the second burst of signals falls
    // around its arrival.
    ASSERT_TRUE(cam.sendText(ntohs(from.sin_port), reply));
    interruptOtherThreads(50);
    ASSERT_TRUE(waitCallbacks(1));
    ASSERT_TRUE(delegate_->calls[0].result);
    EXPECT_EQ(delegate_->calls[0].result->value("time"), "123");
}
