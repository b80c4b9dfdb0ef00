// Module and file names, ShellExecuteA and MessageBoxA over installed services and without them,
// the exit hook, and the monitor calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "w32/windows.h"

namespace {

// Takes the path by value, so the caller's string keeps its slashes.
std::string WindowsStyle(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

struct ShellRecord {
    std::vector<std::string> targets;
    std::vector<int> shows;
    int answer = 42;
};

// Copies the target into a string, so the record does not depend on the pointer after the call
// returns.
int RecordOpen(void* context, const char* target, int show) {
    auto* r = static_cast<ShellRecord*>(context);
    r->targets.push_back(target);
    r->shows.push_back(show);
    return r->answer;
}

} // namespace

TEST(ModuleNames, TheProgramAndALoadedLibrary) {
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the zero written below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    char path[MAX_PATH * 4];
    // The length returned does not count the terminator, so it equals what readlink gave.
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), static_cast<DWORD>(n));
    EXPECT_STREQ(path, exe);
    // A short buffer: cut, terminated, the size returned.
    char small[8];
    // Eight bytes hold seven characters and the zero. The return value equals the buffer size, and
    // only the last error marks the name as cut.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), std::string(exe, 7));
    // A library loaded by name, by its handle or by an address inside it.
    HMODULE module = LoadLibraryA("OrdFixture");
    // The short name has to lead to libOrdFixture.so, as the path check below shows; the library
    // must be where the loader finds it.
    ASSERT_NE(module, nullptr);
    ASSERT_GT(GetModuleFileNameA(module, path, sizeof path), 0u);
    EXPECT_NE(std::string(path).find("/libOrdFixture.so"), std::string::npos) << path;
    EXPECT_EQ(path[0], '/');
    // Looks the function up by ordinal 1 instead of a name; its address then serves as a place
    // inside the library.
    FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(1));
    ASSERT_NE(proc, nullptr);
    char byAddress[MAX_PATH * 4];
    ASSERT_GT(GetModuleFileNameA(reinterpret_cast<HMODULE>(proc), byAddress, sizeof byAddress), 0u);
    EXPECT_STREQ(byAddress, path);
    // Freed only at the end, since both the handle and the function's address mean something only
    // while the library is loaded.
    FreeLibrary(module);
}

TEST(FileAttributes, FilesFoldersAndMissingPathsWithEitherSeparator) {
    vq::test::TempDir dir("vq_w32attr");
    const std::string file = dir.file("Help.pdf");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is looked at.
    std::ofstream(file) << "%PDF";
    const std::string readOnly = dir.file("ro.txt");
    std::ofstream(readOnly) << "x";
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    // On POSIX "\\" may be part of a name: a file of that very name is taken as it stands.
    const std::string literal = dir.file("C:\\fw.bin");
    std::ofstream(literal) << "x";
    // Doubled and trailing backslashes must be accepted as separators, and an empty path must be
    // refused and not taken for the current folder.
    struct Case {
        std::string path;
        DWORD expected;
    } cases[] = {
        {file, FILE_ATTRIBUTE_NORMAL},
        {literal, FILE_ATTRIBUTE_NORMAL},
        {dir.file("C:\\missing.bin"), INVALID_FILE_ATTRIBUTES},
        {WindowsStyle(dir.path()) + "\\\\Help.pdf", FILE_ATTRIBUTE_NORMAL},
        {dir.path(), FILE_ATTRIBUTE_DIRECTORY},
        {WindowsStyle(dir.path()) + "\\", FILE_ATTRIBUTE_DIRECTORY},
        {dir.file("missing.pdf"), INVALID_FILE_ATTRIBUTES},
        {"", INVALID_FILE_ATTRIBUTES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFileAttributesA(c.path.c_str()), c.expected) << c.path;
    // Root may write to a file whatever its mode bits say, so mode 0444 proves nothing there and
    // the check is left out.
    if (geteuid() != 0) {
        EXPECT_EQ(GetFileAttributesA(readOnly.c_str()), FILE_ATTRIBUTE_READONLY);
    }
    EXPECT_EQ(GetFileAttributesA(nullptr), INVALID_FILE_ATTRIBUTES);
    // CreateFileA takes the same paths.
    HANDLE h = CreateFileA((WindowsStyle(dir.path()) + "\\Help.pdf").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST(ShellExecute, ResultsThroughTheShellService) {
    vq::test::TempDir dir("vq_w32shell");
    const std::string help = dir.file("Help.pdf");
    std::ofstream(help) << "%PDF";
    ASSERT_EQ(mkdir(dir.file("snap").c_str(), 0700), 0);
    // The shell is handed resolved paths. If the temporary folder is reached through a symbolic
    // link, its own path would not match, so the expected targets are built on the resolved one.
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    const std::string base = real;
    ShellRecord record;
    // Service and record live on this test's stack, so the service has to be taken out again
    // before the test ends.
    W32ShellService service{RecordOpen, &record};
    W32SetShellService(&service);
    // A relative file is resolved against dir, a web address goes through unchanged, and a path
    // that runs through a file as if it were a folder gives SE_ERR_PNF instead of SE_ERR_FNF.
    // "print" is refused although the file exists.
    struct Case {
        const char* verb;
        std::string file;
        const char* dir;
        int show;
        intptr_t result;
        std::string opened; // empty: nothing handed to the shell
    } cases[] = {
        {"open", WindowsStyle(help), nullptr, SW_SHOWMAXIMIZED, 42, base + "/Help.pdf"},
        {nullptr, WindowsStyle(dir.path()) + "\\\\snap\\", nullptr, SW_SHOWNORMAL, 42, base + "/snap"},
        {"explore", "snap", dir.path().c_str(), SW_SHOW, 42, base + "/snap"},
        {"open", "http://www.example.com/help", nullptr, SW_SHOW, 42, "http://www.example.com/help"},
        {"open", dir.file("Missing.pdf"), nullptr, SW_SHOW, SE_ERR_FNF, ""},
        {"open", help + "/inside", nullptr, SW_SHOW, SE_ERR_PNF, ""},
        {"open", "", nullptr, SW_SHOW, SE_ERR_FNF, ""},
        {"print", help, nullptr, SW_SHOW, SE_ERR_NOASSOC, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The record is shared by all cases, so it is emptied for each; otherwise a refused case
        // would see the target of the one before.
        record.targets.clear();
        record.shows.clear();
        HINSTANCE r = ShellExecuteA(nullptr, c.verb, c.file.c_str(), nullptr, c.dir, c.show);
        EXPECT_EQ(reinterpret_cast<intptr_t>(r), c.result);
        if (c.opened.empty()) {
            EXPECT_TRUE(record.targets.empty());
        } else {
            EXPECT_EQ(record.targets, std::vector<std::string>{c.opened});
            EXPECT_EQ(record.shows, std::vector<int>{c.show}); // the show command is kept
        }
    }
    // A failure code from the service must reach the caller as it is, not turned into a success.
    record.answer = SE_ERR_NOASSOC; // the desktop has no opener
    EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", help.c_str(), nullptr, nullptr, SW_SHOW)),
              SE_ERR_NOASSOC);
    // With no service the answer is the same as with a desktop that has no opener, so callers need
    // to handle only one case.
    W32SetShellService(nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", help.c_str(), nullptr, nullptr, SW_SHOW)),
              SE_ERR_NOASSOC);
}

TEST(MessageBox, WithoutAServiceItGoesToStderrAndAnswersOk) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Failed to load the language file", "Error", MB_OK | MB_ICONERROR), IDOK);
    // A Yes/No box also answers IDOK here, which is neither IDYES nor IDNO; code that asks such a
    // question has to allow for that. A null caption is accepted.
    EXPECT_EQ(MessageBoxA(nullptr, "Retry?", nullptr, MB_YESNO), IDOK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: Failed to load the language file\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Retry?"), std::string::npos);
}

TEST(MessageBox, TheServiceGetsUtf8TextsAndGivesTheAnswer) {
    struct Seen {
        std::string text, caption;
        UINT type = 0;
    } seen;
    // A lambda without captures turns into the plain function pointer the service needs, so the
    // results travel through the context pointer.
    W32AlertService service{[](void* context, HWND, const char* text, const char* caption, UINT type) {
                                auto* s = static_cast<Seen*>(context);
                                *s = Seen{text, caption, type};
                                // Differs from the IDOK given without a service, which proves that
                                // the answer came from here.
                                return IDNO;
                            },
                            &seen};
    W32SetAlertService(&service);
    // Under code page 936 the two bytes B4 ED are one character, which must arrive as the three
    // UTF-8 bytes E9 94 99.
    ASSERT_TRUE(W32SetACP(936));
    EXPECT_EQ(MessageBoxA(nullptr, "\xB4\xED\xCE\xF3", "\xCC\xE1\xCA\xBE", MB_YESNO | MB_ICONWARNING), IDNO);
    // The code page holds for the whole process, so it is set away from 936 before later tests
    // run.
    W32SetACP(1252);
    W32SetAlertService(nullptr);
    EXPECT_EQ(seen.text, "\xE9\x94\x99\xE8\xAF\xAF");    // 错误
    EXPECT_EQ(seen.caption, "\xE6\x8F\x90\xE7\xA4\xBA"); // 提示
    EXPECT_EQ(seen.type, MB_YESNO | MB_ICONWARNING);
}

TEST(ExitProcess, TheHookSeesTheCodeInProcess) {
    std::vector<UINT> codes;
    // With a hook installed ExitProcess returns to its caller. Without that, neither the second
    // call nor the comparison would be reached.
    W32SetExitProcessHook([](void* context, UINT code) { static_cast<std::vector<UINT>*>(context)->push_back(code); },
                          &codes);
    // The hook gets all 32 bits, 0xFFFFFFFF; a POSIX exit status would keep only the low eight.
    ExitProcess(static_cast<UINT>(-1));
    ExitProcess(0);
    W32SetExitProcessHook(nullptr, nullptr);
    EXPECT_EQ(codes, (std::vector<UINT>{0xFFFFFFFFu, 0u}));
}

TEST(ExitProcess, WithoutAHookTheProcessEndsWithTheCode) {
    // The call runs in a child process, so the real exit does not end the test program.
    EXPECT_EXIT(ExitProcess(3), ::testing::ExitedWithCode(3), "");
}

namespace {
struct ScreenList {
    std::vector<W32ScreenRect> screens;
};
// Fills at most max entries but returns the full count, so a caller with a small array can tell
// that there are more.
int ListScreens(void* context, W32ScreenRect* out, int max) {
    auto* list = static_cast<ScreenList*>(context);
    int n = 0;
    for (const W32ScreenRect& s : list->screens)
        if (n < max) out[n++] = s;
    return static_cast<int>(list->screens.size());
}
// The size field must be set before the call, which refuses a structure of the wrong size.
MONITORINFO InfoOf(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetMonitorInfoA(monitor, &info));
    return info;
}
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
} // namespace

// The monitors, the work area, the metrics and the desktop window follow the screen service.
TEST(Monitors, FollowTheScreenServiceAsItChanges) {
    ScreenList list;
    // The first rectangle is the whole screen, the second its work area, here 40 pixels shorter at
    // the bottom (1024 - 984).
    list.screens = {{{0, 0, 1280, 1024}, {0, 0, 1280, 984}}};
    W32ScreenService service{ListScreens, &list};
    W32SetScreenService(&service);
    // Kept to show later that the desktop window stays the same one while its size follows the
    // screen.
    HWND desktop = GetDesktopWindow();
    RECT work{}, rect{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_TRUE(Same(work, RECT{0, 0, 1280, 984}));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    ASSERT_TRUE(GetWindowRect(desktop, &rect));
    EXPECT_TRUE(Same(rect, RECT{0, 0, 1280, 1024}));
    HMONITOR main = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(InfoOf(main).dwFlags, MONITORINFOF_PRIMARY);

    // A second screen to the right, and the main one grows.
    list.screens = {{{0, 0, 1920, 1080}, {0, 25, 1920, 1080}}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}}};
    // Nothing was registered again after the list changed, so the new values appear only if each
    // call asks the service afresh.
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_TRUE(Same(work, RECT{0, 25, 1920, 1080}));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(GetDesktopWindow(), desktop);
    ASSERT_TRUE(GetWindowRect(desktop, &rect));
    EXPECT_TRUE(Same(rect, RECT{0, 0, 1920, 1080}));
    // x = 2000 lies in the second screen, which runs from 1920 to 3200.
    HMONITOR right = MonitorFromPoint(POINT{2000, 500}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(right, nullptr);
    MONITORINFO info = InfoOf(right);
    EXPECT_TRUE(Same(info.rcMonitor, RECT{1920, 0, 3200, 1024}));
    EXPECT_TRUE(Same(info.rcWork, RECT{1920, 0, 3200, 1000}));
    // The first screen in the list is the primary one; this one carries no flag.
    EXPECT_EQ(info.dwFlags, 0u);
    // x = 5000 is beyond both screens, so the flag decides: null, the nearest screen, or the
    // primary one, which also contains the point 0,0.
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 500}, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 500}, MONITOR_DEFAULTTONEAREST), right);
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 500}, MONITOR_DEFAULTTOPRIMARY), MonitorFromPoint(POINT{0, 0}, 0));

    // The second screen goes: its monitor is gone.
    list.screens.pop_back();
    info.cbSize = sizeof info;
    // The handle outlives its screen but must be refused once the screen has left the list.
    EXPECT_FALSE(GetMonitorInfoA(right, &info));
    // The monitor is still there, so only the wrong size can make this call fail.
    info.cbSize = 3;
    EXPECT_FALSE(GetMonitorInfoA(main, &info));

    // Without the service: the setting's screen again.
    W32SetScreenService(nullptr);
    // This size applies when no service is installed, and the work area then covers the whole
    // screen.
    ASSERT_TRUE(W32SetScreenSize(800, 600));
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_TRUE(Same(work, RECT{0, 0, 800, 600}));
    EXPECT_FALSE(SystemParametersInfoA(0x0031, 0, &work, 0));
    // The size is shared by the whole process, so a different one is put in place for the tests
    // that follow.
    ASSERT_TRUE(W32SetScreenSize(1920, 1080));
}
