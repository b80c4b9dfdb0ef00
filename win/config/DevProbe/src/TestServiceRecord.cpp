/*
 * Turns a record's inputs into the single parameter byte its test type calls for, and puts those
 * inputs back to their defaults.
 */
#include "devprobe/TestServiceRecord.h"

namespace devprobe {

// Bits 0 to 2 tell which switches were given, bits 4 to 6 which of them are on. First on, third
// off: 0x01 + 0x10 + 0x04 = 0x15.
uint8_t switchMask(const int8_t switches[3]) {
    uint8_t mask = 0;
    for (int i = 0; i < 3; ++i) {
        if (switches[i] == kSwitchNotGiven) continue;
        mask |= static_cast<uint8_t>(1u << i);
        if (switches[i]) mask |= static_cast<uint8_t>(1u << (i + 4));
    }
    return mask;
}

TestServiceRecord::TestServiceRecord(const TestType* testType) : type(testType) {
    request = FactoryFrame::request(type->command, 0, 0);
}

uint8_t TestServiceRecord::parameter() const {
    switch (type->parameter) {
    case Parameter::Flag:
        return static_cast<uint8_t>(flag);
    case Parameter::SwitchMask:
        return switchMask(switches);
    case Parameter::Option:
        return static_cast<uint8_t>(option);
    case Parameter::Zero:
        break;
    }
    return 0;
}

// Leaves address, port and the last answer alone.
void TestServiceRecord::resetInputs() {
    fileName.clear();
    sendRecord.reset();
    flag = 1;
    for (int8_t& s : switches)
        s = kSwitchNotGiven;
    option = 0;
    dataLength = 0;
    data.clear();
}

} // namespace devprobe
