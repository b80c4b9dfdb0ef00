// What the program settings window tests share: the shipped skin archive, texts "t<id>", a
// registry and per-user folders of the test's own, the chooser double, and the window's boxes
// found among the thread's windows.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SkinTestRig.h"
#include "afx/FileDialog.h"
#include "com/Registry.h"
#include "lists/MessageHint.h"
#include "shell/RememberedLogin.h"
#include "testsupport/TempDir.h"
#include "video/ProgramSetting.h"

namespace settingstest {

// Gives window tests an isolated environment: SetUp installs predictable texts, points the
// per-user folders and the registry tree into a temporary directory and installs a file chooser
// double, and TearDown takes these back. Message boxes are found by listing the thread's windows;
// TakeBoxes and BoxTexts read them and then close them, so a second call reports only boxes opened
// since. The static registry helpers share one key under HKEY_CURRENT_USER. Click and ShowPage go
// through Notify, while Tick changes the option itself; each pumps messages, so posted work is
// done on return.
inline std::string T(uint32_t id) {
    return std::string("t").append(std::to_string(id));
}

inline std::vector<CMessageHint*> Boxes() {
    std::vector<CMessageHint*> found;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            // FromHandlePermanent gives only windows that already have a CWnd object, so other
            // windows come back null and the cast drops them.
            if (auto* w = dynamic_cast<CMessageHint*>(CWnd::FromHandlePermanent(hwnd)))
                if (::IsWindowVisible(hwnd)) reinterpret_cast<std::vector<CMessageHint*>*>(out)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

struct BoxSeen {
    std::string text, caption;
    UINT style = 0;
    bool operator==(const BoxSeen& o) const { return text == o.text && caption == o.caption && style == o.style; }
};
inline std::ostream& operator<<(std::ostream& os, const BoxSeen& b) {
    return os << "[" << b.text << " / " << b.caption << " / " << b.style << "]";
}

class SettingsTest : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        // Ids 100 to 799 are covered, so a box showing text 323 reads "t323".
        for (uint32_t id = 100; id < 800; ++id)
            strings->table.byId[id] = T(id);
        SetResourceStrings(strings);
        ASSERT_FALSE(folder.path().empty());
        setenv("XDG_DATA_HOME", (folder.path() + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder.path() + "/config").c_str(), 1);
        vq::com::RegistryTree::Instance().Open(folder.path() + "/data/Vistelo");
        AfxSetChooserService(alerts);
    }
    void TearDown() override {
        // Boxes close first, while the skin is still set up, and the count of living boxes is
        // checked last.
        CloseBoxes();
        AfxSetChooserService(nullptr);
        vq::com::RegistryTree::Instance().Open("");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        SkinTest::TearDown();
        EXPECT_EQ(CMessageHint::Alive(), 0);
    }
    // The boxes open now, closed after reading.
    std::vector<BoxSeen> TakeBoxes() {
        std::vector<BoxSeen> seen;
        // The fields are copied here because CloseBoxes ends the windows behind these pointers.
        for (CMessageHint* b : Boxes())
            seen.push_back({b->Text(), b->Caption(), b->Style()});
        CloseBoxes();
        return seen;
    }
    // The texts of the boxes open now, closed after reading.
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> out;
        for (const auto& b : TakeBoxes())
            out.push_back(b.text);
        return out;
    }
    void CloseBoxes() {
        // The close is posted, not sent, so the box goes away only in the Pump below.
        for (CMessageHint* b : Boxes())
            ::PostMessageA(b->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
    }
    static HKEY MakeKey() {
        // The caller owns the returned handle and must close it. An existing key is opened, not
        // emptied.
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExA(HKEY_CURRENT_USER, app::kAppRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        return key;
    }
    static bool KeyExists() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, app::kAppRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    // A value of the key, or "-" when it is missing.
    static std::string Value(const char* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, app::kAppRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "-";
        char data[2048]{};
        // One byte is held back, so a zero follows whatever is read; a value of 2048 bytes does
        // not fit and reads as "-".
        DWORD type = 0, size = sizeof data - 1;
        std::string out = "-";
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS)
            out = type == REG_DWORD ? std::to_string(*reinterpret_cast<DWORD*>(data)) : std::string(data, size);
        RegCloseKey(key);
        return out;
    }
    static void Set(DuiLib::CControlUI* control, const std::string& text) {
        ASSERT_NE(control, nullptr);
        control->SetText(text);
    }
    static void Notify(CProgramSetting& w, const char* type, DuiLib::CControlUI* sender) {
        ASSERT_NE(sender, nullptr) << type;
        DuiLib::TNotifyUI msg;
        msg.sType = type;
        msg.pSender = sender;
        w.GetSkinWindow()->Notify(msg);
        skinapp::Pump();
    }
    // A click as the skin reports it.
    static void Click(CProgramSetting& w, const char* name) {
        // The window's own controls win over the page's. A name found in neither arrives in Notify
        // as null and fails there.
        DuiLib::CControlUI* c = w.Control(name) ? w.Control(name) : w.PageControl(name);
        Notify(w, "click", c);
    }
    static void ShowPage(CProgramSetting& w, int page) {
        // The page number indexes this table, so it must be 0 to 3.
        static const char* selectors[] = {"OptModiUserInfo", "OptSaveDirectory", "OptPlaySet", "OptProgrameVer"};
        Notify(w, "setfocus", w.Control(selectors[page]));
    }
    static void Tick(CProgramSetting& w, const char* option, bool on) {
        auto* o = dynamic_cast<DuiLib::COptionUI*>(w.PageControl(option));
        ASSERT_NE(o, nullptr) << option;
        o->Selected(on); // tells "selectchanged"
        skinapp::Pump();
    }
    std::string Media() const { return folder.path() + "/data/Vistelo/"; }

    // Built before SetUp and destroyed after TearDown, so the directory outlives the registry tree
    // opened inside it.
    vq::test::TempDir folder{"vq_program_setting"};
};

} // namespace settingstest
