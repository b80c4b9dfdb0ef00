// A camera's rename from its name and status page, end to end: the cloud device window built from
// a real login against the gSOAP cloud service peer, the page renaming through the real CloudAcct,
// and the window's row taking the new name as soon as the page's message arrives (its text freed
// with it); a refusal of the service leaves the row as it was.
#include <cstdlib>

#include "CloudService.h"
#include "FrameRig.h"
#include "lists/AppMessages.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "pages/SetNameAndStatus.h"

namespace frametest {
namespace {

const std::string kNamespace = "http://www.example.com/UserService/";

std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}
std::string answer(const std::string& code, const std::string& body = "") {
    return "<WSResponse><ErrorInfo>" + element("Code", code) + element("Description", "d") + "</ErrorInfo>" + body +
           "</WSResponse>";
}

void Type(DuiLib::CControlUI* edit, const std::string& text) {
    ASSERT_NE(edit, nullptr);
    edit->SetText(text);
    edit->GetManager()->SendNotify(edit, "textchanged");
}

class RenamePeer : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        vq::test::CloudService::Options o;
        o.ns = kNamespace;
        peer = std::make_unique<vq::test::CloudService>(o);
        ASSERT_TRUE(peer->running());
        const std::string host = "127.0.0.1:" + std::to_string(peer->port());
        setenv("VQ_CLOUD_NAMESPACE", kNamespace.c_str(), 1);
        setenv("VQ_CLOUD_SERVICE_HOST", host.c_str(), 1);
        setenv("VQ_CLOUD_SERVICE_BASE", ("http://" + host).c_str(), 1);
        unsetenv("VQ_CLOUD_CA_FILE");
    }
    void TearDown() override {
        FrameTest::TearDown();
        peer.reset();
        for (const char* name : {"VQ_CLOUD_NAMESPACE", "VQ_CLOUD_SERVICE_HOST", "VQ_CLOUD_SERVICE_BASE"})
            unsetenv(name);
    }
    // A real login whose reply lists two cameras, kept as the session's login request.
    void Login() {
        std::string list = "<UserDeviceList>";
        for (const char* k : {"0", "1"})
            list += "<Item>" + element("EquipNo", std::string("SN-") + k) + element("Name", std::string("cam-") + k) +
                    element("Account", std::string("acc-") + k) + element("Online", "1") +
                    element("Platform", "ZEP6930") + element("CurrentFirmwareVersion", "1.2.0") + "</Item>";
        peer->setAnswer(answer("0", element("SessionID", "session-7") + list + "</UserDeviceList>"));
        RemoteServiceHandle h = Exports().RemoteServiceInit(30000, 2, "en_US", "ISO-8859-1", nullptr, nullptr);
        ASSERT_NE(h, nullptr);
        Exports().RemoteServiceAdd(h, 0x2000003, "user", 1);
        Exports().RemoteServiceAdd(h, 0x2000004, "secret", 1);
        ASSERT_EQ(Exports().RemoteServiceExecute(h), 0);
        app::Session().loginRequest = h;
        app::Session().sessionId = "session-7";
        app::Session().serviceEndpoint = peer->url("/ipcam/ssservice");
        app::Session().configuredAccount = "user";
    }
    std::unique_ptr<vq::test::CloudService> peer;
};

TEST_F(RenamePeer, TheRowTakesTheNewNameAtOnceAndKeepsItsNameOnARefusal) {
    Login();
    Open();
    ASSERT_EQ(frame->List()->GetRowCount(), 2);
    DeviceEntry* entry = Entry(1);
    ASSERT_NE(entry, nullptr);
    // The camera's properties window, owned by the device window as the opener makes it.
    skinapp::ProbeDialog properties(Spec("CAddLocalDevice"), frame.get());
    ASSERT_TRUE(properties.Create(138, frame.get()));
    entry->propertyWindow = &properties;

    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    pages::PageContext c;
    c.entry = entry;
    c.record = pages::kRecordNameStatus;
    c.titleId = pages::kTitleNameStatus;
    c.sheet = &sheet;
    c.messenger = &messages;
    {
        pages::CSetNameAndStatus page(c);
        ASSERT_TRUE(page.Create(pages::kNameStatusPageTemplate, nullptr));
        peer->setAnswer(answer("0", element("Name", "cam-1") + element("CurrentFirmwareVersion", "1.2.0")));
        page.ActivatePage();
        ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        EXPECT_EQ(pages::ControlText(page.Control("EditName")), "cam-1");

        peer->setAnswer(answer("0"));
        Type(page.Control("EditName"), "Garden");
        EXPECT_EQ(page.Apply(), TRUE);
        EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        EXPECT_EQ(peer->requests().back().field("Name"), "Garden");
        skinapp::Pump();
        EXPECT_EQ(frame->GetItemText(frame->List(), 1, 1), "Garden");
        EXPECT_STREQ(entry->name, "Garden");
        EXPECT_EQ(OwnedTexts::Pending(), 0u) << "the row took the text over";

        peer->setAnswer(answer("-415"));
        Type(page.Control("EditName"), "Yard");
        EXPECT_EQ(page.Apply(), TRUE);
        skinapp::Pump();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "<435>!");
        EXPECT_EQ(frame->GetItemText(frame->List(), 1, 1), "Garden");
        EXPECT_EQ(OwnedTexts::Pending(), 0u);
    }
    entry->propertyWindow = nullptr;
    properties.DestroyWindow();
    skinapp::Pump();
}

} // namespace
} // namespace frametest
