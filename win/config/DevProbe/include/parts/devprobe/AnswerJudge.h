// What a factory test makes of each answer frame, apart from the socket: whether it echoes the
// request, whether the camera passed, and what the test reads or waits for next.
#pragma once

#include <cstdint>

#include "devprobe/FactoryFrame.h"
#include "devprobe/TestTypes.h"

namespace devprobe {

class AnswerJudge {
public:
    enum class Next {
        Done,         // the test ends with `code`
        ReadPayload,  // read `payloadBytes` after the frame; the test passes when they come
        AwaitAnother, // type 1: a second answer decides
    };
    struct Verdict {
        Next next;
        int32_t code;          // ConfigErrorCode, for Done
        uint32_t payloadBytes; // for ReadPayload
    };

    AnswerJudge(const TestType& type, const FactoryFrame& request) : type_(type), request_(request) {}

    // Whether the answer echoes the request (bytes 0 to 2, and the length where the type wants it).
    bool echoes(const FactoryFrame& answer) const;
    Verdict judge(const FactoryFrame& answer);

private:
    const TestType& type_;
    const FactoryFrame& request_;
    int answers_ = 0;
};

} // namespace devprobe
