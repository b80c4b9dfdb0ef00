// The session methods end to end: controls made directly on the test's thread, the real SIP
// thread, kamailio as the registrar and the engine rig's sipp camera, all on free loopback ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

extern "C" {
#include <libswscale/swscale.h>
}

#include "CtlQORVIpcamCtrl.h"
#include "PostBox/PostBox.h"
#include "comhost/Host.h"
#include "ctl/ScriptingMaps.h"
#include "engine/Calls.h"
#include "engine/DebugLog.h"
#include "engine/FifoList.h"
#include "engine/PlayerSurface.h"
#include "engine/ReceiveThreads.h"
#include "engine/RegistrationTable.h"
#include "engine/SipHandlers.h"
#include "engine/SipThread.h"
#include "enginerig/EngineRig.h"
#include "gdi/Framebuffer.h"
#include "mediaclips/MediaClips.h"
#include "testmedia/MediaCheck.h"
#include "testsupport/Kamailio.h"
#include "testsupport/TempDir.h"
#include "testsupport/Udp.h"
#include "w32/winsock2.h"
#include "w32/winuser.h"

#include "../../engine/tests/ReferencePane.h"
#include "EngineRegistrar.h"
#include "LoopbackEngine.h" // last: its socket names are macros
#include "testsupport/Wait.h"

using ctl::CCtlQORVIpcamCtrl;
using vq::com::ComPtr;
using vq::peers::CameraScript;
using vq::peers::SippCamera;

namespace {

using ctltest::g_services;
using ctltest::installLoopbackEngine;

using ctltest::Registrar;

using ctltest::Placed;

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.ok);
        ASSERT_TRUE(log.bound());
    }
    void TearDown() override {
        CloseDebugLog();
        EXPECT_EQ(SipThreadReady(), 0) << "the last UnInit ended the SIP thread";
        Drain();
    }
    void LogToTest(Placed& p) { ASSERT_EQ(p->SetDebugMessage("127.0.0.1", log.port(), 1), 0); }
    // The log lines that came so far; no datagram of the run holds a password.
    std::vector<std::string> Drain() {
        std::vector<std::string> lines;
        while (auto line = log.receive(50)) {
            for (const char* secret : {"secret-a", "wrong-pw", "stream-pw", "not-it"})
                EXPECT_EQ(line->find(secret), std::string::npos) << *line;
            lines.push_back(*line);
        }
        return lines;
    }
    static bool Holds(const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    ctltest::LoopbackEngineScope engine; // undone after TearDown
    vq::test::UdpSocket log;
};

TEST_F(Session, InitWithoutVideoStartsTheSipThreadOnceAndTheLastUnInitEndsIt) {
    Placed a, b;
    EXPECT_EQ(a->Init(10, 300, 5000), 0);
    EXPECT_EQ(SipThreadReady(), 1);
    EXPECT_FALSE(a->State().surface->SurfaceCreated()) << "no panes without video";
    EXPECT_EQ(a->State().sessionState.noDisplay, 1);
    EXPECT_EQ(a->Init(10, 300, 5000), -1) << "initialised already";
    EXPECT_EQ(b->InitEx(10, 300, 5000, 0, 1), -10) << "the process chose concurrent mode 0";
    EXPECT_EQ(b->InitEx(10, 300, 5000, 0, 0), 0);
    const int32_t port = SipThreadPort();
    EXPECT_EQ(a->UnInit(5000), 0);
    EXPECT_EQ(SipThreadReady(), 1) << "b still uses it";
    EXPECT_EQ(SipThreadPort(), port);
    EXPECT_EQ(a->UnInit(5000), -2);
    EXPECT_EQ(b->UnInit(5000), 0);
    EXPECT_EQ(SipThreadReady(), 0);
    EXPECT_EQ(RegistrationTableCount(1), 0);
    // The next Init starts a new SIP thread.
    EXPECT_EQ(a->Init(0, 0, 5000), 0);
    EXPECT_EQ(SipThreadReady(), 1);
    EXPECT_EQ(a->UnInit(5000), 0);
}

// Init that gives up waiting for the SIP thread (its wait passes at once on a moved clock while
// the thread's first port probe takes real time): the thread is ended before Init returns, so it
// never reads the control afterwards, and the control's next Init starts a SIP thread of its own.
namespace slowstart {
std::atomic<int> probes{0};
int32_t slowFirstProbe(int32_t port) {
    if (probes++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return ctltest::claimedProbe(port);
}
void install() {
    installLoopbackEngine();
    SipThreadSettings sip;
    sip.probePort = slowFirstProbe;
    SetSipThreadSettings(sip);
}
std::atomic<uint64_t> nowMs{1000};
uint64_t now(void*) {
    return nowMs.load();
}
void advance(void*, DWORD ms) {
    nowMs += ms;
}
} // namespace slowstart

TEST_F(Session, InitThatGivesUpOnTheSipThreadEndsItFirst) {
    Placed a;
    slowstart::probes = 0;
    ctl::SetEngineInstaller(slowstart::install);
    const W32TimeSource moved{slowstart::now, slowstart::advance, nullptr, 0, 0};
    W32SetTimeSource(&moved);
    const int32_t result = a->Init(0, 0, 5000);
    W32SetTimeSource(nullptr);
    ctl::SetEngineInstaller(installLoopbackEngine);
    EXPECT_EQ(result, -2);
    EXPECT_EQ(a->State().initialised, 0);
    const int probesAtReturn = slowstart::probes.load();
    EXPECT_EQ(SipThreadReady(), 0);
    EXPECT_EQ(SipThreadWindow(), nullptr);
    // Nothing of that thread runs on: the next Init starts a new one and no more slow probes come.
    EXPECT_EQ(a->Init(0, 0, 5000), 0);
    EXPECT_EQ(SipThreadReady(), 1);
    EXPECT_EQ(slowstart::probes.load(), probesAtReturn);
    EXPECT_EQ(a->UnInit(5000), 0);
}

TEST_F(Session, RegisterSendsTheExpiryRuleAndSharesOneRegistration) {
    Registrar server;
    ASSERT_TRUE(server.kamailio.start());
    Placed a, b;
    LogToTest(a);
    for (Placed* p : {&a, &b}) {
        ASSERT_EQ((*p)->SetDefaultConfigInfo(0, "127.0.0.1", server.kamailio.port(), "127.0.0.1", "", "", 0, "alice",
                                             "secret-a", ""),
                  0);
        ASSERT_EQ((*p)->Init(0, 0, 5000), 0);
    }
    struct Case {
        int32_t expiry;
        const char* sent;
    } cases[] = {{30, "expires=3600"}, {120, "expires=180"}, {INT32_MAX, "expires=2147483647"}};
    for (const Case& c : cases) {
        const size_t before = server.seen().size();
        ASSERT_EQ(a->Register("camera", c.expiry, 15000), 0) << server.kamailio.log();
        const auto seen = server.seen();
        ASSERT_GT(seen.size(), before);
        EXPECT_NE(seen.back().find(c.sent), std::string::npos) << seen.back();
        EXPECT_EQ(a->Register("camera", c.expiry, 15000), -3) << "registered already";
        EXPECT_EQ(a->UnRegister("camera", 0, 5000), 0);
        EXPECT_NE(server.seen().back().find("expires=0"), std::string::npos) << server.seen().back();
    }
    // Two controls, one account and server: one REGISTER; the UNREGISTER only with the last.
    ASSERT_EQ(a->Register("camera", 120, 15000), 0);
    const size_t afterFirst = server.seen().size();
    ASSERT_EQ(b->Register("camera", 120, 15000), 0);
    EXPECT_EQ(server.seen().size(), afterFirst) << "the second control shares the registration";
    EXPECT_EQ(b->State().registration.status, 1);
    EXPECT_EQ(RegistrationTableCount(1), 1);
    EXPECT_EQ(a->UnRegister("camera", 0, 5000), 0);
    EXPECT_EQ(server.seen().size(), afterFirst) << "b still holds it";
    EXPECT_EQ(b->UnRegister("camera", 0, 5000), 0);
    ASSERT_GT(server.seen().size(), afterFirst);
    EXPECT_NE(server.seen().back().find("expires=0"), std::string::npos);
    EXPECT_EQ(RegistrationTableCount(1), 0);
    EXPECT_EQ(b->UnRegister("camera", 0, 5000), -12) << "nothing left to end";
    EXPECT_EQ(b->UnRegisterEx("camera", 0, 5000, 1), -10);

    // A failed REGISTER is withdrawn.
    ASSERT_EQ(b->SetDefaultConfigInfo(0, "127.0.0.1", server.kamailio.port(), "127.0.0.1", "", "", 0, "alice",
                                      "wrong-pw", ""),
              0);
    EXPECT_EQ(b->Register("camera", 120, 15000), -401);
    EXPECT_EQ(b->State().registration.status, 0);
    EXPECT_EQ(b->State().registration.head.replyValid, 0) << "withdrawn and cleared";
    EXPECT_EQ(RegistrationTableCount(1), 0);
    EXPECT_EQ(a->UnInit(5000), 0);
    EXPECT_EQ(b->UnInit(5000), 0);
}

TEST_F(Session, AgentRegistrationModeSendsNothing) {
    Registrar server;
    ASSERT_TRUE(server.kamailio.start());
    Placed a;
    ASSERT_EQ(a->SetDefaultConfigInfo(0, "127.0.0.1", server.kamailio.port(), "127.0.0.1", "", "", 0, "alice",
                                      "secret-a", ""),
              0);
    ASSERT_EQ(a->InitEx(0, 0, 5000, 1, 0), 0);
    EXPECT_EQ(a->Register("camera", 120, 15000), 0);
    EXPECT_EQ(a->State().registration.status, 1);
    EXPECT_EQ(a->UnRegister("camera", 0, 5000), 0);
    EXPECT_TRUE(server.seen().empty());
    EXPECT_EQ(a->UnInit(5000), 0);
}

TEST_F(Session, InviteAndByeWithTheRigsCamera) {
    CameraScript script;
    script.acks = 3; // the engine repeats its ACK
    SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    Placed a;
    LogToTest(a);
    ASSERT_EQ(a->SetBack2BackMode(1), 0); // no registrar: the camera is the server
    ASSERT_EQ(a->SetDefaultConfigInfo(0, "127.0.0.1", camera.port(), "127.0.0.1", "", "", 0, "client", "secret-a", ""),
              0);
    ASSERT_EQ(a->Init(0, 0, 5000), 0);
    EXPECT_EQ(a->Bye("camera", 5000), -12) << "no call";
    EXPECT_EQ(a->Invite("camera", 60, 15000), "s=0&f=2&q=3&b=512&v=1&a=1") << camera.log();
    EXPECT_EQ(a->State().call.callState, CALL_CONNECTED);
    EXPECT_EQ(a->Invite("camera", 60, 15000), "") << "a call is open";
    EXPECT_EQ(a->InviteEx("camera", 60, 15000, "x"), "<NULL>");
    EXPECT_EQ(a->ByeEx("camera", 5000, "x"), -10);
    EXPECT_EQ(a->State().call.callState, CALL_CONNECTED) << "ByeEx with an argument sent nothing";
    EXPECT_EQ(a->Bye("camera", 5000), 0);
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
    EXPECT_EQ(a->State().call.callState, CALL_IDLE);
    EXPECT_EQ(a->Bye("camera", 5000), -12);
    EXPECT_EQ(a->UnInit(5000), 0);
}

// The SIP thread probes the local link for the camera before it sends the INVITE, for the LAN
// query time-out: one far longer than the call's own is held to it, so the call ends in its own
// time and the SIP thread is free again. The control's waits run on the moved clock.
TEST_F(Session, LanQueryTimeOutIsBoundByTheCallsOwn) {
    Registrar server; // not back-to-back: only a registered call probes the link
    ASSERT_TRUE(server.kamailio.start());
    CameraScript script;
    script.answer = "silence";
    script.silenceMs = 30000;
    ASSERT_TRUE(server.camera.start("engine_camera_call", script));
    Placed a;
    ASSERT_EQ(a->SetDefaultConfigInfo(0, "127.0.0.1", server.kamailio.port(), "127.0.0.1", "", "", 0, "alice",
                                      "secret-a", ""),
              0);
    ASSERT_EQ(a->Init(0, 0, 5000), 0);
    ASSERT_EQ(a->Register("camera", 120, 15000), 0) << server.kamailio.log();
    ASSERT_EQ(a->SetLocalQueryTimeout(INT32_MAX), 0);
    g_services.probeWaitCapMs = 2000;
    ctl::SetCallClock({ctltest::movedTick, ctltest::movedSleep});
    const DWORD start = ctltest::g_now;
    EXPECT_EQ(a->Invite("camera", 60, 20000), "<NULL>");
    const DWORD took = ctltest::g_now - start;
    ctl::SetCallClock({});
    g_services.probeWaitCapMs = 0;
    EXPECT_EQ(g_services.probeTimeoutMs.load(), 20000) << "the probe gets the call's own time-out at most";
    EXPECT_LE(took, 20000u + 5000u + 1000u) << "the call's own time-out, then the shortest wait of the BYE ending it";
    g_services.probeTimeoutMs = -1;
    EXPECT_EQ(a->UnRegister("camera", 0, 5000), 0);
    EXPECT_EQ(a->UnInit(5000), 0);
}

// A hostile page: every member of the dispatch map called with each kind of argument a script can
// pass in the place of every parameter, before Init, after Init and after UnInit. The dispatch
// layer answers S_OK with a result of the member's kind, or a DISP_E_ code; nothing else, and no
// sanitizer report. Addresses in the arguments are loopback or not addresses at all, and the
// control's waits run on a clock that moves without waiting.
namespace hostile {

std::atomic<DWORD> now{100000};
DWORD tick() {
    return now.load();
}
void sleep(DWORD ms) {
    now += ms;
    std::this_thread::yield();
}

using vq::com::host::Arg;

struct Kind {
    const char* name;
    Arg (*make)(VARTYPE param);
};

BYTE scratch[64];

const Kind kKinds[] = {
    {"wrong kinds", [](VARTYPE p) { return p == VT_BSTR ? Arg::Long(7) : Arg::AnsiText("7"); }},
    {"1 MiB texts, largest numbers",
     [](VARTYPE p) {
         static const std::string big(1 << 20, 'A');
         return p == VT_BSTR  ? Arg::AnsiText(big.c_str())
                : p == VT_UI4 ? Arg::ULong(UINT32_MAX)
                : p == VT_I4  ? Arg::Long(INT32_MAX)
                              : Arg::Bytes(scratch);
     }},
    {"embedded NULs, smallest numbers",
     [](VARTYPE p) {
         return p == VT_BSTR  ? Arg::Text(std::u16string_view(u"127.0.0.1\0x", 11))
                : p == VT_I4  ? Arg::Long(INT32_MIN)
                : p == VT_UI4 ? Arg::ULong(0x80000000u)
                              : Arg::Bytes(nullptr);
     }},
    {"lone surrogates, -1",
     [](VARTYPE p) {
         return p == VT_BSTR  ? Arg::Text(u"\xD800"
                                          u"a\xDFFF")
                : p == VT_I4  ? Arg::Long(-1)
                : p == VT_UI4 ? Arg::ULong(UINT32_MAX)
                              : Arg::Bytes(scratch);
     }},
    {"null texts, 0",
     [](VARTYPE p) {
         return p == VT_BSTR  ? Arg::NullText()
                : p == VT_I4  ? Arg::Long(0)
                : p == VT_UI4 ? Arg::ULong(0)
                              : Arg::Bytes(nullptr);
     }},
    {"loopback texts, 1",
     [](VARTYPE p) {
         return p == VT_BSTR  ? Arg::AnsiText("127.0.0.1")
                : p == VT_I4  ? Arg::Long(1)
                : p == VT_UI4 ? Arg::ULong(1)
                              : Arg::Bytes(scratch);
     }},
    {"control characters, 65536",
     [](VARTYPE p) {
         return p == VT_BSTR  ? Arg::AnsiText("a\r\nX-Injected: 1\x1b\x7f")
                : p == VT_I4  ? Arg::Long(65536)
                : p == VT_UI4 ? Arg::ULong(65536)
                              : Arg::Bytes(scratch);
     }},
    {"VT_NULL and VT_DISPATCH",
     [](VARTYPE p) {
         VARIANT v;
         VariantInit(&v);
         v.vt = p == VT_BSTR ? VT_DISPATCH : VT_NULL;
         v.pdispVal = nullptr;
         return Arg::Raw(v);
     }},
    {"shorts, booleans, by-reference longs",
     [](VARTYPE p) {
         static LONG referenced = 5;
         VARIANT v;
         VariantInit(&v);
         v.vt = p == VT_BSTR ? VARTYPE{VT_BOOL} : p == VT_I4 ? VARTYPE{VT_I2} : static_cast<VARTYPE>(VT_BYREF | VT_I4);
         if (v.vt == VT_BOOL)
             v.boolVal = VARIANT_TRUE;
         else if (v.vt == VT_I2)
             v.iVal = -32768;
         else
             v.plVal = &referenced;
         return Arg::Raw(v);
     }},
};

// S_OK, or an error of the dispatch facility (DISP_E_*).
bool dispatchResult(HRESULT hr) {
    return hr == S_OK || (static_cast<uint32_t>(hr) >> 16) == 0x8002u;
}

} // namespace hostile

TEST_F(Session, HostileArgumentsToEveryMemberGetDispatchResultsOnly) {
    Placed a;
    ASSERT_EQ(a.placed, S_OK);
    auto* dispatch = static_cast<IDispatch*>(a.control.Get());
    // Init and UnInit wait for the SIP thread in real time; every other wait runs on the moved clock.
    const auto moved = [] { ctl::SetCallClock({hostile::tick, hostile::sleep}); };
    const auto real = [] { ctl::SetCallClock({}); };
    // The process's concurrent mode is chosen (0) before a hostile InitEx could choose it.
    ASSERT_EQ(a->Init(0, 0, 5000), 0);
    ASSERT_EQ(a->UnInit(5000), 0);
    const auto started = std::chrono::steady_clock::now();
    int calls = 0;
    enum Phase { BeforeInit, AfterInit, AfterUnInit };
    for (Phase phase : {BeforeInit, AfterInit, AfterUnInit}) {
        if (phase == AfterInit) {
            ASSERT_EQ(a->Init(0, 0, 5000), 0);
        }
        if (phase == AfterUnInit) {
            ASSERT_EQ(a->UnInit(5000), 0);
        }
        for (const vq::com::DispEntry& member : ctl::DispatchMap().Entries()) {
            const bool lifecycle = member.dispid == 1 || member.dispid == 6 || member.name == "InitEx";
            if (phase == AfterInit && lifecycle) continue; // the phase stays what it is
            for (const hostile::Kind& kind : hostile::kKinds) {
                std::vector<hostile::Arg> args;
                for (VARTYPE p : member.params)
                    args.push_back(kind.make(p));
                vq::com::host::Result r;
                if (!lifecycle) moved();
                const HRESULT hr = vq::com::host::Invoke(dispatch, member.dispid, args, &r);
                real();
                ++calls;
                EXPECT_TRUE(hostile::dispatchResult(hr))
                    << member.name << " with " << kind.name << " in phase " << phase << ": 0x" << std::hex << hr;
                if (hr == S_OK) {
                    const VARTYPE expected = member.result == vq::com::kText ? VARTYPE{VT_BSTR} : member.result;
                    EXPECT_EQ(r.value.vt, expected) << member.name << " with " << kind.name;
                }
                // What a member changed that the next calls depend on goes back.
                for (int i = 0; i < 16 && a->ReleaseSessionIdleStatus() == 0; ++i) {
                }
                const bool initialised = a->State().initialised != 0;
                if (phase != AfterInit && initialised) {
                    ASSERT_EQ(a->UnInit(5000), 0) << member.name << " with " << kind.name;
                }
                if (phase == AfterInit && !initialised) {
                    ASSERT_EQ(a->Init(0, 0, 5000), 0) << member.name << " with " << kind.name;
                }
            }
            // Too few arguments are refused before the member runs.
            if (!member.params.empty()) {
                EXPECT_EQ(vq::com::host::Invoke(dispatch, member.dispid, {}), DISP_E_BADPARAMCOUNT) << member.name;
            }
        }
    }
    // What the members set for the whole process goes back for the tests after this one.
    EXPECT_EQ(a->SetExceptionFilter(0, "", ""), 0);
    EXPECT_EQ(a->SetSignalingEncryptionInfo(0, 0, 0), 0);
    EXPECT_EQ(a->SetBlockingMode(0), 0);
    EXPECT_GT(calls, 2000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(150)) << calls << " calls";
}

using ctltest::g_now;
using ctltest::movedSleep;
using ctltest::movedTick;

TEST_F(Session, UnansweredInviteGivesNullAfterTheFloorAndIsEnded) {
    CameraScript script;
    script.answer = "silence";
    script.silenceMs = 20000;
    SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    Placed a;
    ASSERT_EQ(a->SetBack2BackMode(1), 0);
    ASSERT_EQ(a->SetDefaultConfigInfo(0, "127.0.0.1", camera.port(), "127.0.0.1", "", "", 0, "client", "pw", ""), 0);
    ASSERT_EQ(a->Init(0, 0, 5000), 0);
    ctl::SetCallClock({movedTick, movedSleep});
    const DWORD start = g_now;
    EXPECT_EQ(a->Invite("camera", 60, 1000), "<NULL>");
    EXPECT_GT(g_now - start, 15000u) << "the wait is never shorter than 15000 ms";
    ctl::SetCallClock({});
    EXPECT_EQ(a->State().call.callState, CALL_IDLE);
    EXPECT_EQ(a->State().call.head.replyValid, 0) << "the call block is cleared";
    // The receive threads the SIP thread started for the INVITE are ended with it.
    const SessionStateRecord& s = a->State().sessionState;
    for (int i = 0; i < 1000; ++i) {
        WaitForSingleObject(s.mutex, INFINITE);
        const bool gone = !s.videoReady && !s.audioReady && !s.videoThread && !s.audioThread;
        ReleaseMutex(s.mutex);
        if (gone) break;
        Sleep(10);
    }
    EXPECT_EQ(s.videoReady | s.audioReady, 0);
    EXPECT_EQ(s.videoThread, nullptr);
    EXPECT_EQ(a->UnInit(5000), 0);
}

size_t colours(const vq::gdi::WindowPixels& px) {
    std::set<uint32_t> seen;
    for (size_t i = 0; i + 2 < px.bgr.size(); i += 3)
        seen.insert(px.bgr[i] | px.bgr[i + 1] << 8 | px.bgr[i + 2] << 16);
    return seen.size();
}

TEST_F(Session, InvitedStreamIsDrawnInThePane) {
    vq::test::TempDir dir;
    const std::string clip = dir.file("clip.h264");
    ASSERT_TRUE(vq::peers::makeVideoClip(clip, {vq::peers::Codec::H264, 320, 240, 15, 30, {}}));
    std::vector<vq::peers::EncodedFrame> frames;
    ASSERT_TRUE(vq::peers::readFrames(clip, frames));
    vq::peers::WinCameraOptions o;
    vq::peers::WinCameraStreamer media(o);
    ASSERT_TRUE(media.open());
    CameraScript script;
    script.acks = 3;
    script.mediaFrom(media, o.sessionId);
    SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    media.start(media.packetiseVideo(frames));

    Placed a;
    ASSERT_EQ(a->SetBack2BackMode(1), 0);
    ASSERT_EQ(a->SetDefaultConfigInfo(0, "127.0.0.1", camera.port(), "127.0.0.1", "", "", 0, "client", "pw", ""), 0);
    ASSERT_EQ(a->Init(320, 240, 5000), 0);
    ASSERT_TRUE(a->State().surface->SurfaceCreated());
    ASSERT_EQ(a->State().surface->GetDisplayState(), 1);
    CDrawWnd* pane = a->State().surface->Pane(0);
    ASSERT_NE(pane, nullptr);
    vq::gdi::WindowPixels before;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(pane->m_hWnd, &before));
    EXPECT_EQ(a->Invite("camera", 60, 15000), "s=0&f=2&q=3&b=512&v=1&a=1") << camera.log();
    // Bounded: the pane shows the clip's pictures once the streamer's frames are decoded.
    bool drawn = false;
    for (int i = 0; i < 1000 && !drawn; ++i) {
        MSG m{};
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        vq::gdi::WindowPixels now;
        // A decoded picture, not a fill or a text: many colours, and not what the pane showed before.
        drawn = vq::gdi::CopyWindowPixels(pane->m_hWnd, &now) && now.bgr != before.bgr && colours(now) > 64;
        if (!drawn) Sleep(10);
    }
    EXPECT_TRUE(drawn) << "the pane never changed";
    EXPECT_TRUE(media.waitVideoSent(10000));
    EXPECT_EQ(a->Bye("camera", 5000), 0);
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
    media.stop();
    EXPECT_EQ(a->UnInit(5000), 0);
}

// The camera announces the nonce and digest of its stream password; the streamer encrypts the
// headers with that password. The right password gives the key, and every frame reaches the pane
// and decodes there: the recording (frames the pane decoded, as received) holds the clip's frames,
// whose pictures are the clip's. A wrong one gives -1 and no key: the frames arrive, none decodes.
TEST_F(Session, EncryptedStreamDecodesInThePaneWithTheAnnouncedPasswordOnly) {
    vq::test::TempDir dir;
    const std::string clip = dir.file("clip.h264");
    // One group: the last picture needs every frame decoded in order.
    ASSERT_TRUE(vq::peers::makeVideoClip(clip, {vq::peers::Codec::H264, 320, 240, 20, 20, {}}));
    std::vector<vq::peers::EncodedFrame> frames;
    std::vector<std::string> md5s;
    ASSERT_TRUE(vq::peers::readFrames(clip, frames));
    ASSERT_TRUE(vq::peers::sourceFrameMd5s(clip, md5s));
    ASSERT_EQ(md5s.size(), frames.size());

    struct Case {
        const char* password;
        int32_t result;
    } cases[] = {{"stream-pw", 0}, {"not-it", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        vq::peers::WinCameraOptions o;
        o.password = "stream-pw";
        vq::peers::WinCameraStreamer media(o);
        ASSERT_TRUE(media.open());
        const auto packets = media.packetiseVideo(frames);
        CameraScript script;
        script.acks = 3;
        script.mediaFrom(media, o.sessionId);
        script.security = vq::peers::videoSecurityInfo("stream-pw", "nonce7");
        script.framesize = "320-240";
        SippCamera camera;
        ASSERT_TRUE(camera.start("engine_camera_call", script));

        Placed a;
        LogToTest(a);
        ASSERT_EQ(a->SetBack2BackMode(1), 0);
        ASSERT_EQ(a->SetDefaultConfigInfo(0, "127.0.0.1", camera.port(), "127.0.0.1", "", "", 0, "client", "pw", ""),
                  0);
        ASSERT_EQ(a->Init(320, 240, 5000), 0);
        CDrawWnd* pane = a->State().surface->Pane(0);
        ASSERT_NE(pane, nullptr);
        vq::gdi::WindowPixels before;
        ASSERT_TRUE(vq::gdi::CopyWindowPixels(pane->m_hWnd, &before));
        EXPECT_EQ(a->Invite("camera", 60, 15000), "s=1&f=2&q=3&b=512&v=1&a=1") << camera.log();
        EXPECT_EQ(a->SetVideoEncryptionInfo(1, c.password), c.result);
        const SessionStateRecord& s = a->State().sessionState;
        EXPECT_EQ(s.keyReady, c.result == 0 ? 1 : 0);
        if (c.result == 0) {
            const auto key = vq::peers::streamKey("stream-pw");
            EXPECT_EQ(memcmp(s.desKey, key.data(), key.size()), 0);
        }
        const std::string avi = dir.file(std::string("rec-") + c.password + ".avi");
        ASSERT_EQ(a->RecordStart(avi.c_str()), 0);
        // The engine's traversal packet waits in the streamer's socket: the video follows the key.
        media.start(packets);
        EXPECT_TRUE(media.waitVideoSent(10000));
        // Bounded: every packet taken by the video thread and the pane's list emptied.
        bool taken = false;
        for (int i = 0; i < 1000 && !taken; ++i) {
            MSG m{};
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            ReceiveStats st{};
            taken = QueryReceiveStats(&s, ReceiveStream::kVideo, &st) && st.accepted >= packets.size();
            if (taken) {
                WaitForSingleObject(a->State().media.paneMutex, INFINITE);
                taken = ListGetCount(a->State().media.videoFrameList) <= 0;
                ReleaseMutex(a->State().media.paneMutex);
            }
            if (!taken) Sleep(10);
        }
        EXPECT_TRUE(taken) << "the stream did not arrive";
        EXPECT_EQ(a->RecordStop(), 0);
        vq::gdi::WindowPixels after;
        ASSERT_TRUE(vq::gdi::CopyWindowPixels(pane->m_hWnd, &after));
        vq::testmedia::ReadBack r;
        const bool recorded = vq::testmedia::readBack(avi, r);
        if (c.result == 0) {
            EXPECT_NE(after.bgr, before.bgr);
            EXPECT_GT(colours(after), 64u) << "a decoded picture, not a fill or a text";
            ASSERT_TRUE(recorded);
            ASSERT_EQ(r.video.size(), frames.size()) << "every frame decoded in the pane";
            vq::peers::PictureDecoder decoder(vq::peers::Codec::H264);
            ASSERT_TRUE(decoder.ok());
            for (size_t i = 0; i < frames.size(); ++i) {
                EXPECT_EQ(r.video[i], frames[i].data) << i;
                decoder.decode(r.video[i].data(), r.video[i].size(), static_cast<int64_t>(i));
            }
            decoder.flush();
            std::vector<std::string> pictures;
            for (const auto& p : decoder.pictures())
                pictures.push_back(p.second);
            EXPECT_EQ(pictures, md5s) << "the pictures of the frames the pane decoded are the clip's";
            // The pane shows the clip's last picture, decoded after every frame before it and
            // scaled to the pane as VDecode does, as a reference pane shows it.
            int32_t w = 0, h = 0;
            a->State().surface->GetPaneSize(&w, &h);
            vq::peers::BareDecoder bare(vq::peers::Codec::H264, w, h, SWS_FAST_BILINEAR);
            ASSERT_TRUE(bare.ok());
            for (const auto& f : frames)
                ASSERT_TRUE(bare.decode(f.data.data(), f.data.size()));
            vq::test::ReferencePane reference;
            ASSERT_TRUE(reference.Create(400, 50, w, h));
            EXPECT_EQ(vq::test::PaneHash(pane->m_hWnd), reference.HashOf(bare.picture()));
        } else {
            EXPECT_EQ(after.bgr, before.bgr) << "nothing was drawn";
            EXPECT_TRUE(!recorded || r.video.empty()) << r.video.size() << " frames decoded without the key";
        }
        EXPECT_EQ(a->Bye("camera", 5000), 0);
        EXPECT_EQ(camera.wait(20), 0) << camera.log();
        media.stop();
        EXPECT_EQ(a->UnInit(5000), 0);
    }
}

// ---- Threads that do not stop ------------------------------------------------------------------

std::string text(const char* prefix, DWORD id) {
    return prefix + std::to_string(static_cast<int>(id));
}
size_t count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}
int64_t msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
// Bounded: polls done every 10 ms for at most 10 s.
template <class F> bool within10s(F done) {
    return vq::test::WaitUntil(vq::test::realClock(), std::chrono::seconds(10), std::chrono::milliseconds(10), done);
}

TEST_F(Session, LogLinesNameTheSipThreadByItsId) {
    Placed a;
    LogToTest(a);
    ASSERT_EQ(a->Init(0, 0, 5000), 0);
    const DWORD id = SipThreadId();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, static_cast<DWORD>(SipThreadPort()));
    EXPECT_EQ(a->UnInit(5000), 0);
    EXPECT_EQ(SipThreadId(), 0u);
    const auto lines = Drain();
    EXPECT_EQ(count(lines, text("IEProc: sip thread id: ", id)), 1u);
    EXPECT_EQ(count(lines, text("IEProc: close sip success, PID= ", id)), 1u);
    // The id the SIP thread's own lines carry.
    EXPECT_EQ(count(lines, text("SipProc-", id) + ": >>> exit sip thread"), 1u);
}

// The engine's call handler, but the thread's end waits for the test (bounded) before its part.
struct StuckAtEnd final : SipCallHandler {
    void OnCallRequest(SipThreadContext& sip, uint32_t code, WPARAM w, LPARAM l) override {
        EngineCallHandler().OnCallRequest(sip, code, w, l);
    }
    bool OnCallEvent(SipThreadContext& sip, eXosip_event_t* e) override {
        return EngineCallHandler().OnCallEvent(sip, e);
    }
    void OnSipThreadEnd(SipThreadContext& sip) override {
        reached = true;
        WaitForSingleObject(release, 60000);
        EngineCallHandler().OnSipThreadEnd(sip);
    }
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> reached{false};
};
StuckAtEnd g_stuck;
void installStuckSipThread() {
    installLoopbackEngine();
    SetSipCallHandler(&g_stuck);
}

TEST_F(Session, SipThreadThatDoesNotEndIsLeftAfterTheBoundAndOutlivesTheControl) {
    ResetEvent(g_stuck.release);
    g_stuck.reached = false;
    ctl::SetEngineInstaller(installStuckSipThread);
    {
        Placed a;
        LogToTest(a);
        ASSERT_EQ(a->Init(0, 0, 5000), 0);
        const DWORD id = SipThreadId();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(a->UnInit(5000), 0);
        const int64_t spent = msSince(start);
        EXPECT_TRUE(g_stuck.reached);
        EXPECT_GE(spent, static_cast<int64_t>(kSipStopWaitMs)) << "the join's bound";
        EXPECT_LT(spent, static_cast<int64_t>(kSipStopWaitMs) + 4000);
        EXPECT_EQ(SipThreadReady(), 1) << "left running";
        const auto lines = Drain();
        EXPECT_TRUE(Holds(lines, "did not end within 5000 ms; left to end by itself"));
        EXPECT_EQ(count(lines, text("IEProc: close sip failure, PID= ", id)), 1u);
        EXPECT_EQ(a->Init(0, 0, 5000), -2) << "no second SIP thread while the first runs";
    } // the control goes while the thread is stuck
    SetEvent(g_stuck.release);
    EXPECT_TRUE(within10s([] { return SipThreadReady() == 0; }));
    ctl::SetEngineInstaller(installLoopbackEngine);
    Placed b;
    EXPECT_EQ(b->Init(0, 0, 5000), 0) << "a new SIP thread once the old one ended";
    EXPECT_EQ(b->UnInit(5000), 0);
}

TEST_F(Session, DisplayThreadThatDoesNotEndIsLeftAfterTheBoundAndEndsBeforeTheControlsMutexes) {
    Placed keep; // holds the SIP thread, and with it the log, past a's UnInit
    Placed a;
    LogToTest(keep); // after both windows: a control's window creation turns the log off
    ASSERT_EQ(keep->Init(0, 0, 5000), 0);
    ASSERT_EQ(a->Init(320, 240, 5000), 0);
    ASSERT_EQ(a->State().surface->GetDisplayState(), 1);

    // A test thread holds the pane mutex: the display thread's next pass waits for it. It lets go
    // once the control's end waits for that thread.
    const HANDLE paneMutex = a->State().media.paneMutex;
    const HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE watch = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> sawWait{false}, released{false};
    std::thread holder([&] {
        WaitForSingleObject(paneMutex, INFINITE);
        SetEvent(held);
        WaitForSingleObject(watch, 60000);
        for (int i = 0; i < 200 && !sawWait; ++i) {
            auto line = log.receive(100);
            sawWait = line && line->find("waiting for the Display thread before the surface goes") != std::string::npos;
        }
        released = ReleaseMutex(paneMutex) != FALSE;
    });
    ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(a->UnInit(5000), 0);
    const int64_t spent = msSince(start);
    EXPECT_GE(spent, static_cast<int64_t>(CCamPlayerSurface::kStopWaitMs)) << "the join's bound";
    EXPECT_LT(spent, static_cast<int64_t>(CCamPlayerSurface::kStopWaitMs) + 4000);
    EXPECT_EQ(a->State().surface->GetDisplayState(), 1) << "left running";
    const auto lines = Drain();
    EXPECT_TRUE(Holds(lines, "did not end in 5000 ms, left running"));
    EXPECT_EQ(count(lines, "IEProc: close DisplayVideo failure"), 1u);
    SetEvent(watch);
    a.control.Reset(); // waits for the display thread, which ends once let go
    holder.join();
    EXPECT_TRUE(sawWait) << "the control's end waited for the display thread";
    EXPECT_TRUE(released) << "the pane mutex was still open when the display thread was let go";
    CloseHandle(held);
    CloseHandle(watch);
    EXPECT_EQ(keep->UnInit(5000), 0);
}

} // namespace

namespace {

TEST_F(Session, ControlReleasedWithoutUnInitLeavesTheSipThread) {
    {
        Placed a;
        ASSERT_EQ(a->Init(0, 0, 5000), 0);
        EXPECT_EQ(SipThreadReady(), 1);
        a.control.Reset(); // the host lets it go without UnInit
    }
    EXPECT_EQ(SipThreadReady(), 0) << "the last control's end ended the SIP thread";
}

} // namespace
