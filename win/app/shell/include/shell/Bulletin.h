// CBulletin: the cloud service's bulletin after a log-in, a modal skin window on the message box's
// skin with the title 413, the text and one OK button centred. Enter and Escape end it as a plain
// class-library dialog does (OK and Cancel).
#pragma once

#include <string>

#include "shell/SkinWindows.h"

inline constexpr uint32_t kTextBulletinTitle = 413;

class CBulletin : public CSkinDialog {
public:
    explicit CBulletin(CWnd* parent = nullptr);

    // Set by the opener before DoModal.
    std::string m_strMessage;
    const std::string& ShownText() const { return m_strShown; }
    const std::string& Title() const { return m_strTitle; }

protected:
    void OnInitSkinDialog() override;
    void OnSkinWindowInit() override;
    bool OnSkinClick(const std::string& name) override;
    // The class library's own keys: Enter is OK, Escape Cancel.
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    std::string m_strShown;
    std::string m_strTitle;
};
