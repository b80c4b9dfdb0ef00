/*
 * Turns each received frame into the test's next step: finish with a code, read a payload, or wait
 * for another frame. The echo and the status are settled first, so the length is looked at only in
 * an answer that passed.
 */
#include "devprobe/AnswerJudge.h"

#include "config/ConfigError.h"
#include "devprobe/TestDataRecord.h"

namespace devprobe {

bool AnswerJudge::echoes(const FactoryFrame& answer) const {
    return answer.echoes(request_, type_.echoesLength);
}

AnswerJudge::Verdict AnswerJudge::judge(const FactoryFrame& answer) {
    ++answers_;
    const bool passed = echoes(answer) && answer.status() == FactoryFrame::kPass;
    if (!passed) {
        // The counter was raised on entry, so a second failed answer falls through to the refusal.
        if (type_.secondChance && answers_ == 1) return {Next::AwaitAnother, CONFIG_OK, 0};
        return {Next::Done, CONFIG_ERROR_REFUSED, 0};
    }
    const uint32_t length = answer.length();
    switch (type_.answer) {
    case AnswerPayload::Record:
        if (length < TestDataRecord::kBytes) return {Next::Done, CONFIG_ERROR_REFUSED, 0};
        // A larger announced length still reads only 544 bytes.
        return {Next::ReadPayload, CONFIG_OK, static_cast<uint32_t>(TestDataRecord::kBytes)};
    case AnswerPayload::Bytes:
        if (length < 1 || length > kMaxDataBytes) return {Next::Done, CONFIG_ERROR_REFUSED, 0};
        return {Next::ReadPayload, CONFIG_OK, length};
    case AnswerPayload::None:
        break;
    }
    return {Next::Done, CONFIG_OK, 0};
}

} // namespace devprobe
