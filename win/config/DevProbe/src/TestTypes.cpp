/*
 * Holds one fixed row for each test type, with its command byte, payload kinds and last field
 * number, and looks rows up by type number.
 */
#include "devprobe/TestTypes.h"

#include <iterator>

namespace devprobe {
namespace {

using P = Parameter;
using S = SentPayload;
using A = AnswerPayload;

// Rows must stay in order and without gaps from 1, because the lookup takes row type - 1.
const TestType kTypes[] = {
    {1, 0xA2, P::Zero, S::Sound, A::None, true, true, 7},
    {2, 0xA3, P::Zero, S::None, A::None, false, false, 6},
    {3, 0xA4, P::Zero, S::None, A::None, false, false, 6},
    {4, 0xA5, P::Zero, S::None, A::Record, false, false, 12},
    {5, 0xA6, P::Flag, S::Record, A::None, false, false, 13},
    {6, 0xA7, P::SwitchMask, S::None, A::None, false, false, 9},
    {7, 0xA8, P::Zero, S::None, A::None, false, false, 6},
    {8, 0x99, P::Zero, S::None, A::None, false, false, 6},
    {9, 0xA9, P::Option, S::None, A::None, false, false, 7},
    {10, 0xAA, P::Zero, S::None, A::Bytes, false, false, 8},
    {11, 0xAB, P::Flag, S::Data, A::None, false, false, 9},
};

} // namespace

// Null for a type outside 1 to 11. The pointer stays valid for the whole program, as the rows are
// static.
const TestType* testType(int32_t type) {
    if (type < 1 || type > static_cast<int32_t>(std::size(kTypes))) return nullptr;
    return &kTypes[type - 1];
}

} // namespace devprobe
