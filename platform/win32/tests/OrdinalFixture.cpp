// A library exporting two functions by name and by ordinal, with an entry point.
#include "w32/windows.h"

namespace {
int attachCount = 0;
int* detachFlag = nullptr; // the loader's flag, set when the library is unloaded
BOOL fixtureMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) ++attachCount;
    if (reason == DLL_PROCESS_DETACH && detachFlag) *detachFlag = 1;
    return TRUE;
}
} // namespace

W32_API int FixtureAdd(int a, int b) {
    return a + b;
}
W32_API int FixtureAttachCount(void) {
    return attachCount;
}
W32_API void FixtureOnDetach(int* flag) {
    detachFlag = flag;
}

W32_EXPORT_ORDINALS("OrdFixture", {{1, "FixtureAttachCount"}, {2, "FixtureAdd"}})
W32_DLL_ENTRY(fixtureMain)
