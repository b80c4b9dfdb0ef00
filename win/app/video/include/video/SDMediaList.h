// The recordings tree of the SD-card media window: the camera's answer to a media storage listing
// read within its bounds, the labels of day folders and files in the user's locale, the tree of
// nodes each owning one list row, and the list that shows it with its smooth wheel scrolling.
#pragma once

#include <locale.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "skin/UIlib.h"

namespace app {

// ---- The camera's answer ------------------------------------------------------------------------------
inline constexpr size_t kMediaLineMax = 255, kMediaFieldMax = 127;
inline constexpr size_t kMediaEntriesPerPage = 20;

struct MediaEntry {
    int32_t type = 0; // 1: a folder
    std::string name;
};
struct MediaAnswer {
    uint32_t flags = 0; // bit 0: the listing is complete
    std::vector<MediaEntry> entries;
    bool complete() const { return (flags & 1u) != 0; }
};
// Reads the answer line by line at CR LF: code, flags and encryption flag, then one "type&name"
// entry per further non-empty line (a line cut at 255 characters, type and name at 127 each; a line
// without "&" is all type), at most 20 entries.
MediaAnswer ReadMediaAnswer(const std::string& answer);

// ---- Labels ---------------------------------------------------------------------------------------------
// The user's locale for labels (newlocale over the environment; the process's locale is never
// changed); freed at exit.
locale_t UserLabelLocale();
// A folder's name "%d-%d-%d" as a date in the locale's short date format; a file's name
// "%dH.%dM.%dS.avi" as a time in its time format (the "%02d:%02d:%02d" text when the locale
// cannot format it, at most 50 characters). Empty for a name off the pattern.
std::string MediaEntryLabel(int32_t type, const std::string& name, locale_t locale);

// ---- The tree ----------------------------------------------------------------------------------------------
inline constexpr int32_t kMediaFolder = 1;
inline constexpr int kMediaRowHeight = 30;

// Wheel scrolling: a push with speed that fades over its steps.
struct SmoothWheel {
    int32_t speed = 0, steps = 0, total = 0;
    // A wheel notch (up: towards the top).
    void Push(bool up);
    // One tick: the amount to scroll up by (negative: down), 0 when the scroll has ended.
    int32_t Tick();
    void Stop() { speed = steps = total = 0; }
    int32_t Current() const; // speed x (steps / total)^2, truncated
};
inline constexpr UINT kWheelTimer = 10, kWheelTimerMs = 50;

} // namespace app

class MediaFileListUI;

// One node of the recordings tree; it owns its children and its row.
struct MediaTreeNode {
    std::vector<std::unique_ptr<MediaTreeNode>> children;
    MediaTreeNode* parent = nullptr;
    int32_t level = -1;
    int32_t index = 0;
    bool expanded = false;
    bool more = false; // a paging row
    std::string label, name, directory, path;
    int32_t kind = 0;
    DuiLib::CListContainerElementUI* row = nullptr;
};

// The refresh mark of a folder row: a press marks its row and goes on to the row.
class CMediaRefreshUI : public DuiLib::CButtonUI {
public:
    void DoEvent(DuiLib::TEventUI& event) override;
};

// The tree list: rows of sdmedia_list_item.xml under an invisible root.
class MediaFileListUI : public DuiLib::CListUI, public DuiLib::IDialogBuilderCallback {
public:
    MediaFileListUI();
    ~MediaFileListUI() override;
    std::string GetClass() const override { return "MediaFileListUI"; }

    // A node with its row; null when the row could not be made or taken (nothing is kept then).
    MediaTreeNode* AddNode(const std::string& label, const std::string& name, const std::string& directory,
                           int32_t kind, int32_t index, MediaTreeNode* parent);
    // The paging row of an incomplete page: name "More", kind 0, no label, path the directory.
    MediaTreeNode* AddMoreNode(const std::string& directory, int32_t index, MediaTreeNode* parent);
    void ExpandNode(MediaTreeNode* node, bool expanded);
    void RemoveChildren(MediaTreeNode* node);
    void RemoveNode(MediaTreeNode* node);
    MediaTreeNode* Root() const { return m_pRoot.get(); }
    static MediaTreeNode* NodeOf(DuiLib::CControlUI* row);

    // Plain label rows only; tree rows go in through AddNode.
    bool Add(DuiLib::CControlUI* control) override;
    bool AddAt(DuiLib::CControlUI* control, int index);
    // A tree row goes with its node and subtree.
    bool Remove(DuiLib::CControlUI* control) override;
    bool RemoveAt(int index);
    void RemoveAll() override;
    void SetVisible(bool visible) override;

    // Rows take their own heights; hidden rows take no room.
    void SetPos(RECT rc) override;
    DuiLib::CControlUI* FindControlAt(POINT pt) override;
    void DoPaint(const RECT& visible) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    int ScrollRange() const;
    void ScrollTo(int pos);

    const app::SmoothWheel& Wheel() const { return m_wheel; }
    // The row skin's custom controls.
    DuiLib::CControlUI* CreateControl(const std::string& cls) override;

private:
    bool insertRow(DuiLib::CControlUI* row, int at);
    void dropRow(DuiLib::CControlUI* row);
    void removeSubtree(MediaTreeNode* node);
    void setIcon(MediaTreeNode* node);
    void showDescendants(MediaTreeNode* node);
    int rowsHeight() const;
    void stopWheel();

    std::unique_ptr<MediaTreeNode> m_pRoot;
    DuiLib::CDialogBuilder m_rowBuilder;
    bool m_bRowSkinRead = false;
    app::SmoothWheel m_wheel;
};

namespace app {
// Reads one page of a camera directory's answer into the tree below parent (the list's root when
// null): entries already there by name are skipped, folders below a level-3 parent dropped, each
// labelled in locale with index first index + its place; a "More" row follows an incomplete page.
// The rows added.
int32_t FillMediaPage(MediaFileListUI& list, MediaTreeNode* parent, const std::string& directory, int32_t firstIndex,
                      const std::string& answer, locale_t locale);
} // namespace app
