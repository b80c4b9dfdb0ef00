// The program's last word on a crash: an unhandled-exception filter that writes a short report
// (signal, address, thread) to a file of the per-user data folder and ends the process with -1
// (status 255). Its handler only writes and exits, as a signal handler may; no box is shown.
#pragma once

#include <string>

namespace app {

// $XDG_DATA_HOME/Vistelo/crash-report.txt (XDG_DATA_HOME defaulting to ~/.local/share).
std::string CrashReportPath();
// Installs the filter writing to path (its folder made now, not at the crash); false when the path
// is too long to keep.
bool InstallCrashFilter(const std::string& path);
void RemoveCrashFilter();

} // namespace app
