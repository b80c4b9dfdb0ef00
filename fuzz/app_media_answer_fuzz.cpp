// A camera's media storage listing as the SD-card window reads it: any answer goes through the
// reader into a tree of rows (twice, as a page fetched again) without fault, within the bounds of
// a page, and the tree stays whole: every node has its row, one row per node, levels and paths as
// their parents give them.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string>

#include "skin/PaintManager.h"
#include "video/SDMediaList.h"

namespace {

size_t checkTree(const MediaTreeNode& node) {
    size_t rows = 0;
    for (const auto& c : node.children) {
        if (!c->row || c->parent != &node || c->level != node.level + 1) __builtin_trap();
        if (MediaFileListUI::NodeOf(c->row) != c.get()) __builtin_trap();
        if (c->name.size() > app::kMediaFieldMax && !c->more) __builtin_trap();
        rows += 1 + checkTree(*c);
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        DuiLib::CPaintManagerUI::SetResourcePath(APP_SKIN_SOURCE_DIR);
        return true;
    }();
    (void)ready;
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string answer(reinterpret_cast<const char*>(data), size);
    const app::MediaAnswer read = app::ReadMediaAnswer(answer);
    if (read.entries.size() > app::kMediaEntriesPerPage) __builtin_trap();
    for (const app::MediaEntry& e : read.entries)
        if (e.name.size() > app::kMediaFieldMax) __builtin_trap();

    MediaFileListUI list;
    MediaTreeNode* folder = list.AddNode("", "MotionFiredEvents", "/", app::kMediaFolder, 0, nullptr);
    if (!folder) __builtin_trap();
    const int32_t first = app::FillMediaPage(list, folder, folder->path, -1, answer, locale);
    const int32_t again = app::FillMediaPage(list, folder, folder->path, -1, answer, locale);
    if (first < 0 || first > 21 || again < 0) __builtin_trap();
    // The same page again adds nothing that was taken the first time.
    if (again != 0) __builtin_trap();
    if (checkTree(*list.Root()) != static_cast<size_t>(list.GetRowCount())) __builtin_trap();
    for (const auto& c : folder->children)
        if (!c->more && c->path != folder->path + "/" + c->name) __builtin_trap();
    return 0;
}
