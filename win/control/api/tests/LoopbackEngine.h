// What the control's peer tests share: a control placed in a host window, and the engine as they
// install it: the real call handler and receive threads, port probes that keep clear of other
// tests' choices, address services for a camera on loopback (no probe leaves the host) and, unless
// a test asks for the real STUN client, no STUN server (the local address is offered). Every STUN
// query the engine makes is counted. Include it last: the media address header's socket names are
// macros.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "CtlQORVIpcamCtrl.h"
#include "com/Unknown.h"
#include "engine/Calls.h"
#include "engine/ReceiveThreads.h"
#include "engine/SipHandlers.h"
#include "engine/SipThread.h"
#include "testsupport/Udp.h"

#include "engine/MediaAddresses.h"

namespace ctltest {

// The control's waits on a moved clock: each turn moves it on by its length and takes 1 ms of real
// time, so the SIP thread keeps working meanwhile.
inline std::atomic<DWORD> g_now{5000};
inline DWORD movedTick() {
    return g_now.load();
}
inline void movedSleep(DWORD ms) {
    g_now += ms;
    Sleep(1);
}

class LoopbackServices : public MediaAddressServices {
public:
    int32_t QueryDeviceTable(const CameraLinkKeys&, char*, int32_t) override { return -1; }
    // No camera answers the link probe. With probeWaitCapMs set, the probe takes the time it was
    // given (at most the cap, so that a test ends) and keeps it in probeTimeoutMs.
    int32_t ProbeLocalLink(const char*, const CameraLinkKeys&, int32_t timeoutMs, char*, int32_t) override {
        if (probeWaitCapMs > 0) {
            probeTimeoutMs = timeoutMs;
            Sleep(static_cast<DWORD>(std::min(timeoutMs, probeWaitCapMs.load())));
        }
        return -1;
    }
    std::atomic<int32_t> probeWaitCapMs{0};
    std::atomic<int32_t> probeTimeoutMs{-1};
    int32_t QueryStun(const char* server, int32_t serverPort, const char* local, int32_t localPort, int32_t quiet,
                      int32_t* natType, char* mapped, int32_t mappedSize, int32_t* port) override {
        ++queries;
        if (realStun)
            return SystemMediaAddressServices().QueryStun(server, serverPort, local, localPort, quiet, natType, mapped,
                                                          mappedSize, port);
        *natType = 0;
        *port = 0;
        return 0;
    }
    int queries = 0;
    bool realStun = false; // the queries go to the call's STUN server through the STUN client
};

inline LoopbackServices g_services;

// The engine's port probe: a port another test process chose a moment ago counts as taken, so
// that two tests (of one run or of two runs at once) never both choose a port between the probe
// and the engine's own bind of it.
inline int32_t claimedProbe(int32_t port) {
    if (ProbeUdpPort(port) != 0) return -1;
    return vq::test::claimPort(static_cast<uint16_t>(port), 10000, true) ? 0 : -1;
}

inline void installLoopbackEngine() {
    SetSipCallHandler(&EngineCallHandler());
    SipThreadSettings sip;
    sip.probePort = claimedProbe;
    SetSipThreadSettings(sip);
    CallSettings settings;
    settings.videoProc = RecvVideoProc;
    settings.audioProc = RecvAudioProc;
    settings.probePort = claimedProbe;
    settings.addressServices = &g_services;
    SetCallSettings(settings);
}

// Sockets, the SIP local address and the loopback engine for one test, undone when it ends however
// it ends.
struct LoopbackEngineScope {
    LoopbackEngineScope() {
        ok = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
        setenv("VQ_SIP_LOCAL_IP", "127.0.0.1", 1);
        ctl::SetEngineInstaller(installLoopbackEngine);
    }
    ~LoopbackEngineScope() {
        ctl::SetEngineInstaller(nullptr);
        if (ok) WSACleanup();
    }
    LoopbackEngineScope(const LoopbackEngineScope&) = delete;
    LoopbackEngineScope& operator=(const LoopbackEngineScope&) = delete;
    WSADATA wsa{};
    bool ok = false;
};

// One control in place in a host window of the test's thread; UnInit and release at the end.
struct Placed {
    static constexpr RECT kPlace{0, 0, 320, 240};
    HWND host = nullptr;
    vq::com::ComPtr<ctl::CCtlQORVIpcamCtrl> control;
    HRESULT placed = E_FAIL; // the in-place activation's result, for a test that must stop without it
    Placed() {
        host = CreateWindowExA(0, "STATIC", "host", WS_VISIBLE, 0, 0, 642, 482, nullptr, nullptr, nullptr, nullptr);
        control = vq::com::ComPtr<ctl::CCtlQORVIpcamCtrl>(new ctl::CCtlQORVIpcamCtrl);
        placed = control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, host, &kPlace);
        EXPECT_EQ(placed, S_OK);
    }
    ~Placed() {
        if (control && control->State().initialised) control->UnInit(5000);
        control.Reset();
        DestroyWindow(host);
    }
    ctl::CCtlQORVIpcamCtrl* operator->() { return control.Get(); }
    ctl::CCtlQORVIpcamCtrl& operator*() { return *control.Get(); }
};

} // namespace ctltest
