// HTTPParseResponseMessage's reading of an answer held in memory.
#pragma once

#include <cstdint>

namespace fwupdate {

// The status line is read over at most this much of the answer's first line.
constexpr int32_t kStatusLineMax = 1023;

struct ResponseOutputs {
    int32_t* status = nullptr;
    char* reason = nullptr;
    int32_t reasonSize = 0;
    char* version = nullptr;
    int32_t versionSize = 0;
    char* spare1 = nullptr;
    int32_t spare1Size = 0;
    char* spare2 = nullptr;
    int32_t spare2Size = 0;
    int32_t* bodyLength = nullptr;
    int32_t* copied = nullptr;
    char* body = nullptr;
    int32_t bodySize = 0;
};

// Clears every output, then reads "HTTP/<version> <status> <reason...>" from the first line (all
// within length; the answer need not be terminated) and the body after the first blank line.
// 0, or -1 when the answer is absent, shorter than 5 bytes, has no CR LF or no readable status line
// with a status above 0.
int32_t parseResponse(const char* answer, int32_t length, const ResponseOutputs& out);

} // namespace fwupdate
