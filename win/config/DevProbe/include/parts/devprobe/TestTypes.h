// The eleven factory test types as data: the command of each, what byte 5 of its request
// carries, what it sends after the request and what it reads after the answer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devprobe {

constexpr int32_t kFactoryPort = 50000;
constexpr size_t kPieceBytes = 1024;          // most of a payload sent or read at once
constexpr size_t kMaxSoundFileBytes = 786432; // type 1's file
constexpr size_t kMaxDataBytes = 32768;       // type 10's answer, type 11's data

enum class Parameter {
    Zero,
    Flag,       // types 5 and 11: their flag field, 1 unless set
    SwitchMask, // type 6
    Option,     // type 9
};

enum class SentPayload { None, Sound, Record, Data };

enum class AnswerPayload {
    None,
    Record, // type 4: the test data record, when passed with a length of at least its size
    Bytes,  // type 10: 1 to kMaxDataBytes bytes, when passed
};

struct TestType {
    int32_t type;
    uint8_t command;
    Parameter parameter;
    SentPayload sends;
    AnswerPayload answer;
    bool echoesLength; // type 1: the answer repeats the request's length
    bool secondChance; // type 1: a first answer that does not pass is followed by another
    int32_t lastField; // the type's own fields are 7 to lastField (6: none)
};

// The type's row; null outside 1 to 11.
const TestType* testType(int32_t type);

} // namespace devprobe
