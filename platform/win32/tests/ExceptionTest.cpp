// The unhandled-exception filter, each case in a child process.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "w32/windows.h"

namespace {

// Set in the child just before the fault, so the filter can tell whether it was given the faulting
// thread's id.
volatile DWORD expectedThread = 0;
// The recursion starts at 0 and counts up, so -1 is never met before the stack runs out.
volatile int stopDepth = -1;

// Reports what the filter was given and lets the process end with the exception code.
LONG reportingFilter(PEXCEPTION_POINTERS info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    // An access violation carries the kind of access in element 0 and the address in element 1.
    // Records with fewer parameters report 0.
    const ULONG_PTR address = r->NumberParameters >= 2 ? r->ExceptionInformation[1] : 0;
    char line[160];
    const int n = snprintf(line, sizeof line, "code=%08X signal=%d thread=%s address=%#lx\n",
                           static_cast<unsigned>(r->ExceptionCode), info->ContextRecord->Signal,
                           info->ContextRecord->ThreadId == expectedThread ? "faulting" : "other",
                           static_cast<unsigned long>(address));
    // Goes straight to descriptor 2, where the death test reads its output, without a stdio buffer
    // that might not be flushed.
    if (n > 0) (void)!write(2, line, static_cast<size_t>(n));
    return EXCEPTION_EXECUTE_HANDLER;
}

LONG searchingFilter(PEXCEPTION_POINTERS) {
    return EXCEPTION_CONTINUE_SEARCH;
}

// The address comes through a volatile so that the compiler cannot see the fault coming.
volatile uintptr_t faultAddress = 0x10;
// With a sanitizer's check in front of the store, its report could come before the plain fault
// this test needs.
__attribute__((no_sanitize("address", "undefined"))) void writeToFaultAddress() {
    *reinterpret_cast<volatile int*>(faultAddress) = 1;
}

int recurse(int depth) {
    // About 1 KB per level uses the stack up quickly. Reading frame[0] after the call keeps the
    // frame alive, so the recursion cannot become a loop.
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == stopDepth) return 0;
    return recurse(depth + 1) + frame[0];
}

class ExceptionFilter : public testing::Test {
protected:
    // This style starts the test binary anew for each child instead of only forking, which matters
    // where threads are involved.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExceptionFilter, GetsSignalAddressAndThread) {
    EXPECT_EXIT(
        {
            expectedThread = GetCurrentThreadId();
            SetUnhandledExceptionFilter(reportingFilter);
            writeToFaultAddress();
        },
        testing::ExitedWithCode(EXCEPTION_ACCESS_VIOLATION & 0xFF),
        "code=C0000005 signal=11 thread=faulting address=0x10");
    // A raised signal has no faulting access, so the pattern leaves the address out. An exit
    // status keeps only the low byte, hence the mask.
    EXPECT_EXIT(
        {
            expectedThread = GetCurrentThreadId();
            SetUnhandledExceptionFilter(reportingFilter);
            raise(SIGFPE);
        },
        testing::ExitedWithCode(EXCEPTION_FLT_INVALID_OPERATION & 0xFF), "signal=8 thread=faulting");
}

TEST_F(ExceptionFilter, RunsOnTheAlternateStackAfterAStackOverflow) {
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(reportingFilter);
            DWORD id = 0;
            HANDLE t = CreateThread(
                nullptr, 0,
                [](LPVOID) -> DWORD {
                    // Taken inside the new thread, because the overflow happens here and not in
                    // the thread that waits.
                    expectedThread = GetCurrentThreadId();
                    return static_cast<DWORD>(recurse(0));
                },
                nullptr, 0, &id);
            WaitForSingleObject(t, INFINITE);
        },
        testing::ExitedWithCode(EXCEPTION_ACCESS_VIOLATION & 0xFF), "signal=11 thread=faulting");
}

void earlierHandler(int) {
    // Status 7 differs from the exception exit codes, so it proves that this handler ended the
    // process.
    _exit(7);
}

TEST_F(ExceptionFilter, ContinueSearchReachesTheEarlierHandler) {
    EXPECT_EXIT(
        {
            signal(SIGILL, earlierHandler);
            SetUnhandledExceptionFilter(searchingFilter);
            raise(SIGILL);
        },
        testing::ExitedWithCode(7), "");
}

TEST_F(ExceptionFilter, NullPutsTheEarlierHandlersBack) {
    // Each call returns the filter it replaces, so these two lines also leave the parent process
    // without one.
    EXPECT_EQ(SetUnhandledExceptionFilter(reportingFilter), nullptr);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &reportingFilter);
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(reportingFilter);
            SetUnhandledExceptionFilter(nullptr);
            abort();
        },
        testing::KilledBySignal(SIGABRT), "");
}

} // namespace
