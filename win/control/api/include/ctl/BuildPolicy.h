// The control's view of the build policy its sources are compiled with (engine/BuildPolicy.h).
#pragma once

#include "engine/BuildPolicy.h"

namespace ctl {

using buildpolicy::Build;
using buildpolicy::ControlModuleBuild;
using buildpolicy::PluginBuild;

} // namespace ctl
