/*
 * Checks a folder of skin files by loading each one and collecting every problem as a line of text
 * instead of stopping at the first. Each .xml file is parsed, built into controls with its own
 * manager, and then searched for the control names expected of it. Expected files that never
 * turned up are added at the end, so an empty result means no problem was found.
 */
#include "skin/SkinCheck.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace DuiLib {

std::vector<std::string> CheckSkinFolder(const std::string& folder,
                                         const std::map<std::string, std::vector<std::string>>& namesByFile,
                                         IDialogBuilderCallback* callback) {
    std::vector<std::string> problems;
    std::set<std::string> seen;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
        const std::string file = entry.path().filename().string();
        // Recorded before parsing, so a broken file is reported for its fault and not also as
        // missing.
        seen.insert(file);
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        SkinMarkup markup;
        SkinFault fault;
        if (!ReadSkin(bytes.str(), file, markup, fault)) {
            problems.push_back(fault.text());
            continue;
        }
        // Built with a manager of its own, so Window attributes are checked too.
        CDialogBuilder builder;
        CPaintManagerUI pm;
        std::string markupText = bytes.str();
        CControlUI* root = builder.Create(markupText, "", callback, &pm);
        if (!root) {
            SkinFault f = builder.GetLastFault();
            // Create gets only the markup text, so the file name is filled in here for the
            // message.
            f.file = file;
            problems.push_back(f.text());
            continue;
        }
        pm.AttachDialog(root);
        auto wanted = namesByFile.find(file);
        if (wanted != namesByFile.end())
            for (const std::string& name : wanted->second)
                if (!pm.FindControl(name)) problems.push_back(file + ": no control named \"" + name + "\"");
    }
    // A folder that can't be opened skips the loop and is reported here.
    if (ec) problems.push_back(folder + ": " + ec.message());
    for (const auto& [file, names] : namesByFile)
        if (!seen.count(file)) problems.push_back(file + ": missing from " + folder);
    return problems;
}

} // namespace DuiLib
