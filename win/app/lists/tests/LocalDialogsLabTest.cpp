// The administrator account and stream key dialogs in the network lab with the real DevSetup
// against the camera simulator, which checks each request's authentication element against its
// own account: the key read and written through the general configuration entries after a real
// administrator login, the account change refused for stale credentials and accepted for the
// last-entered ones, after which the camera takes only the new account.
#include <gtest/gtest.h>

#include "SkinTestRig.h"
#include "lists/DeviceWindowOpener.h"
#include "lists/LocalDialogs.h"
#include "lists/LocalFrame.h"
#include "lists/LocalLogin.h"
#include "netlab/NetLab.h"
#include "shell/Texts.h"
#include "testsupport/TestData.h"

using skinapp::Pump;
using vq::netlab::Lab;

namespace {

std::string T(uint32_t id) {
    return std::string("t").append(std::to_string(id));
}

template <class D> D* OnlyOpen() {
    std::vector<D*> found;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (auto* d = dynamic_cast<D*>(CWnd::FromHandlePermanent(hwnd)))
                if (::IsWindowVisible(hwnd)) reinterpret_cast<std::vector<D*>*>(out)->push_back(d);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.size() == 1 ? found[0] : nullptr;
}

// The boxes open now as their texts, closed.
std::vector<std::string> TakeBoxTexts() {
    std::vector<std::string> texts;
    std::vector<HWND> boxes;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (dynamic_cast<CMessageHint*>(CWnd::FromHandlePermanent(hwnd)) && ::IsWindowVisible(hwnd))
                reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    for (HWND box : boxes) {
        texts.push_back(static_cast<CMessageHint*>(CWnd::FromHandlePermanent(box))->Text());
        ::PostMessageA(box, WM_CLOSE, 0, 0);
    }
    Pump();
    return texts;
}

// Only the LAN dialogs: the opener's defaults.
class LanDialogsOnly : public DeviceWindowOpener {
public:
    CWnd* CreateLiveVideo(CWnd*, const LiveVideoSetup&) override { return nullptr; }
    bool IsVideoConnected(CWnd*) override { return false; }
    void CloseVideo(CWnd*) override {}
    void OpenVideo(CWnd*) override {}
    CWnd* CreateMedia(CWnd*, const MediaSetup&) override { return nullptr; }
    bool IsMediaPlaying(CWnd*) override { return false; }
    void StopPlay(CWnd*) override {}
    void Replay(CWnd*) override {}
    CWnd* CreateProperty(CWnd*, DeviceEntry*, bool) override { return nullptr; }
    void ActivatePropertySheet(CWnd*) override {}
    std::unique_ptr<CSkinDialog> MakeAddCamera(CWnd*) override { return nullptr; }
    std::unique_ptr<CSkinDialog> MakeProgramSetting(CWnd*, bool) override { return nullptr; }
};

class LocalDialogsLab : public skinapp::SkinTest {};

TEST_F(LocalDialogsLab, KeyAndAccountThroughTheCamerasOwnChecks) {
    std::string why;
    auto lab = Lab::create(vq::netlab::Options{1}, &why);
    VQ_REQUIRE_LAB(lab, why);
    auto camera = lab->spawn(
        Lab::camera(0, 0), {"python3", vq::test::sourcePath("tests/peers/camsim/camsim.py"), "--modules", "lanconf",
                            "--serial", "VQKEYS", "--lan-camera",
                            "{\"name\": \"hall\", \"user\": \"admin\", \"password\": \"s3cret1\", \"admin_change\": "
                            "true, \"config\": {\"CONFIG_SECURITY_RTPKEY1\": \"oldkey\"}, \"search\": {\"ethip\": \"" +
                                Lab::cameraIp(0) + "\", \"ethmask\": \"255.255.255.0\"}}"});
    ASSERT_TRUE(camera && camera->waitFor("ready", 10000));
    ASSERT_TRUE(lab->enterClient());
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    for (uint32_t id = 100; id < 800; ++id)
        strings->table.byId[id] = T(id);
    SetResourceStrings(strings);
    LanDialogsOnly opener;
    SetDeviceWindowOpener(&opener);

    CLocalFrame frame;
    ASSERT_EQ(frame.DoModal(), 0);
    Pump();
    frame.SendMessage(WM_COMMAND, 539, 0);
    Pump();
    ASSERT_EQ(frame.RowCount(), 1);
    DeviceEntry* entry = frame.EntryAt(0);
    const auto typeAndOK = [](CSkinDialog& d, std::initializer_list<std::pair<const char*, const char*>> fields) {
        for (const auto& [edit, text] : fields)
            d.Control(edit)->SetText(text);
        d.SendMessage(WM_COMMAND, IDOK, 0);
        Pump();
    };
    std::string line;

    // The key action after a real administrator login: the key dialog reads the camera's key.
    frame.RunAdminAction(entry, 5);
    Pump();
    CLocalLoginDialog* login = OnlyOpen<CLocalLoginDialog>();
    ASSERT_NE(login, nullptr);
    typeAndOK(*login, {{"EdtUserName", "admin"}, {"EdtPassWord", "s3cret1"}});
    ASSERT_EQ(entry->loginLevel, 2);
    ASSERT_TRUE(camera->waitFor("\"name\": \"config\"", 5000, &line));
    EXPECT_NE(line.find("\"cmd\": \"get\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"ok\": true"), std::string::npos) << line;
    CVideoPwd* key = OnlyOpen<CVideoPwd>();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->Control("EdtRTPKey")->GetText(), "oldkey");
    EXPECT_EQ(key->CurrentKey(), "oldkey");
    typeAndOK(*key, {{"EdtRTPKey", "newkey7"}, {"EdtConfirmRTPKey", "newkey7"}});
    // The library sends copies of one request: the write is the one carrying the new key.
    ASSERT_TRUE(camera->waitFor("newkey7", 5000, &line));
    EXPECT_NE(line.find("\"cmd\": \"set\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"ok\": true"), std::string::npos) << line;
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::string>{T(133) + T(121) + "!"});
    EXPECT_EQ(OnlyOpen<CVideoPwd>(), nullptr);
    // Read again: the camera kept it.
    frame.OpenVideoPwd(entry);
    Pump();
    key = OnlyOpen<CVideoPwd>();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->CurrentKey(), "newkey7");
    // Longer than the entry holds (the library would send it whole): refused, nothing sent.
    const std::string k33(33, 'k');
    typeAndOK(*key, {{"EdtRTPKey", k33.c_str()}, {"EdtConfirmRTPKey", k33.c_str()}});
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::string>{T(133) + T(116) + " [" + GetConfigErrorText(3) + "]!"});
    EXPECT_EQ(OnlyOpen<CVideoPwd>(), key);
    EXPECT_TRUE(camera->linesWith(k33, 1, 300).empty());
    key->SendMessage(WM_CLOSE);
    Pump();

    // The account change with stale credentials: the camera refuses it, the dialog stays.
    VQ_ENTRY_TEXT(entry->enteredCredentials, password, "stale11");
    frame.OpenAdminPwd(entry);
    Pump();
    CAdminPwd* admin = OnlyOpen<CAdminPwd>();
    ASSERT_NE(admin, nullptr);
    typeAndOK(*admin, {{"EdtAdminName", "cam123"}, {"EdtAdminPwd", "newpw12"}, {"EdtConfirmPwd", "newpw12"}});
    ASSERT_TRUE(camera->waitFor("\"name\": \"admin info\"", 5000, &line));
    EXPECT_NE(line.find("cam123"), std::string::npos) << line;
    auto texts = TakeBoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(T(131) + T(116) + " [", 0), 0u) << texts[0];
    EXPECT_EQ(OnlyOpen<CAdminPwd>(), admin);
    EXPECT_EQ(entry->loginLevel, 2);
    admin->SendMessage(WM_CLOSE);
    Pump();
    // With the last-entered credentials right: accepted, and a new login is asked for.
    VQ_ENTRY_TEXT(entry->enteredCredentials, password, "s3cret1");
    frame.OpenAdminPwd(entry);
    Pump();
    admin = OnlyOpen<CAdminPwd>();
    ASSERT_NE(admin, nullptr);
    typeAndOK(*admin, {{"EdtAdminName", "cam123"}, {"EdtAdminPwd", "newpw12"}, {"EdtConfirmPwd", "newpw12"}});
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::string>{T(131) + T(121) + "!"});
    EXPECT_EQ(entry->loginLevel, 0);
    EXPECT_EQ(OnlyOpen<CAdminPwd>(), nullptr);
    // The camera now takes only the new account.
    frame.RunAdminAction(entry, 2);
    Pump();
    login = OnlyOpen<CLocalLoginDialog>();
    ASSERT_NE(login, nullptr);
    typeAndOK(*login, {{"EdtUserName", "admin"}, {"EdtPassWord", "s3cret1"}});
    EXPECT_EQ(entry->loginLevel, 0);
    TakeBoxTexts();
    typeAndOK(*login, {{"EdtUserName", "cam123"}, {"EdtPassWord", "newpw12"}});
    EXPECT_EQ(entry->loginLevel, 2);
    Pump();
    EXPECT_EQ(frame.DisabledWindowCount(), 0);
    EXPECT_EQ(frame.OpenChildCount(), 0);
    EXPECT_EQ(frame.LeaveLocalMode(), 0);
    frame.DestroyWindow();
    Pump();
    SetDeviceWindowOpener(nullptr);
    EXPECT_EQ(CLanDeviceDialog::Alive(), 0);
}

} // namespace
