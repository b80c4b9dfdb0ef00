// The engine as the control's tests install it: the real call handler and receive threads, with
// address services for a camera on loopback and no STUN server (the local address is offered, no
// probe leaves the host, and every STUN query the engine would send is counted). Include it last:
// the media address header's socket names are macros.
#pragma once

#include "engine/Calls.h"
#include "engine/ReceiveThreads.h"
#include "engine/SipHandlers.h"

#include "engine/MediaAddresses.h"

namespace ctltest {

class LoopbackServices : public MediaAddressServices {
public:
    int32_t QueryDeviceTable(const CameraLinkKeys&, char*, int32_t) override { return -1; }
    int32_t ProbeLocalLink(const char*, const CameraLinkKeys&, int32_t, char*, int32_t) override { return -1; }
    int32_t QueryStun(const char*, int32_t, const char*, int32_t, int32_t, int32_t* natType, char*, int32_t,
                      int32_t* port) override {
        ++queries;
        *natType = 0;
        *port = 0;
        return 0;
    }
    int queries = 0;
};

inline LoopbackServices g_services;

inline void installLoopbackEngine() {
    SetSipCallHandler(&EngineCallHandler());
    CallSettings settings;
    settings.videoProc = RecvVideoProc;
    settings.audioProc = RecvAudioProc;
    settings.addressServices = &g_services;
    SetCallSettings(settings);
}

} // namespace ctltest
