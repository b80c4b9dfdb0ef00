// The dispatch rows of the camera methods (CameraBindings.cpp), added to the control's map.
#pragma once

#include <utility>
#include <vector>

#include "com/Dispatch.h"

namespace ctl {

std::vector<std::pair<DISPID, vq::com::DispHandler>> CameraMethodHandlers();

} // namespace ctl
