// The About box's template, the one template of the program with visible native controls.
#pragma once

#include "com/Resources.h"

inline constexpr UINT kAboutTemplate = 100;
inline constexpr const char* kProgramName = "campilot";
inline constexpr const char* kProgramVersion = "1.1.0";

// Template 100 (235 by 55 units, "MS Sans Serif" 9): the icon (group 122), the name and version, a
// notice line and the default button OK.
vq::com::DialogResource AboutTemplate();
