#pragma once
// Checks of a configuration library loaded as its Windows callers load it (the fixture has set
// the DLL directory): sockets that follow the load, and the exports pinned.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport/SharedLibrary.h"
#include "w32/winsock2.h"

namespace configtest {

// No socket can be made before file is loaded; loading it starts sockets once, unloading stops them.
inline void expectSocketsFollowTheLoad(const char* file) {
    const int before = W32WinsockStartupCount();
    ASSERT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET); // nothing started them yet
    HMODULE m = LoadLibraryA(file);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(W32WinsockStartupCount(), before + 1);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    if (s != INVALID_SOCKET) closesocket(s);
    ASSERT_TRUE(FreeLibrary(m));
    EXPECT_EQ(W32WinsockStartupCount(), before);
}

// The shared object at soPath defines exactly the expected symbols, and module resolves each.
inline void expectExactExports(const std::string& soPath, const char* module, const std::set<std::string>& expected) {
    EXPECT_EQ(vq::test::definedExports(soPath), expected);
    HMODULE m = LoadLibraryA(module);
    ASSERT_NE(m, nullptr);
    for (const std::string& name : expected)
        EXPECT_NE(GetProcAddress(m, name.c_str()), nullptr) << name;
    FreeLibrary(m);
}

} // namespace configtest
