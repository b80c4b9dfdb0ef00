// What the framework keeps per thread: the tasks posted to it (run from its queue by whoever pumps
// it), its open modal sessions, innermost last, and whether a quit is ending them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "comwnd/Wnd.h"

class CDialog;

namespace afx {

struct ThreadState {
    DWORD threadId = 0;
    HWND taskWindow = nullptr; // a message-only window of the thread; each posted task is one message
    std::mutex m;              // tasks come from other threads too
    std::deque<std::function<void()>> tasks;
    std::vector<CDialog*> modal;                   // this thread only
    uint64_t sessions = 0;                         // modal sessions opened, numbering them
    bool quitting = false;                         // a quit is ending the sessions
    std::deque<std::function<void()>> quitEndings; // completions of sessions asked for while quitting
};

// The calling thread's state, made with its task window on first use.
ThreadState& State();
// Runs task later on the calling thread, from its queue. FALSE when it could not be queued.
bool PostTask(std::function<void()> task);
// The same for another thread whose state exists (it used the framework); FALSE otherwise.
bool PostTaskTo(DWORD threadId, std::function<void()> task);
// Tasks queued and not yet run on the calling thread.
size_t PendingTasks();
// Runs every task queued on the calling thread now (a quit ends the queue's service).
void RunPendingTasks();

} // namespace afx
