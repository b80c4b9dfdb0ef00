// CAuthVideoEncrypt: the prompt for an encrypted stream's key. The window playing the stream (the
// live video window, the SD-card player) opens it modeless; the property window runs it modally.
// The prompt checks the key and hands it to its parent with WM_VIDEO_KEY_ENTERED: the key as the
// message's owned text (OwnedTexts, whole, up to 64 characters) with lParam 1, or (0, 0) when the
// prompt was cancelled or closed. It never talks to the camera and never logs the key.
#pragma once

#include <cstdint>
#include <string>

#include "lists/AccountDialogs.h"

// What an opener of the modeless prompt offers: its open flag. The prompt reaches it through the
// opener's window handle, so a prompt outliving its opener touches nothing.
class VideoKeyPromptOpener {
public:
    virtual ~VideoKeyPromptOpener() = default;
    virtual void SetVideoKeyPromptOpen(bool open) = 0;
};

inline constexpr uint32_t kTextWrongVideoKey = 704;

class CAuthVideoEncrypt : public CAccountDialog {
public:
    explicit CAuthVideoEncrypt(CWnd* parent);
    ~CAuthVideoEncrypt() override;

    // Set by the opener before Create.
    std::string m_strLabel1;  // the opener's label of the camera
    std::string m_strLabel2;  // the camera's serial number
    std::string m_strMessage; // the hint above the field (704 after a wrong key)

    std::string m_strKey; // read on OK
    const std::string& TitleSuffix() const { return m_strTitleSuffix; }

    // The suffix of the titles: "label1(label2)", or the one that is not empty; both trimmed.
    static std::string MakeTitleSuffix(const std::string& label1, const std::string& label2);

    // Prompts alive (a test sees each go after its window).
    static int Alive();

protected:
    void OnInitSkinDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    // (0, 0) to the parent once; then the modal end, or the opener's flag cleared and the window gone.
    void cancel();
    void clearOpenerFlag();

    HWND m_hParent = nullptr;
    std::string m_strTitleSuffix;
    bool m_bAnswered = false;
};

// The modeless prompt over opener (its open flag set when the opener offers one) and shown; null
// when it could not be made.
CAuthVideoEncrypt* OpenVideoKeyPrompt(CWnd& opener, const std::string& label1, const std::string& label2,
                                      const std::string& message);
