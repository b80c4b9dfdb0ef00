// The skin check: every skin file of a folder loads, and holds every control name the code looks up
// in it. The programs' tests run it over their own skins.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "skin/DialogBuilder.h"

namespace DuiLib {

// namesByFile: skin file -> the control names looked up in it (a file named there must exist).
// The problems found, one line each ("file:line: ..." or "file: no control named ..."); empty when
// all is well.
std::vector<std::string> CheckSkinFolder(const std::string& folder,
                                         const std::map<std::string, std::vector<std::string>>& namesByFile,
                                         IDialogBuilderCallback* callback = nullptr);

} // namespace DuiLib
