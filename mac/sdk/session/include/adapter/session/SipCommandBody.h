#pragma once
// The XML bodies of the camera commands the adapter sends in INFO inside a call: pan/tilt moves
// and presets, frame size, frame rate, image quality, bitrate, the combined visual effect, and
// the reads of each. The texts are the camera's, byte for byte; the general configuration bodies
// sent in MESSAGE are in SipDialect.h.
#include <cstdint>
#include <string>
#include <string_view>

namespace vq::sdk {

// The word a pan/tilt action code is sent as; "reset" for 7, 11 and every code with no word.
const char* ptzActionWord(int32_t action);

// "set pan" with the action word, the step (or preset number) and the speed.
std::string setPtzBody(int32_t action, int32_t step, int32_t speed);
// Every read: the command's name ("pan", "framesize", "framerate", "image quality", "bitrate",
// "visual effect") in the get envelope.
std::string getCommandBody(std::string_view name);
// A set with one value: frame size and bitrate.
std::string setValueBody(std::string_view name, int64_t value);
// Image quality and frame rate: a relative step when opType is 0, otherwise an absolute value.
std::string setStepOrValueBody(std::string_view name, int32_t opType, int32_t value);
// The visual effect as its single value "R=<resolution>#Q=<quality>#B=<bitrate>".
std::string setVisualEffectBody(int32_t resolution, int32_t quality, int32_t bitrate);

} // namespace vq::sdk
