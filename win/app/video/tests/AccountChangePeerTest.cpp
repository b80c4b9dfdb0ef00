// The account change through the real CloudAcct against the gSOAP cloud service peer on loopback:
// the items as the service reads them, the service's codes as texts, a refused connection as the
// request error, and the whole way from the cloud device window: its settings window changes the
// account, confirming the success closes it, and the device window logs out and shows the login
// window.
#include "CloudService.h"
#include "FrameRig.h"
#include "SettingsRig.h"

namespace settingstest {
namespace {

using skinapp::Pump;

const std::string kNamespace = "http://www.example.com/UserService/";

std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}
// Builds the smallest reply the tests need: a code, a fixed description and, if given, a body
// placed after the error block.
std::string answer(const std::string& code, const std::string& body = "") {
    return "<WSResponse><ErrorInfo>" + element("Code", code) + element("Description", "d") + "</ErrorInfo>" + body +
           "</WSResponse>";
}

// The new password and its confirmation agree, and the old one differs from both, so the values
// can be told apart in the request.
const app::AccountChangeInput kChange{"Old1pw", "New2pw", "New2pw", "alice@example.com"};

// The settings window the cloud device window opens is the real one.
class SettingsOpener : public RecordingDeviceWindows {
public:
    // Overrides the recording base so that a click on "BtnSet" yields a working settings window
    // whose controls the test can fill in.
    std::unique_ptr<CSkinDialog> MakeProgramSetting(CWnd* parent, bool fromLanWindow) override {
        return MakeProgramSettingWindow(parent, fromLanWindow);
    }
};

class AccountPeer : public frametest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        // Every id from 100 to 799 gets the text T(id), so the tests can check which text was
        // chosen without depending on its wording.
        for (uint32_t id = 100; id < 800; ++id)
            strings->table.byId[id] = T(id);
        SetResourceStrings(strings);
        // Data, configuration and the registry tree all go to the temporary folder, which keeps
        // the test away from the user's own settings.
        setenv("XDG_DATA_HOME", (folder.path() + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder.path() + "/config").c_str(), 1);
        vq::com::RegistryTree::Instance().Open(folder.path() + "/data/Vistelo");
        vq::test::CloudService::Options o;
        o.ns = kNamespace;
        peer = std::make_unique<vq::test::CloudService>(o);
        // The port is read just below, so a peer that did not start has to stop the set-up here.
        ASSERT_TRUE(peer->running());
        setenv("VQ_CLOUD_NAMESPACE", kNamespace.c_str(), 1);
        UseBase("http://127.0.0.1:" + std::to_string(peer->port()));
        unsetenv("VQ_CLOUD_CA_FILE");
    }
    void TearDown() override {
        // The base class is torn down first, while the peer is still running, and only then is the
        // peer stopped.
        FrameTest::TearDown();
        peer.reset();
        for (const char* name : {"VQ_CLOUD_NAMESPACE", "VQ_CLOUD_SERVICE_BASE", "VQ_CLOUD_SERVICE_HOST",
                                 "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            unsetenv(name);
        vq::com::RegistryTree::Instance().Open("");
    }
    static void UseBase(const std::string& base) {
        setenv("VQ_CLOUD_SERVICE_BASE", base.c_str(), 1);
        setenv("VQ_CLOUD_SERVICE_HOST", base.substr(7).c_str(), 1);
    }
    // Uses EXPECT and an empty request as the fallback, because ASSERT cannot be used in a
    // function that returns a value.
    vq::test::CloudService::Request Last() {
        auto requests = peer->requests();
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? vq::test::CloudService::Request{} : requests.back();
    }
    // Declared before the peer, so the folder is also removed after it when the fixture is
    // destroyed.
    vq::test::TempDir folder{"vq_settings_peer"};
    std::unique_ptr<vq::test::CloudService> peer;
};

TEST_F(AccountPeer, TheServiceReadsTheItemsInOrderAndItsCodesBecomeTexts) {
    // The peer's answer has to be set before the call, since the request is made and answered
    // within ChangeAccountInfo.
    peer->setAnswer(answer("0"));
    const app::AccountOutcome ok = app::ChangeAccountInfo(kChange, "session-7");
    ASSERT_TRUE(ok.succeeded) << ok.text;
    EXPECT_EQ(ok.text, T(706));
    EXPECT_EQ(ok.caption, T(119));
    EXPECT_EQ(ok.style, 0u);
    const auto r = Last();
    EXPECT_EQ(r.path, "/ipcam/ssservice");
    // After the request's own header fields (version, character set, transaction name, random).
    ASSERT_GE(r.fields.size(), 6u);
    EXPECT_EQ(r.fields[2].second, "UserInfoModification");
    // Taking the last six fields skips the header fields, whatever their values; the size check
    // above keeps end() - 6 inside the vector. The comparison covers names, values and order at
    // once.
    const std::vector<std::pair<std::string, std::string>> items(r.fields.end() - 6, r.fields.end());
    EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{{"SessionID", "session-7"},
                                                                       {"OEMID", "0"},
                                                                       {"OldPassword", "Old1pw"},
                                                                       {"NewPassword", "New2pw"},
                                                                       {"ConfirmNewPassword", "New2pw"},
                                                                       {"EMailBox", "alice@example.com"}}));
    const struct {
        const char* code;
        uint32_t text;
    } codes[] = {{"-401", 422}, {"-411", 432}, {"-412", 433}, {"-500", 425}, {"-7", 420}};
    // The same input is sent for every code, so a different text can come only from the service's
    // answer. The request counts as made although it did not succeed.
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        peer->setAnswer(answer(c.code));
        const app::AccountOutcome refused = app::ChangeAccountInfo(kChange, "session-7");
        EXPECT_TRUE(refused.requestMade);
        EXPECT_FALSE(refused.succeeded);
        EXPECT_EQ(refused.text, T(c.text));
        EXPECT_EQ(refused.caption, T(141) + T(119));
        EXPECT_EQ(refused.style, 0u);
    }
    // A port whose service has stopped: the connection is refused.
    uint16_t gone = 0;
    {
        // A real service is started just to obtain a free port; it stops at the end of the block,
        // and nothing should then be listening on that port.
        vq::test::CloudService stopped;
        ASSERT_TRUE(stopped.running());
        gone = stopped.port();
    }
    UseBase("http://127.0.0.1:" + std::to_string(gone));
    const app::AccountOutcome refused = app::ChangeAccountInfo(kChange, "session-7");
    // A refused connection still counts as a request made. What differs from a refusal by the
    // service is the text, which is put together from the request error's parts, while the caption
    // stays the same.
    EXPECT_TRUE(refused.requestMade);
    EXPECT_FALSE(refused.succeeded);
    EXPECT_EQ(refused.text, T(141) + T(116) + " [" + T(315) + "]!");
    EXPECT_EQ(refused.caption, T(141) + T(119));
}

TEST_F(AccountPeer, AChangedAccountClosesTheWindowAndTheDeviceWindowLogsOut) {
    SettingsOpener opener;
    // The session is set before the window opens, because its id is what both the change and the
    // later logout are expected to carry.
    app::Session().sessionId = "session-7";
    app::Session().serviceEndpoint = peer->url("/ipcam/ssservice");
    Open();
    frame->OnSkinClick("BtnSet");
    Pump();
    CProgramSetting* w = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            // FromHandlePermanent gives null for a window without a lasting MFC object, and
            // dynamic_cast passes null on, so foreign windows on the thread are skipped.
            if (auto* s = dynamic_cast<CProgramSetting*>(CWnd::FromHandlePermanent(hwnd)))
                *reinterpret_cast<CProgramSetting**>(out) = s;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&w));
    ASSERT_NE(w, nullptr);
    w->PageControl("EditOldPwd")->SetText(kChange.oldPassword);
    w->PageControl("EditNewPwd")->SetText(kChange.newPassword);
    w->PageControl("EditConfirmNewPwd")->SetText(kChange.confirmation);
    w->PageControl("EditEmail")->SetText(kChange.email);
    // Set before the click, as the click sends the request.
    peer->setAnswer(answer("0"));
    DuiLib::TNotifyUI click;
    click.sType = "click";
    // The click is handed to the skin window as a notification from "BtnOK", so it takes the
    // window's own path for a button press and not a direct call of the change.
    click.pSender = w->Control("BtnOK");
    w->GetSkinWindow()->Notify(click);
    Pump();
    EXPECT_EQ(Last().field("OldPassword"), kChange.oldPassword);
    EXPECT_EQ(Last().field("SessionID"), "session-7");
    CMessageHint* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), T(706));
    // While the success box is still open nothing has returned yet; the count goes to 1 only after
    // the box is answered.
    EXPECT_EQ(Returns(), 0);
    // Taken before the answer, so the check below proves that confirming sends exactly one more
    // request.
    const size_t before = peer->requests().size();
    Answer(box, IDOK);
    Pump();
    // The window went, the device window logged out on the session and showed a login window.
    EXPECT_EQ(peer->requests().size(), before + 1);
    EXPECT_EQ(Last().field("SessionID"), "session-7");
    // The missing old password tells this request from the account change, which carried the same
    // session id.
    EXPECT_FALSE(Last().field("OldPassword").has_value());
    EXPECT_EQ(Returns(), 1);
    EXPECT_EQ(results, (std::vector<INT_PTR>{IDCANCEL}));
}

} // namespace
} // namespace settingstest
