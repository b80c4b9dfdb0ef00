// What the framework tests share: the test program's dialog templates, an application object that
// serves them, a bounded pump of the calling thread's queue, and a guard that ends a run gone wrong.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "afx/WinApp.h"

namespace afxtest {

// Template ids.
constexpr UINT kPlainDialog = 100; // no controls
constexpr UINT kFormDialog = 101;  // edits 1001 and 1002, OK and Cancel
constexpr UINT kHostDialog = 102;  // places for controls 517 and 632, and an edit 1001
constexpr UINT kPageFirst = 200;   // three property pages: 200, 201, 202
constexpr UINT kChildPage = 210;   // a child-style page 210 taller than the others
constexpr UINT kMissingDialog = 999;

constexpr int kEditFirst = 1001;
constexpr int kEditSecond = 1002;
constexpr UINT kHostedVideo = 517;
constexpr UINT kHostedPlayback = 632;

const vq::com::ResourceTable& Templates();

// An application whose InitInstance runs the given steps (they open its first dialogs); ExitInstance
// is recorded.
class TestApp : public CWinApp {
public:
    explicit TestApp(std::function<void()> init = {});
    BOOL InitInstance() override;
    int ExitInstance() override;
    std::function<void()> init;
    int exits = 0;
};

// Runs every message waiting now (pre-translated as the application does), and the ones they post,
// at most count; how many ran.
int Drain(int count = 500);
// Drains until done() holds, waiting for input between rounds; FALSE after timeoutMs.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);

// While it lives, a quit message is posted when the calling thread's queue has run for limitMs:
// a run that would never end ends (the test then fails on what it expected).
class RunGuard {
public:
    explicit RunGuard(UINT limitMs = 10000);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    static bool Fired();

private:
    UINT_PTR timer_;
};

} // namespace afxtest
