// The control's local media, mode, statistics and picture methods, called through its dispatch
// interface as a host calls them: the member table's checks, stores and clamps, the border, the
// folder check, the crash filter in a child, the raw callbacks (refused through dispatch, typed
// through ICtlRawCallbacks), talk without a call, overlay texts and the background image.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

// The talk helpers first: they want the WinSock names of the socket calls.
#include "../../engine/tests/TalkTestUtil.h"

#include "../../engine/tests/SurfaceRig.h"
#include "CtlModule.h"
#include "CtlQORVIpcamCtrl.h"
#include "PostBox/PostBox.h"
#include "comhost/Host.h"
#include "comwnd/Wnd.h"
#include "ctl/CtlRawCallbacks.h"
#include "engine/PlayerSurface.h"
#include "engine/SipTransport.h"
#include "engine/TalkCapture.h"
#include "gdi/Framebuffer.h"
#include "gdi/Recorder.h"
#include "testsupport/BmpFile.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "w32/winsock2.h"

#include "ParentedControl.h"

using ctl::CCtlQORVIpcamCtrl;
using vq::com::ComPtr;
using vq::com::host::Arg;
using vq::com::host::Result;

namespace {

// The tests write the state that Init, registration and a call would leave, through S() and
// Session(), and then call members by dispid as a host does. They therefore check one member at a
// time without a server or a camera.
class LocalMedia : public ctltest::ParentedControl {
protected:
    void TearDown() override {
        // The display thread is stopped before the base class tears the control down. The control
        // may be null when SetUp failed, so it is checked here and below.
        if (control) control->State().surface->StopDisplayThread();
        // The tests stand in for Init: a control released initialised would be ended by UnInit.
        if (control) S().initialised = 0;
        ParentedControl::TearDown();
    }
    // A long result of a method called by dispid; INT32_MIN when the call itself failed.
    int32_t Call(DISPID id, std::vector<Arg> args) {
        // The HRESULT and the method's own long result are separate: a refused argument such as
        // -10 still comes with S_OK. INT32_MIN matches none of the results the tests expect, so a
        // call that failed cannot pass for an answer.
        Result r;
        const HRESULT hr = vq::com::host::Invoke(static_cast<IDispatch*>(control.Get()), id, args, &r);
        EXPECT_EQ(hr, S_OK) << id;
        if (hr != S_OK || r.value.vt != VT_I4) return INT32_MIN;
        return r.value.lVal;
    }
    ctl::ControlState& S() { return control->MutableState(); }
    SessionStateRecord& Session() { return control->MutableState().sessionState; }
};

// The argument's kind is part of a call, not just its value, so long, unsigned long and text each
// have their own short maker.
Arg L(int32_t v) {
    return Arg::Long(v);
}
Arg U(uint32_t v) {
    return Arg::ULong(v);
}
Arg T(const char* v) {
    return Arg::AnsiText(v);
}

// Holds the process's busy status on a thread of its own until it is let go.
class BusyHolder {
public:
    // The constructor returns only after the thread has tried to take the status, so Held() has
    // its final answer from then on. The caller must check it, since the attempt can fail.
    BusyHolder()
        : thread_([this] {
              std::unique_lock<std::mutex> lock(m_);
              held_ = LocalAcquireAppIdleStatus(0) != 0;
              ready_ = true;
              cv_.notify_all();
              // The wait gives up the mutex while it sleeps. The predicate covers both a spurious
              // wake-up and a done_ that was set before the wait began.
              cv_.wait(lock, [this] { return done_; });
              // The status is given back by the thread that took it, and only if it was taken.
              if (held_) LocalReleaseAppIdleStatus();
          }) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return ready_; });
    }
    ~BusyHolder() {
        {
            // The lock is confined to this block because the thread needs the mutex to wake from
            // its wait; joining it with the mutex held would never end.
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Read without the lock: held_ is written once, before ready_ is set under the mutex, and the
    // constructor has waited for ready_.
    bool Held() const { return held_; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool ready_ = false, done_ = false, held_ = false;
    // Declared last, so that the mutex, the condition variable and the flags are initialised
    // before the thread starts to use them.
    std::thread thread_;
};

// What a member stores, read back from the record it lives in.
using Reader = int32_t (*)(const ctl::ControlState&);

// The rows run in order on one control, and later rows rely on what earlier ones stored. A refused
// call is checked against the older value: rotate 45 must leave the style 4 that rotate 0 stored.
TEST_F(LocalMedia, TheMemberTableChecksStoresAndClamps) {
    S().initialised = 1;
    Session().noDisplay = 1;
    const std::string longest(127, 'm');
    const std::string tooLong(128, 'm');
    struct Case {
        const char* what;
        DISPID id;
        std::vector<Arg> args;
        int32_t result;
        Reader read; // null: nothing to read back
        int32_t stored;
    };
    // Some readers pack two fields into one number. Style 4 with angle 0 reads 4 * 1000 + 0 =
    // 4000; a buffering of 3000 is cut to 1500 and switched on, which reads 1500 * 10 + 1 = 15001.
    // At the low end 200 becomes 500. Switches store 1 for a nonzero value, be it 9, 5 or -3. A
    // prediction count of 256 is kept, while 300 stores 0. The blocking mode is outside the
    // control's record, and its rows end with it off.
    const Case cases[] = {
        {"config timeout raised", 77, {L(1000)}, 0, [](auto& s) { return s.configTimeoutMs; }, 5000},
        {"config timeout kept", 77, {L(8000)}, 0, [](auto& s) { return s.configTimeoutMs; }, 8000},
        {"rotate 90", 79, {T("cam"), L(2), L(90)}, 0, [](auto& s) { return s.sessionState.rotationAngle; }, 90},
        {"rotate 0",
         79,
         {T("cam"), L(4), L(0)},
         0,
         [](auto& s) { return s.sessionState.rotationMode * 1000 + s.sessionState.rotationAngle; },
         4000},
        {"rotate 45", 79, {T("cam"), L(1), L(45)}, -10, [](auto& s) { return s.sessionState.rotationMode; }, 4},
        {"rotate style 5", 79, {T("cam"), L(5), L(90)}, -10, [](auto& s) { return s.sessionState.rotationMode; }, 4},
        {"rotate without account", 79, {T(""), L(1), L(90)}, -10, nullptr, 0},
        {"video buffering 200", 110, {L(1), L(200)}, 0, [](auto& s) { return s.sessionState.videoBufferingMs; }, 500},
        {"video buffering read", 109, {}, 500, nullptr, 0},
        {"video buffering 3000",
         110,
         {L(7), L(3000)},
         0,
         [](auto& s) { return s.sessionState.videoBufferingMs * 10 + s.sessionState.videoBufferingOn; },
         15001},
        {"video buffering off",
         110,
         {L(0), L(1000)},
         0,
         [](auto& s) { return s.sessionState.videoBufferingMs * 10 + s.sessionState.videoBufferingOn; },
         0},
        {"video buffering off reads 0", 109, {}, 0, nullptr, 0},
        {"audio buffering 900", 112, {L(1), L(900)}, 0, [](auto& s) { return s.sessionState.audioBufferingMs; }, 900},
        {"audio buffering read", 111, {}, 900, nullptr, 0},
        {"fix 300", 117, {L(300)}, 0, [](auto& s) { return s.sessionState.predictionCount; }, 0},
        {"fix 256", 117, {L(256)}, 0, [](auto& s) { return s.sessionState.predictionCount; }, 256},
        {"fix read", 116, {}, 256, nullptr, 0},
        {"fix 0", 117, {L(0)}, 0, [](auto& s) { return s.sessionState.predictionCount; }, 0},
        {"error correction switch", 115, {L(9)}, 0, [](auto& s) { return s.sessionState.errorCorrectionOn; }, 1},
        {"error correction off", 115, {L(0)}, 0, [](auto& s) { return s.sessionState.errorCorrectionOn; }, 0},
        {"error correction read", 114, {}, 0, nullptr, 0},
        {"video playback switch", 104, {L(-3)}, 0, [](auto& s) { return s.sessionState.videoPlaybackOn; }, 1},
        {"video playback off", 104, {L(0)}, 0, [](auto& s) { return s.sessionState.videoPlaybackOn; }, 0},
        {"video playback read", 103, {}, 0, nullptr, 0},
        {"audio playback off", 106, {L(0)}, 0, [](auto& s) { return s.sessionState.audioPlaybackOn; }, 0},
        {"audio playback read", 105, {}, 0, nullptr, 0},
        {"assemble 2", 90, {L(2), U(0)}, 0, [](auto& s) { return s.sessionState.assembleMode; }, 2},
        {"assemble 3", 90, {L(3), U(0)}, -10, [](auto& s) { return s.sessionState.assembleMode; }, 2},
        {"assemble flags", 90, {L(1), U(1)}, -10, [](auto& s) { return s.sessionState.assembleMode; }, 2},
        {"assemble read", 89, {U(0)}, 2, nullptr, 0},
        {"assemble read flags", 89, {U(4)}, -10, nullptr, 0},
        {"blocking switch", 97, {L(5)}, 0, [](auto&) { return ctl::Statics().blockingMode; }, 1},
        {"blocking read", 96, {}, 1, nullptr, 0},
        {"blocking off", 97, {L(0)}, 0, [](auto&) { return ctl::Statics().blockingMode; }, 0},
        {"text colour", 128, {L(0x00FF00)}, 0, [](auto& s) { return s.textColor; }, 0x00FF00},
        {"text colour read", 129, {}, 0x00FF00, nullptr, 0},
        {"agent registration mode", 100, {}, 0, nullptr, 0},
        {"concurrent mode", 101, {}, 0, nullptr, 0},
        {"window size too small", 94, {T(""), L(15), L(100)}, -10, nullptr, 0},
        {"window size without a video display", 94, {T(""), L(320), L(240)}, -1, nullptr, 0},
    };
    for (const Case& c : cases) {
        // The result is checked before the record is read, because the call is what changes the
        // record.
        EXPECT_EQ(Call(c.id, c.args), c.result) << c.what;
        if (c.read) {
            EXPECT_EQ(c.read(control->State()), c.stored) << c.what;
        }
    }
}

TEST_F(LocalMedia, TheMediaFileNameIsCheckedAndPTimeNeedsIt) {
    S().initialised = 1;
    // The answer's figure is present from the start, so the 0 below is due to the missing file
    // name alone.
    Session().pTime = 40;
    EXPECT_EQ(Call(122, {T("cam")}), 0); // no media file name: 0 whatever the answer said
    struct Case {
        std::string name;
        int32_t result;
        const char* kept; // what the record holds afterwards
    };
    // At 127 characters the name is accepted, at 128 refused. The table keeps a pointer into this
    // string, so it must outlive the loop.
    const std::string longest(127, 'm');
    const Case cases[] = {
        {longest, 0, longest.c_str()}, {std::string(128, 'n'), -10, longest.c_str()}, {"a&b", -10, longest.c_str()},
        {"a<b", -10, longest.c_str()}, {"caf\xC3\xA9", -10, longest.c_str()},         {"clip-01.264", 0, "clip-01.264"},
    };
    for (const Case& c : cases) {
        // A refused name leaves the previous one in place, so the four refused rows still find the
        // 127 letters. They cover the length, the characters & and <, and bytes outside ASCII.
        EXPECT_EQ(Call(121, {T("cam"), T(c.name.c_str())}), c.result) << c.name;
        EXPECT_STREQ(Session().mediaFileName, c.kept) << c.name;
    }
    EXPECT_EQ(Call(121, {T(""), T("x")}), -10);
    // The last row left a valid name in the record, so the figure of 40 is now given out.
    EXPECT_EQ(Call(122, {T("cam")}), 40);
    // With a file name set, a negative figure is still reported as 0.
    Session().pTime = -20;
    EXPECT_EQ(Call(122, {T("cam")}), 0);
    EXPECT_EQ(Call(121, {T("cam"), T("")}), 0); // empty clears
    EXPECT_STREQ(Session().mediaFileName, "");
}

TEST_F(LocalMedia, TrafficFiguresAreTheInstantOrAverageRateNeverNegative) {
    S().initialised = 1;
    Session().videoTraffic.instantRate = 12000;
    Session().videoTraffic.averageRate = 9000;
    Session().audioTraffic.instantRate = -5;
    Session().audioTraffic.averageRate = 1000;
    // The second argument selects the figure: 0 reads the instant rate, and a nonzero value, here
    // 1 or 3, the average. The stored instant rate of -5 is reported as 0.
    EXPECT_EQ(Call(123, {T("cam"), L(0)}), 12000);
    EXPECT_EQ(Call(123, {T("cam"), L(1)}), 9000);
    EXPECT_EQ(Call(124, {T("cam"), L(0)}), 0);
    EXPECT_EQ(Call(124, {T("cam"), L(3)}), 1000);
    EXPECT_EQ(Call(123, {T(""), L(0)}), -10);
}

// The order of the real-time getters' checks, and the figures they read.
TEST_F(LocalMedia, RealTimeGettersCheckInTheirOrder) {
    // The figures are in the record before the first call, so a getter that skipped a check would
    // give 25 or 3 away instead of an error code.
    Session().frameRate = 25;
    Session().frameSizeIndex = 3;
    // The nonzero second argument is refused before the Init check; with 0 in its place the same
    // call gets as far as -2.
    EXPECT_EQ(Call(92, {T("cam"), L(1)}), -10); // before Init
    EXPECT_EQ(Call(93, {T("cam"), L(1)}), -10);
    EXPECT_EQ(Call(92, {T("cam"), L(0)}), -2);
    S().initialised = 1;
    EXPECT_EQ(Call(92, {T(""), L(0)}), -4); // registration before the account
    EXPECT_EQ(Call(93, {T(""), L(0)}), -10);
    EXPECT_EQ(Call(92, {T("cam"), L(0)}), -4);
    S().registration.status = 1;
    // Registered but without a call, both getters stop at -9.
    EXPECT_EQ(Call(92, {T("cam"), L(0)}), -9);
    EXPECT_EQ(Call(93, {T("cam"), L(0)}), -9);
    S().call.callState = CALL_CONNECTED;
    // With registration and call in place, 92 at last reports the empty account that -4 hid above.
    EXPECT_EQ(Call(92, {T(""), L(0)}), -10);
    EXPECT_EQ(Call(92, {T("cam"), L(0)}), 25);
    EXPECT_EQ(Call(93, {T("cam"), L(0)}), 3);
    S().registration.status = 0;
    S().b2bMode = 1; // back-to-back: no registration needed
    EXPECT_EQ(Call(92, {T("cam"), L(0)}), 25);
}

// Members marked Init answer -2 before Init; members taking the busy status answer -5 while
// another thread holds it, after their argument checks.
TEST_F(LocalMedia, InitAndBusyStatusChecks) {
    // The arguments are ones the members accept, so the -2 can be due only to the missing Init and
    // not to an argument check.
    const std::vector<std::pair<DISPID, std::vector<Arg>>> initMembers = {
        {82, {T("")}},
        {83, {}},
        {94, {T(""), L(320), L(240)}},
        {103, {}},
        {104, {L(1)}},
        {105, {}},
        {106, {L(1)}},
        {107, {L(1), Arg::Bytes(nullptr), Arg::Bytes(nullptr)}},
        {109, {}},
        {110, {L(1), L(600)}},
        {111, {}},
        {112, {L(1), L(600)}},
        {114, {}},
        {115, {L(1)}},
        {116, {}},
        {117, {L(3)}},
        {121, {T("cam"), T("x")}},
        {122, {T("cam")}},
        {123, {T("cam"), L(0)}},
        {124, {T("cam"), L(0)}},
        {23, {L(0), L(0), T("x")}},
        {24, {L(0), L(0), T("x")}},
    };
    for (const auto& [id, args] : initMembers)
        EXPECT_EQ(Call(id, args), -2) << id;

    // Init is marked done first, or the members that need it would answer -2 and hide the busy
    // answer.
    S().initialised = 1;
    // The holder keeps the status to the end of the test, so the calls after the loop also run
    // while it is taken.
    BusyHolder other;
    ASSERT_TRUE(other.Held());
    // Again the arguments are acceptable ones, and several differ from what is stored, so a member
    // that went on in spite of the busy status would leave a trace in the record.
    const std::vector<std::pair<DISPID, std::vector<Arg>>> busyMembers = {
        {77, {L(9000)}},
        {79, {T("cam"), L(1), L(90)}},
        {80, {L(0), T(""), T("")}},
        {83, {}},
        {89, {U(0)}},
        {96, {}},
        {97, {L(1)}},
        {103, {}},
        {104, {L(0)}},
        {110, {L(1), L(600)}},
        {117, {L(9)}},
        {121, {T("cam"), T("x")}},
        {123, {T("cam"), L(0)}},
        {23, {L(0), L(0), T("x")}},
    };
    for (const auto& [id, args] : busyMembers)
        EXPECT_EQ(Call(id, args), -5) << id;
    // The busy loop passed 9000 to member 77, so 5000 shows that the refused call stopped before
    // its store.
    EXPECT_EQ(S().configTimeoutMs, 5000); // nothing stored
    // Member 117 was called with 3 before Init and with 9 while busy; the 8 in the record is
    // neither.
    EXPECT_EQ(Session().predictionCount, 8);
    // Argument checks come first; the members without busy status still answer.
    EXPECT_EQ(Call(79, {T("cam"), L(1), L(45)}), -10);
    EXPECT_EQ(Call(126, {L(0)}), 0);
    EXPECT_EQ(Call(127, {}), 0);
    // The answer is the folder check's own -1 and not -5, so this member works without the busy
    // status.
    EXPECT_EQ(Call(95, {T("/nonexistent-folder-of-the-test")}), -1);
}

// From border 0, SetBorder 1 twice paints the control once; 2 is refused.
TEST_F(LocalMedia, SetBorderRedrawsOnlyOnAChange) {
    Activate();
    // The border is set in the record directly, so that the first SetBorder below is a real change
    // whatever the control started with.
    S().borderMode = 0;
    // Painting the control draws its window text, so each recorded text stands for one paint. The
    // paint due now is done and then cleared from the record before counting begins.
    SetWindowTextA(control->m_hWnd, "face");
    UpdateWindow(control->m_hWnd);
    vq::gdi::ClearRecordedText(control->m_hWnd);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Call(126, {L(1)}), 0);
        // UpdateWindow paints only a window with an invalid area. The second SetBorder changes
        // nothing and invalidates nothing, so this second update adds no text and the count stays
        // at 1.
        UpdateWindow(control->m_hWnd);
    }
    EXPECT_EQ(vq::gdi::RecordedText(control->m_hWnd).size(), 1u);
    EXPECT_EQ(Call(127, {}), 1);
    EXPECT_EQ(Call(126, {L(2)}), -10);
    // The refused mode 2 has not replaced the border set before it.
    EXPECT_EQ(Call(127, {}), 1);
    vq::gdi::WindowPixels pixels;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(control->m_hWnd, &pixels));
    EXPECT_EQ(pixels.At(0, 0), 0u); // the border's black edge
}

// Counts the names that do not begin with a dot, which leaves out the folder itself and its parent
// but hidden files too. A folder that cannot be opened counts as 0.
int entries(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

TEST_F(LocalMedia, CheckDirectoryWritableWritesAndLeavesNothing) {
    vq::test::TempDir dir("ctl_writable");
    // The file has two uses: as a path that exists but is no folder, and as the one entry that
    // must be left after each check.
    const std::string file = dir.file("plain.txt");
    ASSERT_TRUE(vq::test::writeFile(file, "x"));
    struct Case {
        std::string path;
        int32_t result;
    } cases[] = {
        {"", -10}, {dir.path() + "/missing", -1}, {file, -1}, {dir.path(), 0}, {dir.path() + "/", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(95, {T(c.path.c_str())}), c.result) << c.path;
        // The count is taken after each case, so a trial file left behind in the folder would show
        // as a second entry at the case that made it.
        EXPECT_EQ(entries(dir.path()), 1) << c.path; // only the file made here
    }
}

// The fault comes through a volatile, so the compiler cannot see it coming.
volatile uintptr_t faultAddress = 0x10;
// Without the attribute a sanitizer build would check the write and report it in its own way. The
// plain write to the bad address raises the signal that the control's filter is meant to catch.
__attribute__((no_sanitize("address", "undefined"))) void crash() {
    *reinterpret_cast<volatile int*>(faultAddress) = 1;
}

TEST_F(LocalMedia, TheExceptionFilterReportsAChildsCrashUntilItIsRemoved) {
    GTEST_FLAG_SET(death_test_style, "fast"); // the child shares the folder made here
    vq::test::TempDir dir("ctl_crash");
    const std::string path = dir.file("crash.txt");
    // The statement runs in a child process. Exit code 3 means the filter could not be installed,
    // while 255 is the filter's own way out after the crash. _exit skips destructors, so the child
    // does not remove the folder that the parent reads next.
    EXPECT_EXIT(
        {
            if (Call(80, {L(1), T("the control crashed"), T(path.c_str())}) != 0) _exit(3);
            crash();
        },
        testing::ExitedWithCode(255), "");
    const std::string report = vq::test::readFile(path);
    // Searching backwards from position 0 makes this a test of the beginning: the caller's text,
    // then the signal's number. What follows in the report is left open.
    EXPECT_EQ(report.rfind("the control crashed\nsignal 11\n", 0), 0u) << report;

    const std::string never = dir.file("never.txt");
    // The filter is installed and removed again, so abort must end the child by its signal as it
    // would without a filter, and no report may be written.
    EXPECT_EXIT(
        {
            if (Call(80, {L(1), T("text"), T(never.c_str())}) != 0) _exit(3);
            if (Call(80, {L(0), T(""), T("")}) != 0) _exit(3);
            abort();
        },
        testing::KilledBySignal(SIGABRT), "");
    // The one entry is the first child's report; never.txt was not created.
    EXPECT_EQ(entries(dir.path()), 1);
}

// The scrambling request for the SIP thread: as its next pass applies it, the SIP datagrams it sends
// carry the code byte and the message XOR that byte; switched off they go plain.
TEST_F(LocalMedia, SignalingEncryptionReachesTheSipThreadsDatagrams) {
    // Mode 2 is refused although the code is the same as in the accepted call below, so the mode
    // alone decides.
    EXPECT_EQ(Call(88, {U(2), U(0x9A), L(0)}), -10);
    ASSERT_EQ(Call(88, {U(1), U(0x9A), L(0)}), 0);
    // Both start at -1, so values that the getter did not write would be noticed.
    int32_t mode = -1, code = -1;
    GetSignalingEncryptionRequest(&mode, &code);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(code, 0x9A);

    ASSERT_EQ(SipTransportInit(), 0);
    ForgetAppliedSignalingEncryption();
    vq::test::UdpSocket peer;
    ASSERT_TRUE(peer.bound());
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(peer.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string message = "OPTIONS sip:camera@127.0.0.1 SIP/2.0\r\n\r\n";
    // Applying the request before each send lets one helper serve both halves of the test. The
    // send reports the caller's message length, although the scrambled datagram is one byte
    // longer.
    auto sendOne = [&] {
        ApplySignalingEncryption(); // the SIP thread's pass
        EXPECT_EQ(SipTransportSendTo(s, message.data(), int32_t(message.size()), 0,
                                     reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  int32_t(message.size()));
        // When nothing arrives within the time allowed the result is an empty string, which the
        // comparisons below reject.
        const auto got = peer.receive(5000);
        return got ? std::string(got->begin(), got->end()) : std::string();
    };
    const std::string scrambled = sendOne();
    ASSERT_EQ(scrambled.size(), message.size() + 1);
    EXPECT_EQ(uint8_t(scrambled[0]), 0x9A);
    // The message is shifted by one place behind the code byte. Its first letter, O, is 0x4F and
    // travels as 0x4F ^ 0x9A = 0xD5.
    for (size_t i = 0; i < message.size(); ++i)
        ASSERT_EQ(uint8_t(scrambled[i + 1]), uint8_t(message[i]) ^ 0x9A) << i;

    // The new request takes effect in the next sendOne, which applies it before sending.
    ASSERT_EQ(Call(88, {U(0), U(0), L(0)}), 0);
    EXPECT_EQ(sendOne(), message);
    closesocket(s);
}

// Counts its calls in the int behind its last argument, so a test can tell whether a callback ran.
// The video and audio setters take the same signature.
void countFrame(const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, void* arg) {
    ++*static_cast<int*>(arg);
}

// Through dispatch only the clear form is taken; the typed interface of the control installs.
TEST_F(LocalMedia, RawCallbacksAreRefusedThroughDispatchAndTypedThroughTheInterface) {
    ComPtr<ICtlRawCallbacks> typed;
    ASSERT_EQ(control->QueryInterface(IID_ICtlRawCallbacks, reinterpret_cast<void**>(typed.Put())), S_OK);
    int calls = 0;
    // The typed setter has the Init check too, and this refused call leaves calls untouched.
    EXPECT_EQ(typed->SetVideoCallback(&countFrame, &calls), -2);
    S().initialised = 1;
    EXPECT_EQ(typed->SetVideoCallback(&countFrame, &calls), 0);
    EXPECT_EQ(typed->SetAudioCallback(&countFrame, &calls), 0);
    EXPECT_EQ(Session().videoCallback, &countFrame);
    EXPECT_EQ(Session().videoCallbackArgument, &calls);
    EXPECT_EQ(Session().audioCallback, &countFrame);

    // A script's pointer: -10, nothing stored or called.
    BYTE* scriptPointer = reinterpret_cast<BYTE*>(&countFrame);
    // The pointer is that of a real callback with the right signature, and is refused all the
    // same: through dispatch a non-null pointer without the clear flag gives -10 whatever it
    // points to.
    for (DISPID id : {107, 108})
        EXPECT_EQ(Call(id, {L(0), Arg::Bytes(scriptPointer), Arg::Bytes(nullptr)}), -10) << id;
    EXPECT_EQ(Session().videoCallback, &countFrame);
    EXPECT_EQ(Session().audioCallback, &countFrame);
    // The callbacks are installed but no frame has passed, so a count above 0 would mean a setter
    // had called its pointer.
    EXPECT_EQ(calls, 0);

    // The clear forms: bClearCallback set (whatever the pointer) or a null pointer.
    EXPECT_EQ(Call(107, {L(1), Arg::Bytes(scriptPointer), Arg::Bytes(scriptPointer)}), 0);
    // Clearing drops the callback and its argument together, even though the call passed pointers
    // for both.
    EXPECT_EQ(Session().videoCallback, nullptr);
    EXPECT_EQ(Session().videoCallbackArgument, nullptr);
    EXPECT_EQ(Call(108, {L(0), Arg::Bytes(nullptr), Arg::Bytes(scriptPointer)}), 0);
    EXPECT_EQ(Session().audioCallback, nullptr);
    EXPECT_EQ(Session().audioCallbackArgument, nullptr);

    // The interface holds the control: a reference through it keeps the control.
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(typed->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Put())), S_OK);
    // The interface obtained through the typed one must be the control's own IDispatch, the same
    // pointer and not a second object.
    EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(static_cast<IDispatch*>(control.Get())));
}

TEST_F(LocalMedia, TalkNeedsACall) {
    EXPECT_EQ(Call(82, {T("")}), -2);
    EXPECT_EQ(Call(83, {}), -2);
    S().initialised = 1;
    // The text is checked before the call state: a non-empty one gives -10, and the empty one gets
    // as far as -9 for the missing call.
    EXPECT_EQ(Call(82, {T("x")}), -10);
    EXPECT_EQ(Call(82, {T("")}), -9);
    EXPECT_FALSE(S().talkCapture->TalkRunning());
    EXPECT_EQ(Call(83, {}), 0); // nothing to stop
}

// Owns an auto-reset event that starts unsignalled. One signal releases one wait, so passes can be
// counted. It must outlive the display thread's use of the handle.
struct PassEvent {
    PassEvent() : handle(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    ~PassEvent() { CloseHandle(handle); }
    HANDLE handle;
};

// A connected call's audio side as the call handler leaves it: the audio session's socket on
// loopback aimed at a camera socket; the capture's device taken as Init takes it, on the tone.
TEST_F(LocalMedia, TalkSendsALawOnTheAudioSessionsSocketUntilTalkStop) {
    soundtest::ResetSound();
    // The tone replaces a real capture device, which makes the samples known in advance and lets
    // the payloads be compared byte for byte.
    vq::sound::SetCaptureSource(vq::sound::ToneSource(soundtest::kToneHz, soundtest::kToneAmplitude, 8000));
    RTPSESSION session = InitRTPsession();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(CreateRTPsession(session, 1.0 / 8000, 0), 0);
    sockaddr_in local{};
    int len = sizeof local;
    // The address the session's socket was given is read back, so that the sender of each packet
    // can be compared with it below.
    ASSERT_EQ(getsockname(GetRTPSocketEx(session), reinterpret_cast<sockaddr*>(&local), &len), 0);
    vq::test::UdpSocket camera;
    ASSERT_TRUE(camera.bound());
    CDirectSoundCapture& capture = *S().talkCapture;
    // Time for the capture moves only when the test changes soundtest::gNow, so the test decides
    // when a block of sound is complete.
    capture.SetClock(soundtest::TestClock);
    capture.SetSessionStates(&Session());
    ASSERT_EQ(capture.Create(), 1);
    {
        // The audio fields are set together under the session's mutex, so another thread that
        // takes it sees either no session or a session with its address and port.
        WaitForSingleObject(Session().mutex, INFINITE);
        Session().audioSession = session;
        CopyText(Session().audioAddress, "127.0.0.1");
        Session().audioPort = camera.port();
        ReleaseMutex(Session().mutex);
    }
    S().initialised = 1;
    // The audio session alone is not enough; without a connected call talk is still refused with
    // -9.
    EXPECT_EQ(Call(82, {T("")}), -9);
    S().call.callState = CALL_CONNECTED;
    ASSERT_EQ(Call(82, {T("")}), 0);
    EXPECT_TRUE(capture.TalkRunning());
    EXPECT_EQ(Call(82, {T("")}), 0); // already running: left alone
    // The using declaration makes the rig's ToneBlocks callable from this test, which does not use
    // the rig as its fixture.
    struct Tone : soundtest::TalkRig {
        using TalkRig::ToneBlocks;
    };
    const auto tone = Tone::ToneBlocks(3);
    for (size_t i = 0; i < tone.size(); ++i) {
        // At 8000 samples of 16 bits a second there are 16 bytes to a millisecond, so the clock
        // moves on by the length of one block and one packet falls due in each turn.
        soundtest::gNow += kTalkBlockBytes / 16;
        sockaddr_in from{};
        const auto d = camera.receive(5000, &from);
        ASSERT_TRUE(d) << i;
        const soundtest::Packet p = soundtest::ParsePacket(std::vector<uint8_t>(d->begin(), d->end()));
        EXPECT_EQ(p.pt, kTalkPayloadType) << i;
        EXPECT_EQ(p.payload, tone[i]) << i;
        EXPECT_EQ(from.sin_port, local.sin_port) << i; // from the audio session's socket
    }
    EXPECT_EQ(Call(83, {}), 0);
    EXPECT_FALSE(capture.TalkRunning());
    // The clock moves on by another block, which would have given a packet had talk still been
    // running.
    soundtest::gNow += kTalkBlockBytes / 16;
    EXPECT_TRUE(camera.receiveBytes(0).empty());
    // The capture is destroyed first, then the session is taken out of the record under the mutex,
    // and only then is it freed, so nothing can still send on it.
    capture.Destroy();
    {
        WaitForSingleObject(Session().mutex, INFINITE);
        Session().audioSession = nullptr;
        ReleaseMutex(Session().mutex);
    }
    UnInitRTPsession(session);
    // The clock and the tone are settings of the sound layer, not of this control, so they are
    // cleared for the tests that follow.
    vq::sound::SetNullDeviceClock(nullptr);
    vq::sound::SetCaptureSource(nullptr);
}

// The control's surface with its panes and display thread as Init makes them.
void StartDisplay(CCtlQORVIpcamCtrl& control, HANDLE passEvent) {
    CCamPlayerSurface& surface = *control.State().surface;
    // The border mode is set before Create so that the panes are made with it in place.
    surface.SetBorderMode(control.State().borderMode);
    ASSERT_EQ(surface.Create(&control, 320, 240, 1), 0);
    // The event is set before the thread starts, so its first pass can already signal the wait
    // below.
    surface.SetPassEvent(passEvent);
    ASSERT_EQ(surface.StartDisplayThread(), 1);
    ASSERT_TRUE(vq::test::WaitPasses(passEvent, 1));
}

TEST_F(LocalMedia, OverlayTextsReachThePaneInTheirModes) {
    Activate();
    S().initialised = 1;
    EXPECT_EQ(Call(23, {L(5), L(7), T("Front door")}), -1); // no display thread
    // The position is refused with -10 although no display thread runs, so the argument check
    // comes before the -1 seen above.
    EXPECT_EQ(Call(23, {L(-1), L(0), T("x")}), -10);
    EXPECT_EQ(Call(24, {L(0), L(-1), T("x")}), -10);

    PassEvent passed;
    ASSERT_NO_FATAL_FAILURE(StartDisplay(*control.Get(), passed.handle));
    const HWND pane = S().surface->Pane(0)->m_hWnd;
    // Gives the pane's latest recorded text, or an empty record when nothing was drawn, which then
    // fails the comparison instead of reading past the list.
    auto lastText = [&] {
        auto calls = vq::gdi::RecordedText(pane);
        return calls.empty() ? vq::gdi::TextCall{} : calls.back();
    };

    vq::gdi::ClearRecordedText(pane);
    EXPECT_EQ(Call(23, {L(5), L(7), T("Front door")}), 0);
    // Two passes are awaited because one may have been under way when the text was set and can end
    // without it; the next one has it.
    ASSERT_TRUE(vq::test::WaitPasses(passed.handle, 2));
    vq::gdi::TextCall t = lastText();
    EXPECT_EQ(t.text, "Front door");
    EXPECT_EQ(t.kind, vq::gdi::TextCall::DrawText);
    // The position 5, 7 does not show in the drawing: member 23 has the text centred both ways,
    // while member 24 below places it.
    EXPECT_EQ(t.format, static_cast<UINT>(DT_SINGLELINE | DT_CENTER | DT_VCENTER)); // modes 1, 1

    // At the position given (5 %, 7 % and 50 %, 70 %), as the pane places a text there itself.
    for (auto [x, y] : {std::pair{5, 7}, std::pair{50, 70}}) {
        vq::gdi::ClearRecordedText(pane);
        EXPECT_EQ(Call(24, {L(x), L(y), T("gate")}), 0);
        ASSERT_TRUE(vq::test::WaitPasses(passed.handle, 2));
        const vq::gdi::TextCall sent = lastText();
        EXPECT_EQ(sent.kind, vq::gdi::TextCall::TextOut);
        EXPECT_EQ(sent.text, "gate");
        // The same position is now given to the pane directly and painted at once. The two
        // drawings must agree, so the test needs no copy of the pane's own arithmetic.
        S().surface->Pane(0)->SetPositionedText(x, y, "gate");
        InvalidateRect(pane, nullptr, TRUE);
        UpdateWindow(pane);
        t = lastText();
        EXPECT_EQ(std::pair(sent.x, sent.y), std::pair(t.x, t.y)) << x << "," << y;
        // In a picture of 320 by 240, 50 % across is 160 and 70 % down is 168, so a text placed by
        // its percentages has y above x.
        if (x == 50) {
            EXPECT_GT(sent.y, sent.x); // not taken for a mode of 1
        }
    }

    // A longer text is cut to 255 characters.
    vq::gdi::ClearRecordedText(pane);
    // The overlong text is no error: the call answers 0, and the cut shows only in what the pane
    // draws.
    EXPECT_EQ(Call(24, {L(0), L(0), T(std::string(300, 'g').c_str())}), 0);
    ASSERT_TRUE(vq::test::WaitPasses(passed.handle, 2));
    EXPECT_EQ(lastText().text, std::string(255, 'g'));
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return vq::test::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

TEST_F(LocalMedia, ABackgroundImageSetBeforeInitIsKeptForThePanes) {
    vq::test::TempDir dir("ctl_background");
    const std::string file = dir.file("back.bmp");
    // Three bytes for each of 8 by 6 pixels, all alike. With equal channels their order does not
    // matter, and the pixel read back must be 0x404040.
    const std::vector<uint8_t> bgr(8 * 6 * 3, 0x40);
    ASSERT_TRUE(writeBytes(file, vq::test::bmpFile(8, 6, bgr)));
    Activate();
    EXPECT_EQ(Call(21, {T("")}), -10);
    // The -2 does not mean that nothing happened: the path is stored before the Init check
    // answers, which the next line verifies.
    EXPECT_EQ(Call(21, {T(file.c_str())}), -2);
    EXPECT_STREQ(Session().backgroundImagePath, file.c_str());

    // The panes made at Init show it.
    S().initialised = 1;
    PassEvent passed;
    ASSERT_NO_FATAL_FAILURE(StartDisplay(*control.Get(), passed.handle));
    const HWND pane = S().surface->Pane(0)->m_hWnd;
    vq::gdi::WindowPixels pixels;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(pane, &pixels));
    // The middle of the pane is read to stay clear of a border at its edge.
    EXPECT_EQ(pixels.At(pixels.width / 2, pixels.height / 2), 0x404040u);

    // With the display thread running a new image reaches the first pane.
    const std::string second = dir.file("second.bmp");
    // The second image has another grey, so the pixel tells whether the pane still shows the first
    // one.
    ASSERT_TRUE(writeBytes(second, vq::test::bmpFile(8, 6, std::vector<uint8_t>(8 * 6 * 3, 0x80))));
    EXPECT_EQ(Call(21, {T(second.c_str())}), 0);
    // As with the overlay texts, a pass already running may miss the change, so two are awaited
    // before the pixels are copied.
    ASSERT_TRUE(vq::test::WaitPasses(passed.handle, 2));
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(pane, &pixels));
    EXPECT_EQ(pixels.At(pixels.width / 2, pixels.height / 2), 0x808080u);
    EXPECT_STREQ(Session().backgroundImagePath, second.c_str());
}

} // namespace
