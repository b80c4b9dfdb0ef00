// File and folder choosers over the UI services' chooser.
#include "afx/FileDialog.h"

#include <condition_variable>
#include <mutex>

#include "ThreadState.h"
#include "ui/services/Alerts.h"

namespace {

// The service and its thread id change together under m; the id is 0 exactly when there is no
// service.
struct ChooserHome {
    std::mutex m;
    std::shared_ptr<vq::ui::Alerts> alerts;
    DWORD threadId = 0;
};
ChooserHome& home() {
    static auto* h = new ChooserHome;
    return *h;
}

// Empty parts are kept: "a||b" gives "a", "" and "b", and an empty text gives one empty part.
// AfxParseFileFilter relies on this to see the end of its list.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

} // namespace

// Must run on the thread that is to show the choosers, because the caller's id is the one
// recorded. A null service sets the id to 0, which matches no thread.
void AfxSetChooserService(std::shared_ptr<vq::ui::Alerts> alerts) {
    afx::State(); // the UI thread's queue takes the requests of other threads
    std::lock_guard<std::mutex> lk(home().m);
    home().alerts = std::move(alerts);
    home().threadId = home().alerts ? GetCurrentThreadId() : 0;
}

std::vector<AfxFileFilter> AfxParseFileFilter(const char* filter) {
    std::vector<AfxFileFilter> filters;
    if (!filter) return filters;
    const std::vector<std::string> parts = split(filter, '|');
    // Names and pattern lists come in pairs: "Text|*.txt;*.log|All|*.*||" gives Text with two
    // patterns and All with one, then stops at the empty pair. A last name without patterns is
    // left out.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() || parts[i + 1].empty()) break; // "||" ends the list
        AfxFileFilter f;
        f.name = parts[i];
        for (const std::string& p : split(parts[i + 1], ';'))
            if (!p.empty()) f.patterns.push_back(p);
        filters.push_back(std::move(f));
    }
    return filters;
}

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExt, LPCSTR fileName, DWORD flags, LPCSTR filter,
                         CWnd* parent)
    : m_bOpen(openFileDialog != FALSE), m_strDefaultExt(defaultExt ? defaultExt : ""),
      m_strFileName(fileName ? fileName : ""), m_dwFlags(flags), m_strFilter(filter ? filter : ""),
      m_pParentWnd(parent) {}

CFolderDialog::CFolderDialog(LPCSTR title, LPCSTR initialFolder, CWnd* parent)
    : CFileDialog(TRUE, nullptr, nullptr, 0, nullptr, parent) {
    m_bFolder = true;
    m_strTitle = title ? title : "";
    m_strInitialDir = initialFolder ? initialFolder : "";
}

// On the UI thread the return value is 0 and says nothing about the choice; the result reaches the
// completion, and this object must live until the answer comes. On another thread the call blocks,
// runs the completion itself and returns IDOK or IDCANCEL.
INT_PTR CFileDialog::DoModal(ModalCompletion completion) {
    std::shared_ptr<vq::ui::Alerts> alerts;
    DWORD uiThread = 0;
    {
        // Both values are copied so that the lock is not held while a chooser is open.
        std::lock_guard<std::mutex> lk(home().m);
        alerts = home().alerts;
        uiThread = home().threadId;
    }
    vq::ui::ChooserRequest request;
    request.kind = m_bFolder ? vq::ui::ChooserKind::OpenFolder
                             : (m_bOpen ? vq::ui::ChooserKind::OpenFile : vq::ui::ChooserKind::Save);
    request.title = m_strTitle;
    request.startFolder = m_strInitialDir;
    request.allowMultiple = (m_dwFlags & OFN_ALLOWMULTISELECT) != 0;
    if (!m_bOpen) request.suggestedName = m_strFileName;
    for (const AfxFileFilter& f : AfxParseFileFilter(m_strFilter.c_str()))
        request.filters.push_back(vq::ui::FileFilter{f.name, f.patterns});
    // A reused dialog that is then cancelled must not report the paths of an earlier run.
    m_paths.clear();

    // A matching id implies that a service is set, so alerts needs no null test on this branch.
    if (GetCurrentThreadId() == uiThread) {
        // State plus a completion: the answer lands in this object, then the completion runs.
        alerts->showChooser(request, [this, completion](const vq::ui::ChooserAnswer& answer) {
            // A confirmed answer without paths counts as cancelled, so after IDOK GetPathName has
            // a path to return.
            const bool ok = answer.confirmed && !answer.paths.empty();
            if (ok) m_paths = answer.paths;
            // The completion runs from the thread's queue, after this callback has returned, not
            // inside the chooser's call.
            if (completion) afx::PostTask([completion, ok] { completion(ok ? IDOK : IDCANCEL); });
        });
        return 0;
    }

    // Another thread: the UI thread shows it; this one waits for the answer.
    struct Wait {
        std::mutex m;
        std::condition_variable done;
        bool answered = false;
        vq::ui::ChooserAnswer answer;
    };
    // Shared by the waiter and the callback, so the mutex and the answer live as long as either
    // needs them.
    auto wait = std::make_shared<Wait>();
    auto answer = [wait](const vq::ui::ChooserAnswer& a) {
        std::lock_guard<std::mutex> lk(wait->m);
        wait->answer = a;
        wait->answered = true;
        wait->done.notify_all();
    };
    // With no service, or when the UI thread's queue refuses the task, no answer can come; the
    // wait is skipped and the result stays IDCANCEL.
    const bool asked =
        alerts && afx::PostTaskTo(uiThread, [alerts, request, answer] { alerts->showChooser(request, answer); });
    INT_PTR result = IDCANCEL;
    if (asked) {
        std::unique_lock<std::mutex> lk(wait->m);
        // The flag covers spurious wake-ups and an answer that arrived before the wait began.
        wait->done.wait(lk, [&] { return wait->answered; });
        if (wait->answer.confirmed && !wait->answer.paths.empty()) {
            m_paths = wait->answer.paths;
            result = IDOK;
        }
    }
    if (completion) completion(result);
    return result;
}

std::string CFileDialog::GetPathName() const {
    return m_paths.empty() ? std::string() : m_paths.front();
}

std::string CFileDialog::GetFileName() const {
    const std::string path = GetPathName();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Searching the name, not the path, keeps a dot in a folder from counting: "/a.b/notes" gives an
// empty string, "/x/log.tar.gz" gives "gz".
std::string CFileDialog::GetFileExt() const {
    const std::string name = GetFileName();
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}
