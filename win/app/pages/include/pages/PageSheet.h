// What a page needs of its property sheet: its buttons off and on around an exchange with the
// camera, and the Apply button brought up to date after an edit. The sheet implements it; the
// recording double stands in for it until the sheet binds it.
#pragma once

#include <string>
#include <vector>

namespace pages {

class PageSheet {
public:
    virtual ~PageSheet() = default;
    virtual void DisableButtons() = 0;
    virtual void EnableButtons() = 0;
    virtual void UpdateApplyButton() = 0;
};

// Records the calls in order ("DisableButtons", "EnableButtons", "UpdateApplyButton") and keeps
// whether the buttons are on.
class RecordingSheet : public PageSheet {
public:
    std::vector<std::string> calls;
    bool buttonsOn = true;
    void DisableButtons() override {
        calls.emplace_back("DisableButtons");
        buttonsOn = false;
    }
    void EnableButtons() override {
        calls.emplace_back("EnableButtons");
        buttonsOn = true;
    }
    void UpdateApplyButton() override { calls.emplace_back("UpdateApplyButton"); }
};

} // namespace pages
