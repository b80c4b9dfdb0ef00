// The application object, the UI thread's service of its queue, and the end of modal sessions.
#include "afx/WinApp.h"

#include <algorithm>

#include "ThreadState.h"
#include "afx/Dialog.h"
#include "com/Module.h"

// Static forwarder through which endSessionsForQuit, a free function, reaches
// CDialog::FinishModal.
struct DialogAccess {
    static void Finish(CDialog* dialog, INT_PTR result) { dialog->FinishModal(result); }
};

namespace {

// Set by the constructor to the newest application object and not owned; it is null before one is
// built and after the registered one is destroyed.
CWinApp* theApp = nullptr;

// Sessions a quit can end, and completions it can run, before it counts as a runaway chain (a
// completion that keeps opening dialogs while quitting gets -1 for each; this only bounds it).
constexpr int kMaxQuitEndings = 100000;

// Cuts the module path after its last slash of either kind, so "/opt/demo/viewer.exe" gives
// "viewer.exe", extension kept. A failed lookup gives an empty name.
std::string programName() {
    char path[MAX_PATH] = {};
    if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) return "";
    std::string p = path;
    const size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The quit message was taken: every open session ends, innermost first, with -1; then the
// completions queued meanwhile (sessions asked for while quitting, results already posted).
int endSessionsForQuit() {
    afx::ThreadState& state = afx::State();
    // A completion run below may itself pump and take another quit, which enters this function
    // again. Only the outermost call clears the flag, so quitting stays set until the whole
    // unwinding is done.
    const bool outer = !state.quitting;
    state.quitting = true;
    int ended = 0;
    // One action per step, then the checks start again from the top, because whatever just ran may
    // have opened a session or queued more work. Open sessions go first, then quitEndings, then
    // pending tasks; the loop stops when a step finds none of the three.
    for (int step = 0; step < kMaxQuitEndings; ++step) {
        if (!state.modal.empty()) {
            DialogAccess::Finish(state.modal.back(), -1);
            ++ended;
            continue;
        }
        if (!state.quitEndings.empty()) {
            // Moved out and popped before it runs, since the ending may add to this same deque.
            std::function<void()> ending = std::move(state.quitEndings.front());
            state.quitEndings.pop_front();
            ending();
            continue;
        }
        if (afx::PendingTasks() > 0) {
            afx::RunPendingTasks();
            continue;
        }
        break;
    }
    if (outer) state.quitting = false;
    return ended;
}

} // namespace

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName ? appName : programName()) {
    theApp = this;
}

CWinApp::~CWinApp() {
    // If a newer application has registered itself meanwhile, it stays registered.
    if (theApp == this) theApp = nullptr;
}

CWinApp* AfxGetApp() {
    return theApp;
}

int CWinApp::ExitInstance() {
    return m_nQuitCode;
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    return CWnd::WalkPreTranslateTree(nullptr, msg);
}

int CWinApp::Run() {
    afx::ThreadState& state = afx::State();
    MSG msg{};
    for (;;) {
        // Tested before GetMessageA, which would block on an empty queue. With m_bRunUntilQuit
        // false the loop serves until the last session has ended and its queued completion has
        // run.
        if (!m_bRunUntilQuit && state.modal.empty() && afx::PendingTasks() == 0) break;
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == -1) break;
        if (!got) {
            // Stored before the sessions end, so completions run by the quit already find the exit
            // code in place, and ExitInstance returns it.
            m_nQuitCode = static_cast<int>(msg.wParam);
            endSessionsForQuit();
            break;
        }
        if (!PreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return ExitInstance();
}

int AfxWinMain() {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    afx::State();
    // FALSE from InitInstance does not skip Run: dialogs it opened are still served, and the loop
    // ends with them. TRUE keeps the loop going until a quit message or an error.
    app->m_bRunUntilQuit = app->InitInstance();
    return app->Run();
}

// Blocks for one message and handles it as Run does. FALSE means an error or a quit; on a quit the
// exit code is stored and the session unwinding has run before this returns, so a caller's wait
// loop ends there.
BOOL AfxPumpMessage() {
    MSG msg{};
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == -1) return FALSE;
    if (!got) {
        if (CWinApp* app = AfxGetApp()) app->m_nQuitCode = static_cast<int>(msg.wParam);
        endSessionsForQuit();
        return FALSE;
    }
    const BOOL used = AfxGetApp() ? AfxGetApp()->PreTranslateMessage(&msg) : CWnd::WalkPreTranslateTree(nullptr, &msg);
    if (!used) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return TRUE;
}

int AfxEndModalSessions() {
    return endSessionsForQuit();
}

int AfxModalDepth() {
    return static_cast<int>(afx::State().modal.size());
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
    HWND owner = GetActiveWindow();
    // The main window stands in when the calling thread has no active window; without either, the
    // box has no owner.
    if (!owner && AfxGetApp() && AfxGetApp()->m_pMainWnd) owner = AfxGetApp()->m_pMainWnd->m_hWnd;
    const char* caption = AfxGetApp() ? AfxGetApp()->m_pszAppName.c_str() : "";
    return MessageBoxA(owner, text ? text : "", caption, type);
}

// The application's strings are searched first, then the current module's. An id found in neither
// shows an empty text.
int AfxMessageBox(UINT promptId, UINT type, UINT helpId) {
    const std::string* text = nullptr;
    if (AfxGetApp() && AfxGetApp()->Resources()) text = AfxGetApp()->Resources()->String(promptId);
    if (!text) text = vq::com::CurrentModule().Resources().String(promptId);
    return AfxMessageBox(text ? text->c_str() : "", type, helpId);
}

// ---- Threads --------------------------------------------------------------------------------------

CWinThread::~CWinThread() {
    if (m_hThread) CloseHandle(m_hThread);
    if (m_hStart) CloseHandle(m_hStart);
}

DWORD CWinThread::ResumeThread() {
    if (!m_bSuspended) return 0;
    // Cleared before the event is set: once released, an auto-deleting thread can finish and free
    // this object, so no member is touched afterwards. A second call returns 0 and does nothing.
    m_bSuspended = false;
    SetEvent(m_hStart);
    return 1;
}

DWORD WINAPI CWinThread::Start(LPVOID self) {
    auto* thread = static_cast<CWinThread*>(self);
    WaitForSingleObject(thread->m_hStart, INFINITE);
    // Kept in a local because the object may be deleted before the code is returned.
    const UINT code = thread->m_pfnProc(thread->m_pParam);
    if (thread->m_bAutoDelete) delete thread;
    return code;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES security) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* thread = new CWinThread;
    thread->m_pfnProc = proc;
    thread->m_pParam = param;
    thread->m_bSuspended = (flags & CREATE_SUSPENDED) != 0;
    // The thread starts held, so that its handle and id are in place before it can end.
    thread->m_hStart = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!thread->m_hStart) {
        delete thread;
        return nullptr;
    }
    DWORD id = 0;
    // CREATE_SUSPENDED is not passed on; the m_hStart event does the holding, and m_bSuspended
    // records whether ResumeThread must release it.
    thread->m_hThread = CreateThread(security, stackSize, &CWinThread::Start, thread, 0, &id);
    if (!thread->m_hThread) {
        delete thread;
        return nullptr;
    }
    thread->m_nThreadID = id;
    // Set while the thread is still held, so the proc runs at this priority from its start.
    if (priority != THREAD_PRIORITY_NORMAL) SetThreadPriority(thread->m_hThread, priority);
    // From here an auto-deleting thread may already have freed the object. A caller that wants to
    // use the returned pointer creates the thread suspended and clears m_bAutoDelete before
    // resuming it.
    if (!thread->m_bSuspended) SetEvent(thread->m_hStart);
    return thread;
}
