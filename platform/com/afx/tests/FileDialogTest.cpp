// The file choosers from a worker thread (the UI thread shows the chooser, the worker waits and posts
// the path), on the UI thread as state plus a completion; worker threads; the message box.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "AfxRig.h"
#include "afx/Dialog.h"
#include "afx/FileDialog.h"
#include "ui/services/Alerts.h"

namespace afxtest {
namespace {

// Its lParam carries a heap-allocated std::string that passes to the receiver.
constexpr UINT kPathChosen = WM_USER + 9;

// The firmware page's pattern: its button starts a worker that asks for the file, and the worker
// posts the path back; the dialog owns the text it receives.
class UploadDialog : public CDialog {
public:
    UploadDialog() : CDialog(kPlainDialog) {}
    std::vector<std::string> received;

    // Runs on the worker thread. The dialog passed as param has to outlive the thread. Exit code 0
    // means a path was posted, 1 that the chooser did not end with IDOK.
    static UINT Ask(LPVOID param) {
        auto* self = static_cast<UploadDialog*>(param);
        CFileDialog chooser(TRUE, "bin", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                            "Firmware (*.bin)|*.bin|All Files (*.*)|*.*||");
        chooser.m_strTitle = "Firmware";
        // Without a completion, DoModal blocks this worker until the UI thread has shown the
        // chooser and has the answer.
        if (chooser.DoModal() != IDOK) return 1;
        ::PostMessageA(self->window, kPathChosen, 0, reinterpret_cast<LPARAM>(new std::string(chooser.GetPathName())));
        return 0;
    }
    // The handle the worker posts to, filled in by OnInitDialog, so the dialog must be created
    // before the worker starts.
    HWND window = nullptr;

protected:
    BOOL OnInitDialog() override {
        window = m_hWnd;
        return TRUE;
    }
    LRESULT OnPathChosen(WPARAM, LPARAM lParam) {
        // Takes over the string allocated in Ask and frees it when the handler returns.
        std::unique_ptr<std::string> path(reinterpret_cast<std::string*>(lParam));
        received.push_back(*path);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(UploadDialog, CDialog)
ON_MESSAGE(kPathChosen, OnPathChosen)
END_MESSAGE_MAP()

class Choosers : public ::testing::Test {
protected:
    void SetUp() override {
        // A request with no scripted answer is recorded in unscripted, which TearDown expects to
        // be empty.
        alerts = std::make_shared<vq::ui::ScriptedAlerts>(
            [this](const std::string& what) { unscripted.push_back(what); }, "/home/tester");
        AfxSetChooserService(alerts);
    }
    void TearDown() override {
        // Detached first, so the service does not stay installed for later tests. The two checks
        // then cover both directions: nothing was asked beyond the script, and no scripted answer
        // was left over.
        AfxSetChooserService(nullptr);
        EXPECT_TRUE(unscripted.empty());
        EXPECT_EQ(alerts->unusedAnswers(), 0u);
    }
    // Runs the worker to its end while this thread serves the chooser; the worker's exit code.
    DWORD runWorker(UploadDialog& d) {
        // Created suspended so that m_bAutoDelete can be cleared before the proc runs; otherwise
        // Start could delete the object while its handle is still being waited on.
        CWinThread* worker = AfxBeginThread(&UploadDialog::Ask, &d, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        EXPECT_NE(worker, nullptr);
        if (!worker) return 99;
        worker->m_bAutoDelete = FALSE;
        EXPECT_EQ(worker->ResumeThread(), 1u);
        // Polls with a zero timeout between pump rounds. A plain infinite wait would deadlock,
        // since the worker is itself waiting for this thread to show the chooser.
        EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(worker->m_hThread, 0) == WAIT_OBJECT_0; }));
        // PumpUntil returns as soon as the thread has ended, without another round, so a path
        // posted just before the end may still be in the queue.
        Drain();
        // Ask returns only 0 or 1, so 99 shows that no exit code was read.
        DWORD code = 99;
        GetExitCodeThread(worker->m_hThread, &code);
        // With auto-delete off, the object belongs to this function; its destructor closes both
        // handles.
        delete worker;
        return code;
    }
    std::vector<std::string> unscripted;
    std::shared_ptr<vq::ui::ScriptedAlerts> alerts;
};

TEST_F(Choosers, FromAWorkerTheChosenPathArrivesAndACancelPostsNothing) {
    TestApp app;
    UploadDialog d;
    ASSERT_TRUE(d.Create(kPlainDialog));
    alerts->answerChooser({"/home/tester/fw/ipcam-2.4.1.bin"});
    EXPECT_EQ(runWorker(d), 0u);
    EXPECT_EQ(d.received, std::vector<std::string>{"/home/tester/fw/ipcam-2.4.1.bin"});
    ASSERT_EQ(alerts->choosersShown.size(), 1u);
    const vq::ui::ChooserRequest& shown = alerts->choosersShown[0];
    EXPECT_EQ(shown.kind, vq::ui::ChooserKind::OpenFile);
    EXPECT_EQ(shown.title, "Firmware");
    // The text holds two name and pattern pairs, and the closing double bar adds no third entry.
    ASSERT_EQ(shown.filters.size(), 2u);
    EXPECT_EQ(shown.filters[0].name, "Firmware (*.bin)");
    EXPECT_EQ(shown.filters[0].patterns, std::vector<std::string>{"*.bin"});

    alerts->cancelChooser();
    // The cancelled chooser makes Ask return 1 before it posts, so received still holds just the
    // path from the first run.
    EXPECT_EQ(runWorker(d), 1u);
    EXPECT_EQ(d.received.size(), 1u);
}

TEST_F(Choosers, OnTheUiThreadTheAnswerComesAsACompletion) {
    TestApp app;
    // Answers are used in the order scripted: the folder dialog gets the path, the save dialog the
    // cancel.
    alerts->answerChooser({"/home/tester/Pictures"}).cancelChooser();
    CFolderDialog folder("Record folder", "/home/tester");
    std::vector<INT_PTR> results;
    // 0 says only that the session began; the result reaches the completion when Drain runs the
    // queue, which is why results is still empty on the next line.
    EXPECT_EQ(folder.DoModal([&](INT_PTR r) { results.push_back(r); }), 0);
    EXPECT_TRUE(results.empty());
    Drain();
    EXPECT_EQ(results, std::vector<INT_PTR>{IDOK});
    EXPECT_EQ(folder.GetPathName(), "/home/tester/Pictures");
    EXPECT_EQ(alerts->choosersShown.at(0).kind, vq::ui::ChooserKind::OpenFolder);

    CFileDialog save(FALSE, "jpg", "snap.jpg");
    EXPECT_EQ(save.DoModal([&](INT_PTR r) { results.push_back(r); }), 0);
    Drain();
    EXPECT_EQ(results, (std::vector<INT_PTR>{IDOK, IDCANCEL}));
    // The suggested name does not turn into a path when the chooser is cancelled.
    EXPECT_EQ(save.GetPathName(), "");
    EXPECT_EQ(alerts->choosersShown.at(1).suggestedName, "snap.jpg");
}

// Bars separate names from pattern lists and semicolons separate patterns. "Only|*.avi" shows that
// the closing bars are optional, "Dangling|" that a name without patterns is dropped; empty and
// null texts give no filters.
TEST(FileFilter, TheFilterTextBecomesNamedPatternLists) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::vector<std::string>>> expected;
    } cases[] = {
        {"Pictures|*.jpg;*.bmp|All|*.*||", {{"Pictures", {"*.jpg", "*.bmp"}}, {"All", {"*.*"}}}},
        {"Only|*.avi", {{"Only", {"*.avi"}}}},
        {"Dangling|", {}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::vector<std::string>>> got;
        for (const AfxFileFilter& f : AfxParseFileFilter(c.text))
            got.emplace_back(f.name, f.patterns);
        EXPECT_EQ(got, c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(Threads, AnAutoDeletingThreadRunsItsProcAndGoes) {
    std::atomic<int> ran{0};
    CWinThread* t = AfxBeginThread(
        [](LPVOID p) -> UINT {
            ++*static_cast<std::atomic<int>*>(p);
            return 0;
        },
        &ran);
    // The pointer is only compared with null, because the thread deletes its own object and may
    // already have done so.
    ASSERT_NE(t, nullptr);
    // The thread writes to ran, a local of this test, so the test waits for the increment before
    // going on.
    EXPECT_TRUE(PumpUntil([&] { return ran.load() == 1; }));
    EXPECT_EQ(AfxBeginThread(nullptr, nullptr), nullptr);
}

// Holds copies of the strings, since they are checked after the message box calls have returned.
struct BoxSeen {
    HWND owner;
    std::string text, caption;
    UINT type;
};
// At namespace scope because the service's callback is a lambda without captures and could not
// reach a local.
std::vector<BoxSeen> boxes;

TEST(MessageBoxes, AfxMessageBoxIsOwnedByTheActiveWindowAndCaptionedWithTheApplication) {
    TestApp app;
    W32AlertService service{[](void*, HWND owner, const char* text, const char* caption, UINT type) {
                                boxes.push_back({owner, text, caption, type});
                                return IDNO;
                            },
                            nullptr};
    W32SetAlertService(&service);
    CDialog d(kPlainDialog);
    ASSERT_TRUE(d.Create(kPlainDialog));
    // Showing and activating the dialog makes GetActiveWindow return it, which is where
    // AfxMessageBox looks for an owner first.
    d.ShowWindow(SW_SHOW);
    d.SetActiveWindow();
    EXPECT_EQ(AfxMessageBox("Delete?", MB_YESNO | MB_ICONQUESTION), IDNO);
    // An unsigned argument selects the overload taking a string id; TestApp's table maps 7 to
    // "text seven".
    EXPECT_EQ(AfxMessageBox(7u), IDNO);
    // The service is a local registered by address, so it is removed before the test's scope ends.
    W32SetAlertService(nullptr);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, d.m_hWnd);
    EXPECT_EQ(boxes[0].text, "Delete?");
    EXPECT_EQ(boxes[0].caption, "afx test");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[1].text, "text seven");
}

} // namespace
} // namespace afxtest
