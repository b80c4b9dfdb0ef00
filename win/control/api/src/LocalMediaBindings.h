// The dispatch rows of the local media, mode, statistics and picture methods
// (LocalMediaBindings.cpp), added to the control's map.
#pragma once

#include <utility>
#include <vector>

#include "com/Dispatch.h"

namespace ctl {

std::vector<std::pair<DISPID, vq::com::DispHandler>> LocalMediaHandlers();

} // namespace ctl
