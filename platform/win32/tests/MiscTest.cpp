/*
 * Runs the Win32 calls that this layer provides on a POSIX system against real threads, files and
 * a small fixture library, and checks results, error codes and side effects. The cases do not
 * depend on each other, but the tick offset outlives the case that sets it and so is put back
 * there. Per-thread state is probed from a short thread that is joined before the first thread
 * looks again. File cases take their input from tempFile and unlink it themselves.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "w32/windows.h"

namespace {

TEST(Time, TickCountCrossesTheWrapWithAnOffset) {
    // 5 ms before the wrap; set again if this thread was held up past it before reading.
    DWORD before = 0;
    // A reading above 0xFFFFFF00 ends the loop. A thread delayed past the wrap reads a small
    // number instead, say 3, and tries again, up to 100 times.
    for (int i = 0; i < 100 && before <= 0xFFFFFF00u; ++i) {
        // The offset is zeroed first because the next line needs the plain count: with 1000 on the
        // clock it sets 0xFFFFFC12, and the sum is 0xFFFFFFFA.
        W32SetTickCountOffset(0);
        W32SetTickCountOffset(0xFFFFFFFFu - GetTickCount() - 5);
        before = GetTickCount();
    }
    DWORD after = before;
    // Ends once the count has dropped below the first reading. The limit of 1000 rounds makes a
    // counter that does not wrap fail below instead of hanging.
    for (int i = 0; i < 1000 && after >= before; ++i) {
        Sleep(2);
        after = GetTickCount();
    }
    // Put back ahead of the ASSERTs, which would leave the test early.
    W32SetTickCountOffset(0);
    EXPECT_GT(before, 0xFFFFFF00u);
    EXPECT_LT(after, 1000u);
    // From 0xFFFFFFFA to 1 the difference is 7.
    EXPECT_LT(static_cast<DWORD>(after - before), 1000u); // unsigned difference stays right across the wrap
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    Sleep(1);
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    EXPECT_GT(f.QuadPart, 0);
    EXPECT_GT(b.QuadPart, a.QuadPart);
}

TEST(Rand, MsvcSequenceAndPerThreadState) {
    static_assert(RAND_MAX == 32767);
    srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int v : expected)
        EXPECT_EQ(rand(), v);
    // Seeding again restarts the sequence, so the next call here must give its second number,
    // 18467, whatever the other thread draws in between.
    srand(1);
    EXPECT_EQ(rand(), 41);
    // Another thread starts from seed 1 and does not disturb this one.
    int other = 0;
    std::thread([&] { other = rand(); }).join();
    EXPECT_EQ(other, 41);
    EXPECT_EQ(rand(), 18467);
}

// A new thread starts with error 0, and the 5 it sets must not replace the 1234 of the thread that
// started it.
TEST(LastError, PerThread) {
    SetLastError(1234);
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(5);
    }).join();
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(InetAddr, WindowsFormsAndNothingAfter) {
    struct Case {
        const char* text;
        uint32_t hostOrder;
    } cases[] = {
        {"1.2.3.4", 0x01020304},
        {"127.1", 0x7F000001},
        {"10.0.258", 0x0A000102},
        {"3232235777", 0xC0A80101},
        {"0300.0250.01.01", 0xC0A80101},
        {"0xC0.0xa8.0x1.0X1", 0xC0A80101},
        {"0x7f.1", 0x7F000001},
        {"0", 0},
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFF},
        {"", 0xFFFFFFFF},
        {"1.2.3.4 x", 0xFFFFFFFF},
        {"1.2.3.4x", 0xFFFFFFFF},
        {"1.2.3.4\"/><a>", 0xFFFFFFFF},
        {"1.2.3.4\n", 0xFFFFFFFF},
        {" 1.2.3.4", 0xFFFFFFFF},
        {"1.2.3.4.5", 0xFFFFFFFF},
        {"1.2.3.", 0xFFFFFFFF},
        {"1..2", 0xFFFFFFFF},
        {"256.1.1.1", 0xFFFFFFFF},
        {"1.2.3.256", 0xFFFFFFFF},
        {"1.2.65536", 0xFFFFFFFF},
        {"1.16777216", 0xFFFFFFFF},
        {"4294967296", 0xFFFFFFFF},
        {"08.1.1.1", 0xFFFFFFFF},
        {"0x", 0xFFFFFFFF},
        {"0xg.1.1.1", 0xFFFFFFFF},
    };
    // The call returns network order; ntohl lets the table be written as plain numbers.
    for (const Case& c : cases)
        EXPECT_EQ(ntohl(W32inet_addr(c.text)), c.hostOrder) << '"' << c.text << '"';
    EXPECT_EQ(W32inet_addr(nullptr), 0xFFFFFFFFu);
}

TEST(Module, BindsByOrdinalAndByName) {
    // Both spellings lead to one module and one handle, but each load counts, so two FreeLibrary
    // calls are needed before it goes.
    HMODULE m = LoadLibrary("OrdFixture.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(LoadLibrary("libOrdFixture.so"), m);
    using Add = int (*)(int, int);
    using Count = int (*)();
    auto add = reinterpret_cast<Add>(GetProcAddress(m, MAKEINTRESOURCE(2)));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    // The ordinal table of the fixture gives 2 to FixtureAdd, so both lookups must end at the same
    // address.
    EXPECT_EQ(reinterpret_cast<Add>(GetProcAddress(m, "FixtureAdd")), add);
    auto count = reinterpret_cast<Count>(GetProcAddress(m, MAKEINTRESOURCE(1)));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 1); // attached once, however often it was loaded
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCE(3)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
    // The fixture keeps this variable's address and writes 1 to it on unloading, so it has to live
    // until the last FreeLibrary.
    int detached = 0;
    auto onDetach = reinterpret_cast<void (*)(int*)>(GetProcAddress(m, "FixtureOnDetach"));
    ASSERT_NE(onDetach, nullptr);
    onDetach(&detached);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(detached, 0); // still loaded once
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(detached, 1); // unloaded: the process detach notice ran
    EXPECT_FALSE(FreeLibrary(m));
    EXPECT_EQ(LoadLibrary("NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// Creates a file with a unique name and returns its path; the caller unlinks it. Failures are
// reported with EXPECT because ASSERT needs a function that returns void.
std::string tempFile(const std::string& content) {
    const char* dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/w32mapXXXXXX";
    // mkstemp replaces the six X's in place, so path holds the real name afterwards.
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    return path;
}

TEST(FileMapping, MapsReadOnlyAndRefusesAnEmptyFile) {
    std::string path = tempFile("firmware bytes");
    HANDLE f =
        CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // Starts at 7 so that the 0 below shows the call stored the high half itself.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(f, &high), 14u);
    EXPECT_EQ(high, 0u);
    HANDLE map = CreateFileMapping(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(map, nullptr);
    CloseHandle(f); // the mapping keeps the file open
    // Length 0 maps the file from the offset to its end.
    const void* view = MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(memcmp(view, "firmware bytes", 14), 0);
    EXPECT_TRUE(UnmapViewOfFile(view));
    // The view is already gone, so a second unmapping must report failure.
    EXPECT_FALSE(UnmapViewOfFile(view));
    CloseHandle(map);
    unlink(path.c_str());

    // A mapping of length 0 takes the file's size, and with an empty file nothing is left to map:
    // the open succeeds, the mapping does not.
    std::string empty = tempFile("");
    f = CreateFile(empty.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(f, nullptr), 0u);
    EXPECT_EQ(CreateFileMapping(f, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    CloseHandle(f);
    unlink(empty.c_str());

    EXPECT_EQ(CreateFile((empty + ".missing").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(File, WritesAndReadsBackWithCountsAndRefusesBadHandlesAndBuffers) {
    std::string path = tempFile("");
    HANDLE f = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The count is set to 99 before the calls so that a 0 or 6 afterwards must have come from the
    // call, on failure too.
    DWORD done = 99;
    EXPECT_TRUE(WriteFile(f, "camera", 6, &done, nullptr));
    EXPECT_EQ(done, 6u);
    EXPECT_TRUE(WriteFile(f, nullptr, 0, nullptr, nullptr)); // nothing to write needs no buffer
    CloseHandle(f);

    f = CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // Zeroed because the file holds six bytes and no terminator, which EXPECT_STREQ needs.
    char buffer[16] = {};
    done = 99;
    EXPECT_TRUE(ReadFile(f, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 6u);
    EXPECT_STREQ(buffer, "camera");
    done = 99;
    EXPECT_TRUE(ReadFile(f, buffer, sizeof buffer, &done, nullptr)); // at the end: nothing, no error
    EXPECT_EQ(done, 0u);
    done = 99;
    // A null buffer with a length other than 0 is reported as a bad handle, although f is valid.
    EXPECT_FALSE(ReadFile(f, nullptr, 4, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(done, 0u);
    // Read-only: the write fails with the system's error, not a bad handle.
    done = 99;
    EXPECT_FALSE(WriteFile(f, "x", 1, &done, nullptr));
    EXPECT_EQ(done, 0u);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(f);
    unlink(path.c_str());

    // An event is a valid handle of the wrong kind, and both calls must notice that.
    HANDLE notAFile = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(notAFile, nullptr);
    done = 99;
    EXPECT_FALSE(WriteFile(notAFile, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(ReadFile(notAFile, buffer, 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(notAFile);
}

TEST(Window, HandlesNameTheirThreadAndGoWithIt) {
    HWND mine = W32CreateWindowHandle();
    EXPECT_EQ(GetWindowThreadProcessId(mine, nullptr), GetCurrentThreadId());
    HWND theirs = nullptr;
    DWORD theirId = 0;
    std::thread([&] {
        theirs = W32CreateWindowHandle();
        theirId = GetCurrentThreadId();
        DWORD pid = 0;
        EXPECT_EQ(GetWindowThreadProcessId(theirs, &pid), theirId);
        EXPECT_EQ(pid, GetCurrentProcessId());
    }).join();
    EXPECT_NE(theirs, mine);
    // The window handle dies with the thread that made it, even without DestroyWindow.
    EXPECT_FALSE(IsWindow(theirs));
    EXPECT_EQ(GetWindowThreadProcessId(theirs, nullptr), 0u);
    for (uintptr_t v : {uintptr_t{0}, uintptr_t{0xFFFF}})
        EXPECT_EQ(GetWindowThreadProcessId(reinterpret_cast<HWND>(v), nullptr), 0u);
    EXPECT_TRUE(DestroyWindow(mine));
    EXPECT_FALSE(IsWindow(mine));
}

} // namespace
