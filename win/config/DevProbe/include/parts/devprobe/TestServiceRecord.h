// The record behind a TestService handle, in the handle's documented order: lock, magic, last
// error, time-out, then the test's inputs and what the latest run received.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devprobe/FactoryFrame.h"
#include "devprobe/TestDataRecord.h"
#include "devprobe/TestTypes.h"
#include "w32/windows.h"

namespace devprobe {

constexpr uint32_t kTestServiceMagic = 0x4C54534D; // "MSTL" in memory

constexpr int8_t kSwitchNotGiven = -1;

struct TestServiceRecord {
    HANDLE mutex = nullptr;
    uint32_t magic = kTestServiceMagic;
    int32_t lastError = 0;
    int32_t timeoutMs = 0; // of every single wait; negative: without practical limit
    std::string deviceIp;  // empty: none
    int32_t port = kFactoryPort;
    const TestType* type = nullptr;
    bool answerValid = false; // the kept answer echoed the request

    // The type's inputs.
    std::string fileName;                                                     // type 1: empty, the built-in sound
    TestDataRecord sendRecord;                                                // type 5
    int32_t flag = 1;                                                         // types 5 and 11
    int8_t switches[3] = {kSwitchNotGiven, kSwitchNotGiven, kSwitchNotGiven}; // type 6
    int32_t option = 0;                                                       // type 9: 0, none
    int32_t dataLength = 0;                                                   // type 11: 0, none set
    std::vector<uint8_t> data;                                                // type 11

    FactoryFrame request;
    FactoryFrame answer;           // zero before an answer
    TestDataRecord receivedRecord; // type 4
    std::vector<uint8_t> received; // type 10
    bool receivedData = false;     // the payload of the answer came whole (types 4 and 10)

    explicit TestServiceRecord(const TestType* testType);
    // Byte 5 of the request: the type's flag, switch mask or option, else 0.
    uint8_t parameter() const;
    // Back to the state after Init, the device address and the port aside.
    void resetInputs();
};

// Byte 5 of a type 6 request: bit i says switch i was given, bit i + 4 holds its value.
uint8_t switchMask(const int8_t switches[3]);

} // namespace devprobe
