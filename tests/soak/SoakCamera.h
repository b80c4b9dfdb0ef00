// The soak run's camera media process and the stream figures it shares with the run.
#pragma once

#include <cstdint>
#include <string>

namespace soak {

constexpr int kFrameRate = 25;               // the clip's rate; a key frame each second
constexpr int kTimestampStep = 3600;         // 90 kHz ticks a frame
constexpr int kAudioBytesPerFrame = 320;     // 40 ms of 8 kHz A-law beside each frame
constexpr std::uint8_t kMacPayloadType = 97; // the macOS camera's video: the first stream's, which its offer asks for
// The impaired network: loss, duplication and reordering (a packet sent after the next one, within
// the frame: well under 20 ms).
constexpr double kLossRate = 0.05;
constexpr double kDuplicateRate = 0.01;
constexpr double kReorderRate = 0.01;
// In the network lab the camera's link also delays its packets, with jitter (order kept); a
// reordered packet is held back up to 20 ms behind those after it.
constexpr double kDelayMs = 30;
constexpr double kJitterMs = 10;

struct CameraArgs {
    std::string ip; // the camera's address (loopback, or in the lab its namespace's)
    std::uint32_t sessionId = 0;
    std::string clip, alaw; // the H.264 clip and the A-law tone
    std::uint32_t seed = 1;
    std::string stats;         // the per-second lines go to this file (a long run keeps no growing pipe text)
    int maxSeconds = 4 * 3600; // the process ends by itself at the latest then
};

// The Windows camera's media (streamer with audio, answers to traversal packets).
int runCamera(const CameraArgs& args);
// The macOS camera's media: the media sender on 127.0.0.1 (MPEG-4 clip, private header, resends
// answered), video only.
int runMacCamera(const CameraArgs& args);

} // namespace soak
