// The skin windows' answer to WM_NCHITTEST: inside the caption band (the manager's caption rectangle
// read as margins from the client area's left, right and top) a point drags the window unless the
// control under it is of an exempt class.
#pragma once

#include <string>
#include <vector>

#include "skin/PaintManager.h"

namespace DuiLib {

// The dialogs' exemptions, and the device windows' (which also keep list rows, headers and scroll
// bars for the pointer).
const std::vector<std::string>& DialogCaptionExemptions();
const std::vector<std::string>& DeviceCaptionExemptions();

// HTCAPTION or HTCLIENT for a point in client coordinates.
LRESULT SkinCaptionHitTest(const CPaintManagerUI& pm, POINT client, const std::vector<std::string>& exempt);

} // namespace DuiLib
