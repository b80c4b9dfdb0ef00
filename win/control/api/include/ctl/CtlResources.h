// The control module's resources.
#pragma once

#include "com/Resources.h"

namespace ctl {

inline constexpr UINT IDS_CTLQORVIPCAM = 1;     // control user type name
inline constexpr UINT IDS_CTLQORVIPCAM_PPG = 2; // property page type name
inline constexpr UINT IDS_CTLQORVIPCAM_PPG_CAPTION = 200;
inline constexpr UINT IDD_PROPPAGE_CTLQORVIPCAM = 200;
inline constexpr UINT IDB_CTLQORVIPCAM = 223;    // toolbox bitmap, 16 x 15, 16 colours
inline constexpr UINT IDB_PANE_BACKGROUND = 234; // panes' default background, 640 x 480, 24 bits
inline constexpr UINT IDR_TYPELIB = 1;

const vq::com::ResourceTable& Resources();
// The language of those resources (a Windows language id): the build policy's.
WORD ResourceLanguage();

} // namespace ctl
