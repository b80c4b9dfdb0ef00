// The unhandled-exception filter over signal handlers, and an alternate signal stack per thread
// so that the filter also runs after a stack overflow.
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "Internal.h"

namespace {

// Turns fatal signals into calls of one process-wide filter. SetUnhandledExceptionFilter stores
// the filter and puts onSignal in place of the existing handlers, keeping those in earlier at the
// same index as in kSignals. When a signal arrives, onSignal builds the exception records on its
// own stack and lets the filter's verdict decide between exit, resumption and the earlier handler.
// The functions in w32 give a thread the alternate stack that SA_ONSTACK needs, and take it away
// again.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kAltStackSize = 64 * 1024;

std::mutex installMutex;
// Atomic because onSignal reads it without taking installMutex; a lock there could deadlock with
// the interrupted thread.
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> currentFilter{nullptr};
struct sigaction earlier[kSignalCount]; // written before our handlers go in, read by them
bool installed = false;                 // under installMutex

// Set only when this thread's stack was mapped here, so a stack from elsewhere is never unmapped.
thread_local void* tlsAltStack = nullptr;

int indexOf(int sig) {
    for (size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig) return static_cast<int>(i);
    return -1;
}

DWORD codeOf(int sig, const siginfo_t* info) {
    switch (sig) {
    case SIGSEGV:
        return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
        return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        // Both integer causes share one code; other causes, or missing info, count as floating
        // point.
        return info && (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF) ? EXCEPTION_INT_DIVIDE_BY_ZERO
                                                                                    : EXCEPTION_FLT_INVALID_OPERATION;
    default:
        return STATUS_FATAL_APP_EXIT;
    }
}

void* instructionOf(void* uc, const siginfo_t* info) {
#if defined(__x86_64__)
    // The saved program counter is preferred because for SIGSEGV si_addr is the data address, not
    // the instruction.
    if (uc) return reinterpret_cast<void*>(static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    if (uc) return reinterpret_cast<void*>(static_cast<ucontext_t*>(uc)->uc_mcontext.pc);
#endif
    return info ? info->si_addr : nullptr;
}

// Async-signal-safe: no allocation, no lock.
void onSignal(int sig, siginfo_t* info, void* uc) {
    if (LPTOP_LEVEL_EXCEPTION_FILTER filter = currentFilter.load()) {
        EXCEPTION_RECORD record{};
        record.ExceptionCode = codeOf(sig, info);
        record.ExceptionAddress = instructionOf(uc, info);
        if (sig == SIGSEGV || sig == SIGBUS) {
            record.NumberParameters = 2;
            // The second parameter carries the address whose access failed.
            record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info ? info->si_addr : nullptr);
        }
        CONTEXT context{};
        context.Signal = sig;
        context.ThreadId = w32::knownThreadId();
        context.NativeContext = uc;
        EXCEPTION_POINTERS pointers{&record, &context};
        const LONG verdict = filter(&pointers);
        // _exit runs no exit handlers or destructors, which could not be relied on inside a signal
        // handler. The parent sees only the low eight bits: 0xC0000005 arrives as 5.
        if (verdict == EXCEPTION_EXECUTE_HANDLER) _exit(static_cast<int>(record.ExceptionCode));
        // Returning resumes at the saved context, so a fault repeats unless the filter removed its
        // cause.
        if (verdict == EXCEPTION_CONTINUE_EXECUTION) return;
    }
    // Continue the search: the earlier handler gets this signal. A fault comes again when the
    // instruction is retried; a signal that was sent is sent once more.
    const int i = indexOf(sig);
    if (i >= 0) sigaction(sig, &earlier[i], nullptr);
    // A si_code of zero or below marks a signal sent by a process or thread. The signal is blocked
    // while its handler runs, so the raised one stays pending until the return and then meets the
    // earlier handler.
    if (!info || info->si_code <= 0) raise(sig);
}

} // namespace

namespace w32 {

// Acts on the calling thread only. Failure is silent and leaves the thread without an alternate
// stack.
void threadSignalStackStart() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return; // has one
    void* p = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = p;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(p, kAltStackSize);
        return;
    }
    tlsAltStack = p;
}

void threadSignalStackEnd() {
    if (!tlsAltStack) return;
    stack_t current{};
    // The kernel must stop using the region before it is unmapped; a stack installed later by
    // other code is left alone.
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == tlsAltStack) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    munmap(tlsAltStack, kAltStackSize);
    tlsAltStack = nullptr;
}

} // namespace w32

W32_API LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    w32::currentThreadId(); // a registered thread has its alternate stack
    std::lock_guard<std::mutex> lk(installMutex);
    LPTOP_LEVEL_EXCEPTION_FILTER previous = currentFilter.exchange(filter);
    // Swapping one filter for another leaves the handlers alone. Installing twice would save
    // onSignal in earlier and make it hand signals to itself.
    if (filter && !installed) {
        struct sigaction act {};
        act.sa_sigaction = onSignal;
        // After a stack overflow the normal stack has no room for the handler's frame, hence
        // SA_ONSTACK.
        act.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&act.sa_mask);
        for (size_t i = 0; i < kSignalCount; ++i)
            sigaction(kSignals[i], &act, &earlier[i]);
        installed = true;
    } else if (!filter && installed) {
        for (size_t i = 0; i < kSignalCount; ++i)
            sigaction(kSignals[i], &earlier[i], nullptr);
        installed = false;
    }
    return previous;
}
