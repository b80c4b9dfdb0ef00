// One datagram received during a Wi-Fi survey: whether it answers the survey, what it leaves in
// the handle and whether the survey is over.
#pragma once

#include "devsetup/WirelessScanRecord.h"

namespace devsetup {

// True when the datagram (NUL-terminated) ends the survey: an accepted answer whose result is
// not "0", or one whose `last` is not 0. An accepted answer with result "0" adds its network
// unless that network is there already or lacks one of its flags.
bool takeSurveyAnswer(LocalWirelessScanRecord& survey, const char* datagram);

} // namespace devsetup
