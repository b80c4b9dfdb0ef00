// The live video window's warning pop-up: a small skin dialog owned by the window, created hidden,
// that the window places over its right panel and shows or hides. Its close button only hides it.
#pragma once

#include <string>

#include "shell/SkinWindows.h"

namespace app {

// Where a pop-up of size pop goes over the anchor control (client coordinates): centred on it
// horizontally (the half of an odd difference truncated toward zero), its bottom on the anchor's
// top edge.
POINT WarningPopOrigin(const RECT& anchor, SIZE pop);

} // namespace app

// The pop-up's skin window: double clicks reach it; the caption drags it except over buttons,
// options and edit fields.
class CWarningPopUIWnd : public CSkinWnd {
public:
    CWarningPopUIWnd(CSkinDialog* owner, const SkinDialogSpec& spec) : CSkinWnd(owner, spec) {}

protected:
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
};

class CWarningPop : public CSkinDialog {
public:
    // message: the text for EditMsg; empty keeps the skin's own.
    explicit CWarningPop(CWnd* parent, std::string message = "");
    // Deleted by itself after its window; directly only when its window was never made.
    ~CWarningPop() override;

    const std::string& Message() const { return m_strMessage; }
    // The client rectangle as the pop-up was initialised (its size is kept when it is placed).
    const RECT& ClientRect() const { return m_rcClient; }
    SIZE Size() const { return {m_rcClient.right - m_rcClient.left, m_rcClient.bottom - m_rcClient.top}; }

    // Pop-ups alive (a test sees each go with its window).
    static int Alive();

protected:
    CSkinWnd* CreateSkinWindow() override;
    void OnInitSkinDialog() override;
    bool OnSkinClick(const std::string& name) override;
    void OnOK() override;
    void OnCancel() override;
    void PostNcDestroy() override;

private:
    std::string m_strMessage;
    RECT m_rcClient{};
};
