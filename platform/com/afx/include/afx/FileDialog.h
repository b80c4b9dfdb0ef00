// The open and save file dialogs and the folder browser, over the chooser service of the UI
// services. The service lives on the UI thread that installed it. There, DoModal is state plus a
// completion (IDOK or IDCANCEL, from the queue); on any other thread it asks the UI thread and
// waits for the answer, returning it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "afx/Dialog.h"

namespace vq::ui {
class Alerts;
}

// The service the dialogs use, owned by the calling thread from now on (NULL removes it). The
// dialogs without one answer IDCANCEL.
void AfxSetChooserService(std::shared_ptr<vq::ui::Alerts> alerts);

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_ALLOWMULTISELECT 0x00000200u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u

class CFileDialog {
public:
    // filter: "Name|*.a;*.b|Other|*.*||" (pairs of a name and its patterns).
    explicit CFileDialog(BOOL openFileDialog, LPCSTR defaultExt = nullptr, LPCSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                         CWnd* parent = nullptr);
    virtual ~CFileDialog() = default;

    // On the UI thread: 0, and completion runs later (the object must live until then). Elsewhere:
    // IDOK or IDCANCEL once answered (completion, if given, runs first on this thread).
    INT_PTR DoModal(ModalCompletion completion = {});

    // The chosen path (the first when several were allowed), its last part, its extension.
    std::string GetPathName() const;
    std::string GetFileName() const;
    std::string GetFileExt() const;
    const std::vector<std::string>& GetPaths() const { return m_paths; }

    std::string m_strTitle;
    std::string m_strInitialDir;

protected:
    bool m_bOpen;
    std::string m_strDefaultExt;
    std::string m_strFileName;
    DWORD m_dwFlags;
    std::string m_strFilter;
    CWnd* m_pParentWnd;
    bool m_bFolder = false;
    std::vector<std::string> m_paths;
};

// The folder browser: DoModal as above; GetPathName is the folder chosen.
class CFolderDialog : public CFileDialog {
public:
    explicit CFolderDialog(LPCSTR title = nullptr, LPCSTR initialFolder = nullptr, CWnd* parent = nullptr);
};

// The filter text as the service's filters; pairs missing their patterns are dropped.
struct AfxFileFilter {
    std::string name;
    std::vector<std::string> patterns;
};
std::vector<AfxFileFilter> AfxParseFileFilter(const char* filter);
