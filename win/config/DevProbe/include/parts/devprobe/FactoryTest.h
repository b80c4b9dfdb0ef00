// One run of a factory test (TestServiceExecute): the inputs checked, the request frame and its
// payload sent, the answer (and its payload) read and judged, what came kept in the record.
#pragma once

#include <cstdint>

#include "devprobe/TestServiceRecord.h"

namespace devprobe {

// 0, or the ConfigErrorCode of the failure: 3 bad inputs, 5 no connection or a failed send, 4 no
// answer (or payload) within the time-out, 1 an answer that does not echo, pass or fit.
int32_t runFactoryTest(TestServiceRecord& record);

} // namespace devprobe
