// The property sheet as the host of the alarm page's option dialogs: its count of open child
// windows and its window, reached only while the sheet's window is the one the dialogs opened on.
#pragma once

#include <memory>

#include "pages/AlarmDialogs.h"
#include "pages/PageSheet.h"

namespace property {

// The host of sheet; null when sheet is not a property sheet (a page test's recording double).
std::shared_ptr<pages::OptionDialogHost> SheetDialogHost(pages::PageSheet* sheet);

} // namespace property
