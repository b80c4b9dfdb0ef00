// What the media address tests share: a call block as the control and the SIP thread fill it
// before the first INVITE, and the check of the offer written into it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/EngineRecords.h"

namespace mediatest {

constexpr const char* kSerial = "VQCAM0042";
constexpr const char* kCameraAccount = "cam-7";
constexpr const char* kLogPrefix = "SipProc-cam-7:";

// The camera's keys (serial VQCAM0042, account cam-7, domain example.net, SIP server
// 10.9.9.9:5060), the STUN server and the local ports.
inline CallBlock callBlock(const char* stunServer, int32_t stunPort, int32_t queryTimeoutMs, int32_t localVideoPort,
                           int32_t localAudioPort) {
    CallBlock b{};
    CopyText(b.cameraSerial, kSerial);
    CopyText(b.cameraAccount, kCameraAccount);
    CopyText(b.server.sipDomain, "example.net");
    CopyText(b.server.sipServerAddress, "10.9.9.9");
    b.server.sipServerPort = 5060;
    CopyText(b.server.stunServerAddress, stunServer);
    b.server.stunServerPort = stunPort;
    b.localQueryTimeoutMs = queryTimeoutMs;
    b.localVideoPort = localVideoPort;
    b.localAudioPort = localAudioPort;
    return b;
}

// What an INVITE offers: media and video address, video port, audio address and port.
struct Offer {
    std::string media;
    std::string video;
    int32_t videoPort;
    std::string audio;
    int32_t audioPort;
};
// The same address for all three.
inline Offer offerAt(const std::string& address, int32_t videoPort, int32_t audioPort) {
    return Offer{address, address, videoPort, address, audioPort};
}

inline void expectOffer(const CallBlock& b, const Offer& want) {
    EXPECT_EQ(b.mediaAddress, want.media);
    EXPECT_EQ(b.videoAddress, want.video);
    EXPECT_EQ(b.videoPort, want.videoPort);
    EXPECT_EQ(b.audioAddress, want.audio);
    EXPECT_EQ(b.audioPort, want.audioPort);
}

} // namespace mediatest
