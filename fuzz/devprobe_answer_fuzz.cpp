// A camera's answers as DevProbe reads them: the first byte picks the test type, then come one or
// two 10-byte answer frames and the payload after them. The judge's verdicts, the received record
// and bytes, every item exported, and the generic test's answer check over the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DevProbe/DevProbe.h"
#include "config/ConfigError.h"
#include "devprobe/AnswerJudge.h"
#include "devprobe/GenericTest.h"
#include "devprobe/TestServiceItems.h"
#include "devprobe/TestServiceRecord.h"

using namespace devprobe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + FactoryFrame::kBytes) return 0;
    const TestType* type = testType(1 + data[0] % 11);
    TestServiceRecord record(type);
    record.request = FactoryFrame::request(type->command, record.parameter(), data[0] & 0x80 ? 544 : 0);
    AnswerJudge judge(*type, record.request);
    size_t at = 1;
    for (int answers = 0; answers < 2 && at + FactoryFrame::kBytes <= size; ++answers) {
        std::memcpy(record.answer.bytes.data(), data + at, FactoryFrame::kBytes);
        at += FactoryFrame::kBytes;
        record.answerValid = judge.echoes(record.answer);
        const AnswerJudge::Verdict v = judge.judge(record.answer);
        if (v.next == AnswerJudge::Next::AwaitAnother) continue;
        if (v.next == AnswerJudge::Next::ReadPayload) {
            if (v.payloadBytes < 1 || v.payloadBytes > kMaxDataBytes) abort();
            const size_t take = std::min<size_t>(v.payloadBytes, size - at);
            if (take == v.payloadBytes) {
                if (type->answer == AnswerPayload::Record)
                    std::memcpy(record.receivedRecord.data(), data + at, take);
                else
                    record.received.assign(data + at, data + at + take);
                record.receivedData = true;
            }
        } else if (v.code != CONFIG_OK && v.code != CONFIG_ERROR_REFUSED) {
            abort();
        }
        break;
    }
    for (int32_t field = 0; field <= 16; ++field) {
        ExportedItem item;
        const int32_t code = exportItem(record, TEST_SERVICE_ITEM(type->type, field), &item);
        if (code != CONFIG_OK && code != CONFIG_ERROR_ARGUMENT && code != CONFIG_ERROR_REFUSED) abort();
        if (item.bytes.size() > kMaxDataBytes) abort();
    }
    const std::string request = genericTestDatagram(0x1234, "text", nullptr);
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    if (answersGenericTest(bytes, size - 1, request) && size - 1 != kGenericTestBytes) abort();
    return 0;
}
