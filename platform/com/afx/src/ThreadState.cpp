/*
 * Gives each thread a queue of tasks that its own message loop runs. A task is stored in the
 * thread's state, and a message to a hidden window of that thread then makes taskProc take and run
 * the oldest one. A registry maps thread ids to states so that other threads can post too. A
 * thread must have called State once before PostTaskTo can find it. The registry and each task
 * queue have their own mutex, and neither is held while a task runs.
 */
#include "ThreadState.h"

#include <map>
#include <memory>

namespace afx {
namespace {

constexpr UINT kRunTask = WM_APP + 0x3A1;
constexpr const char* kTaskClass = "AfxTaskWnd";

struct Registry {
    std::mutex m;
    std::map<DWORD, std::shared_ptr<ThreadState>> states;
};
Registry& registry() {
    // Never freed, because a thread's Holder may still need it while the process shuts down.
    static auto* r = new Registry;
    return *r;
}

// Takes the oldest task, or an empty one.
std::function<void()> takeTask(ThreadState& state) {
    std::lock_guard<std::mutex> lk(state.m);
    if (state.tasks.empty()) return {};
    // The task is moved out and run after the lock is released, so it can post further tasks
    // without deadlock.
    std::function<void()> task = std::move(state.tasks.front());
    state.tasks.pop_front();
    return task;
}

LRESULT taskProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kRunTask) return DefWindowProcA(hwnd, message, wParam, lParam);
    // The queue may be empty here, because RunPendingTasks takes tasks without removing their
    // messages.
    if (std::function<void()> task = takeTask(State())) task();
    return 0;
}

// Leaves the registry when its thread ends; tasks still queued are dropped with it.
struct Holder {
    std::shared_ptr<ThreadState> state;
    ~Holder() {
        if (!state) return;
        std::lock_guard<std::mutex> lk(registry().m);
        registry().states.erase(state->threadId);
    }
};
thread_local Holder holder;

bool queue(ThreadState& state, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lk(state.m);
        if (!state.taskWindow) return false;
        // Stored before the message is posted, so the receiving thread cannot handle the message
        // first and miss the task.
        state.tasks.push_back(std::move(task));
    }
    if (PostMessageA(state.taskWindow, kRunTask, 0, 0)) return true;
    std::lock_guard<std::mutex> lk(state.m);
    state.tasks.pop_back();
    return false;
}

} // namespace

ThreadState& State() {
    if (holder.state) return *holder.state;
    // The static makes the class registration happen once, even when several threads arrive
    // together.
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = taskProc;
        wc.lpszClassName = kTaskClass;
        return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    auto state = std::make_shared<ThreadState>();
    state->threadId = GetCurrentThreadId();
    if (registered)
        state->taskWindow = CreateWindowExA(0, kTaskClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    holder.state = state;
    std::lock_guard<std::mutex> lk(registry().m);
    registry().states[state->threadId] = state;
    return *state;
}

bool PostTask(std::function<void()> task) {
    return queue(State(), std::move(task));
}

bool PostTaskTo(DWORD threadId, std::function<void()> task) {
    std::shared_ptr<ThreadState> state;
    {
        std::lock_guard<std::mutex> lk(registry().m);
        auto it = registry().states.find(threadId);
        if (it == registry().states.end()) return false;
        // Holding a reference keeps the state alive if its thread ends after the registry lock is
        // released.
        state = it->second;
    }
    return queue(*state, std::move(task));
}

size_t PendingTasks() {
    ThreadState& state = State();
    std::lock_guard<std::mutex> lk(state.m);
    return state.tasks.size();
}

void RunPendingTasks() {
    ThreadState& state = State();
    // Bounded: tasks a task posts meanwhile wait for the next round.
    for (size_t n = PendingTasks(); n > 0; --n) {
        if (std::function<void()> task = takeTask(state)) task();
    }
}

} // namespace afx
