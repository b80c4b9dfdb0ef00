// The application framework: one CWinApp per program, whose InitInstance prepares the process and
// opens the first window. A dialog-based program opens its first dialog with DoModal and returns
// FALSE: Run then serves the UI thread's queue while that dialog, or any opened from it, is open
// (sessions are state, not nested loops, so a chain of them adds no stack depth) and ends when the
// last completion has run or at the quit message, which first ends every open session, innermost
// first, with -1. ExitInstance runs last, whatever happened before.
//
// Every message Run takes from the queue goes to PreTranslateMessage first: the objects of its
// window and of each parent above it, then the application.
#pragma once

#include <functional>
#include <string>

#include "afx/AfxDefs.h"
#include "com/Resources.h"

class CWinApp {
public:
    // appName: the caption of AfxMessageBox (the program's name when NULL). The one application of
    // the program; AfxGetApp answers it from construction to destruction.
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // TRUE: Run serves the queue until the quit message; FALSE: while dialogs it opened are open.
    virtual BOOL InitInstance() { return FALSE; }
    // The program's exit code: the quit message's code, else 0.
    virtual int ExitInstance();
    // Serves the calling thread's queue as InitInstance asked, then runs ExitInstance; its result.
    virtual int Run();
    // The window chain of msg's window, as CWnd::WalkPreTranslateTree.
    virtual BOOL PreTranslateMessage(MSG* msg);

    // Dialog templates of the program (CDialog looks here before the current module's).
    void SetResources(const vq::com::ResourceTable& (*resources)()) { m_pfnResources = resources; }
    const vq::com::ResourceTable* Resources() const { return m_pfnResources ? &m_pfnResources() : nullptr; }

    std::string m_pszAppName;
    CWnd* m_pMainWnd = nullptr;
    // The quit message's wParam once Run has taken it.
    int m_nQuitCode = 0;

private:
    friend int AfxWinMain();
    BOOL m_bRunUntilQuit = FALSE;
    const vq::com::ResourceTable& (*m_pfnResources)() = nullptr;
};

CWinApp* AfxGetApp();

// The program's main: InitInstance, then Run (which ends with ExitInstance). -1 without an application.
int AfxWinMain();

// One message of the calling thread's queue (waiting for it), pre-translated and dispatched; FALSE
// when it was the quit message, which then ends every open modal session as Run does.
BOOL AfxPumpMessage();

// Ends every modal session of the calling thread, innermost first, with -1 (as the quit message
// does), and runs the completions queued; the number of sessions ended.
int AfxEndModalSessions();

// Open modal sessions of the calling thread.
int AfxModalDepth();

// MessageBoxA owned by the active window of the thread, captioned with the application's name.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
// The text of a string id from the application's, else the current module's, string table.
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = UINT(-1));

// ---- Threads ------------------------------------------------------------------------------------
typedef UINT (*AFX_THREADPROC)(LPVOID param);

class CWinThread {
public:
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    // TRUE (the default): the object deletes itself, and closes its handle, when the thread ends;
    // clear it before the thread can end (start suspended) to keep the object.
    BOOL m_bAutoDelete = TRUE;

    // Starts a thread made suspended; its previous suspend count (1), 0 when it was running.
    DWORD ResumeThread();
    virtual ~CWinThread();

private:
    friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD, LPSECURITY_ATTRIBUTES);
    CWinThread() = default;
    static DWORD WINAPI Start(LPVOID self);
    AFX_THREADPROC m_pfnProc = nullptr;
    LPVOID m_pParam = nullptr;
    HANDLE m_hStart = nullptr; // set when the thread may run
    bool m_bSuspended = false;
};

// A worker thread running proc(param); CREATE_SUSPENDED in flags holds it until ResumeThread.
// NULL when it could not be started.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                           DWORD flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
