// The administrator login in the network lab with the real DevSetup against the camera simulator,
// which reads the authentication element of each request itself: the wrong password gives the
// refusal text and leaves the level, the right one makes the camera's login level administrator.
#include <gtest/gtest.h>

#include "SkinTestRig.h"
#include "lists/LocalFrame.h"
#include "lists/LocalLogin.h"
#include "netlab/NetLab.h"
#include "shell/Texts.h"
#include "testsupport/TestData.h"

using skinapp::Pump;
using vq::netlab::Lab;

namespace {

// Both the string table and the expected texts come from this function, so id 129 reads "t129" in
// the dialog and in the checks alike.
std::string T(uint32_t id) {
    return std::string("t").append(std::to_string(id));
}

// Walks the top-level windows of this thread. FromHandlePermanent gives null for a window without
// a lasting CWnd object, and dynamic_cast passes null on, so foreign windows drop out. Null means
// no dialog; with several, the last one enumerated would be returned.
CLocalLoginDialog* OpenLogin() {
    CLocalLoginDialog* found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (auto* d = dynamic_cast<CLocalLoginDialog*>(CWnd::FromHandlePermanent(hwnd)))
                *reinterpret_cast<CLocalLoginDialog**>(out) = d;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Hidden boxes are left out, so the counts checked below are those of boxes on screen.
std::vector<CMessageHint*> OpenBoxes() {
    std::vector<CMessageHint*> found;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (auto* box = dynamic_cast<CMessageHint*>(CWnd::FromHandlePermanent(hwnd)))
                if (::IsWindowVisible(hwnd)) reinterpret_cast<std::vector<CMessageHint*>*>(out)->push_back(box);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class LocalLoginLab : public skinapp::SkinTest {};

TEST_F(LocalLoginLab, TheCameraChecksTheAdministratorPassword) {
    std::string why;
    auto lab = Lab::create(vq::netlab::Options{1}, &why);
    VQ_REQUIRE_LAB(lab, why);
    auto camera = lab->spawn(Lab::camera(0, 0),
                             {"python3", vq::test::sourcePath("tests/peers/camsim/camsim.py"), "--modules", "lanconf",
                              "--serial", "VQLOGIN", "--lan-camera",
                              "{\"name\": \"hall\", \"user\": \"admin\", \"password\": \"s3cret1\", \"search\": "
                              "{\"ethip\": \"" +
                                  Lab::cameraIp(0) + "\", \"ethmask\": \"255.255.255.0\"}}"});
    ASSERT_TRUE(camera && camera->waitFor("ready", 10000));
    ASSERT_TRUE(lab->enterClient());
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    for (uint32_t id = 100; id < 800; ++id)
        strings->table.byId[id] = T(id);
    SetResourceStrings(strings);

    CLocalFrame frame;
    ASSERT_EQ(frame.DoModal(), 0);
    Pump();
    frame.SendMessage(WM_COMMAND, 539, 0);
    Pump();
    ASSERT_EQ(frame.RowCount(), 1);
    DeviceEntry* entry = frame.EntryAt(0);
    frame.RunAdminAction(entry, 2);
    Pump();
    CLocalLoginDialog* dialog = OpenLogin();
    ASSERT_NE(dialog, nullptr);
    // SendMessage returns after the dialog has handled OK; the pump then deals with what was
    // posted meanwhile. The lambda uses the dialog pointer taken above, so it may run again only
    // while that dialog still exists.
    const auto typeAndOK = [&](const char* password) {
        dialog->Control("EdtUserName")->SetText("admin");
        dialog->Control("EdtPassWord")->SetText(password);
        dialog->SendMessage(WM_COMMAND, IDOK, 0);
        Pump();
    };
    // The wrong password: the camera refuses, the refusal's text shows, the level stays.
    typeAndOK("wrong12");
    std::string line;
    ASSERT_TRUE(camera->waitFor("\"cmd\": \"auth admin\"", 5000, &line));
    EXPECT_NE(line.find("\"ok\": true"), std::string::npos) << line;
    auto boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // With the table above the text begins "t129t116 [", followed by the text for error 1 and
    // "]!".
    EXPECT_EQ(boxes[0]->Text(), T(129) + T(116) + " [" + GetConfigErrorText(1) + "]!");
    ::PostMessageA(boxes[0]->GetSafeHwnd(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(entry->loginLevel, 0);
    // The second attempt writes through the same pointer, so a closed or replaced dialog must stop
    // the test here.
    ASSERT_EQ(OpenLogin(), dialog);
    // The right one: administrator.
    typeAndOK("s3cret1");
    ASSERT_TRUE(camera->waitFor("\"cmd\": \"auth admin\"", 5000, &line));
    EXPECT_NE(line.find("\"ok\": true"), std::string::npos) << line;
    EXPECT_TRUE(OpenBoxes().empty());
    EXPECT_EQ(entry->loginLevel, 2);
    EXPECT_STREQ(entry->adminCredentials.password, "s3cret1");
    Pump();
    EXPECT_EQ(OpenLogin(), nullptr);
    EXPECT_FALSE(app::Lan().adminLoginOpen);
    EXPECT_EQ(frame.OpenChildCount(), 0);
    EXPECT_EQ(frame.LeaveLocalMode(), 0);
    // The frame is a local object, so its window is destroyed and the messages that follow are
    // handled while the object still exists.
    frame.DestroyWindow();
    Pump();
}

} // namespace
