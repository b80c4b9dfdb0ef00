// A box owner for the message box and message tests: a skin dialog of the table that records what
// its boxes ask of it and the messages it receives.
#pragma once

#include <string>
#include <vector>

#include "SkinTestRig.h"
#include "lists/MessageHint.h"

namespace boxtest {

// Boxes call the overrides below and each call leaves a word in heard, so a test can compare the
// whole sequence. Messages that reach the window are kept apart in messages.
class Owner : public CSkinDialog, public MessageBoxOwner {
public:
    explicit Owner(const SkinDialogSpec& spec) : CSkinDialog(spec) { m_bModeless = true; }
    ~Owner() override {
        // The registration is keyed by the window handle, so it is removed while the handle is
        // still known.
        if (m_hWnd) UnregisterBoxOwner(m_hWnd);
    }
    bool Open() {
        if (!Create(Spec().templateId, nullptr)) return false;
        ShowWindow(SW_SHOW);
        // Registered only after Create, which supplies the handle.
        RegisterBoxOwner(m_hWnd, this);
        return true;
    }

    int32_t count = 0;
    std::vector<std::string> heard;
    std::vector<UINT> messages;
    // Stays -1 until an action runs, which tells "no action" from an action run with a count of 0.
    int32_t countAtAction = -1;

    void RaiseBoxCount() override {
        ++count;
        heard.push_back("raise");
    }
    int32_t LowerBoxCount() override {
        // The count stops at 0, so an unmatched lower is still recorded but does not make it
        // negative.
        if (count > 0) --count;
        heard.push_back("lower");
        return count;
    }
    void EnableOwner(bool enable) override {
        EnableWindow(enable);
        heard.push_back(enable ? "enable" : "disable");
    }
    void BringOwnerToTop() override { heard.push_back("top"); }
    void BringParentsToTop(int generations) override { heard.push_back("parents " + std::to_string(generations)); }
    void RunBoxAction(int32_t action, bool yes) override {
        // Captures the count at the moment of the action, so a test can see whether the box
        // lowered it before or after.
        countAtAction = count;
        heard.push_back((yes ? "yes " : "no ") + std::to_string(action));
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Messages from WM_USER up are recorded and still handled by the base class. WM_CLOSE
        // stops here, so the owner survives being told to close.
        if (message >= WM_USER || message == WM_CLOSE) {
            messages.push_back(message);
            if (message == WM_CLOSE) return 0; // recorded, not acted on
        }
        return CSkinDialog::WindowProc(message, wParam, lParam);
    }
};

class BoxTest : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {414u, 415u})
            strings->table.byId[id] = "text " + std::to_string(id);
        strings->table.byId[kTextYes] = "Yes";
        strings->table.byId[kTextNo] = "No";
        strings->table.byId[kTextOK] = "OK";
        strings->table.byId[kTextCancel] = "Cancel";
        SetResourceStrings(strings);
    }
    void TearDown() override {
        // The base class tears down first; boxes still alive after that count as leaked.
        SkinTest::TearDown();
        EXPECT_EQ(CMessageHint::Alive(), 0);
    }
    // Opens a box as an owner does: counted owners raise their own count once it is shown.
    CMessageHint* Open(Owner* owner, int32_t kind, int32_t action = 0, UINT style = 0, bool counted = false) {
        // The members are filled in before Create, so they are in place when the window is made.
        auto* box = new CMessageHint(owner);
        box->m_nOwnerKind = kind;
        box->m_nAction = action;
        box->m_nCounted = counted ? 1 : 0;
        if (!box->Create(266, owner)) {
            ADD_FAILURE() << "box not created";
            return nullptr;
        }
        box->ShowMessage(nullptr, "the text", "the caption", style);
        // Raised after the box is shown and before the pump, so messages handled there already
        // find the owner counted and disabled.
        if (counted && owner) {
            owner->RaiseBoxCount();
            owner->EnableOwner(false);
        }
        skinapp::Pump();
        return box;
    }
    static void Close(CMessageHint* box) {
        ::PostMessageA(box->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
    }
};

} // namespace boxtest
