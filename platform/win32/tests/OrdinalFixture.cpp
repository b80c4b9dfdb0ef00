// A library exporting two functions by name and by ordinal, with an entry point.
#include "w32/windows.h"

namespace {
int attachCount = 0;
BOOL fixtureMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ++attachCount;
  return TRUE;
}
}  // namespace

W32_API int FixtureAdd(int a, int b) { return a + b; }
W32_API int FixtureAttachCount(void) { return attachCount; }

W32_EXPORT_ORDINALS("OrdFixture", {{1, "FixtureAttachCount"}, {2, "FixtureAdd"}})
W32_DLL_ENTRY(fixtureMain)
