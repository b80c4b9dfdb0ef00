// The cloud device window's requests through the real CloudAcct against the gSOAP cloud service
// peer on loopback: the list from a login reply, removal (the serial number sent twice, a service
// refusal), refresh and log-out, each on the session's service endpoint.
#include <algorithm>
#include <cstdlib>

#include "CloudService.h"
#include "FrameRig.h"
#include "crypto/Crypto.h"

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
std::string devices(int n) {
    std::string list = "<UserDeviceList>";
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        list += "<Item>" + element("EquipNo", "SN-" + k) + element("Name", "cam-" + k) +
                element("Account", "acc-" + k) + element("Online", i == 1 ? "0" : "1") +
                element("Platform", "ZEP6930") + element("CurrentFirmwareVersion", "1.2." + k) + "</Item>";
    }
    return list + "</UserDeviceList>";
}

class CloudFramePeer : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        vq::test::CloudService::Options o;
        o.ns = kNamespace;
        peer = std::make_unique<vq::test::CloudService>(o);
        ASSERT_TRUE(peer->running());
        setenv("VQ_CLOUD_NAMESPACE", kNamespace.c_str(), 1);
        setenv("VQ_CLOUD_SERVICE_HOST", ("127.0.0.1:" + std::to_string(peer->port())).c_str(), 1);
        unsetenv("VQ_CLOUD_CA_FILE");
    }
    void TearDown() override {
        FrameTest::TearDown();
        peer.reset();
    }
    // A real login whose reply lists n cameras, kept as the session's login request.
    void Login(int n) {
        peer->setAnswer(answer("0", element("SessionID", "session-7") + devices(n)));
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
    vq::test::CloudService::Request Last() {
        auto requests = peer->requests();
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? vq::test::CloudService::Request{} : requests.back();
    }
    static size_t Count(const vq::test::CloudService::Request& r, const std::string& value) {
        return size_t(
            std::count_if(r.fields.begin(), r.fields.end(), [&](const auto& f) { return f.second == value; }));
    }
    std::unique_ptr<vq::test::CloudService> peer;
};

TEST_F(CloudFramePeer, ListRemovalRefreshAndLogOut) {
    Login(3);
    Open();
    ASSERT_EQ(frame->List()->GetRowCount(), 3);
    EXPECT_EQ(frame->GetItemText(frame->List(), 1, 0), "<i main-offline.png>");
    EXPECT_EQ(frame->GetItemText(frame->List(), 2, 1), "cam-2");
    EXPECT_EQ(frame->GetItemText(frame->List(), 2, 2), "SN-2");

    // Removal of one of several: sent at once, the serial number twice.
    peer->setAnswer(answer("0"));
    frame->List()->SelectItem(1, false);
    frame->SetCurrentEntry(reinterpret_cast<DeviceEntry*>(frame->List()->GetRowAt(1)->GetTag()));
    frame->RunDeviceAction(DeviceAction::Delete);
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(frame->List()->GetRowCount(), 2);
    auto removal = Last();
    EXPECT_EQ(removal.path, "/ipcam/ssservice");
    // The serial number again as the authentication code, which CloudAcct sends as its digest.
    EXPECT_EQ(removal.field("EquipNo"), "SN-1");
    EXPECT_EQ(removal.field("EquipAuthenticationCode"), vq::crypto::md5Hex("SN-1"));
    EXPECT_EQ(Count(removal, "session-7"), 1u);

    // A refusal of the service keeps the row and says why.
    peer->setAnswer(answer("-415"));
    frame->SetCurrentEntry(reinterpret_cast<DeviceEntry*>(frame->List()->GetRowAt(0)->GetTag()));
    frame->DeleteDevice();
    EXPECT_EQ(frame->List()->GetRowCount(), 2);
    CMessageHint* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "<435>!");
    CloseBoxes();

    // Refresh: the new list replaces the old one.
    peer->setAnswer(answer("0", devices(1)));
    frame->RefreshDeviceList();
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(frame->List()->GetRowCount(), 1);
    EXPECT_EQ(frame->GetItemText(frame->List(), 0, 2), "SN-0");
    EXPECT_EQ(Last().path, "/ipcam/ssservice");
    EXPECT_EQ(app::Session().loginRequest, nullptr);

    // A failed refresh leaves the list empty.
    peer->setAnswer(answer("-401"));
    frame->RefreshDeviceList();
    EXPECT_EQ(frame->List()->GetRowCount(), 0);
    box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "<422>!");
    CloseBoxes();

    // Log-out: sent on the session, and back to a new login window.
    peer->setAnswer(answer("0"));
    const size_t before = peer->requests().size();
    frame->OnSkinClick("BtnBack");
    EXPECT_EQ(peer->requests().size(), before + 1);
    EXPECT_EQ(Count(Last(), "session-7"), 1u);
    EXPECT_EQ(Returns(), 1);
    EXPECT_EQ(app::Session().refreshRequest, nullptr);
}

// Removing the account's last camera empties the remembered credential and goes back to login.
TEST_F(CloudFramePeer, RemovingTheLastCameraEndsTheAccount) {
    Login(1);
    Open();
    peer->setAnswer(answer("0"));
    frame->List()->SelectItem(0, false);
    frame->SetCurrentEntry(reinterpret_cast<DeviceEntry*>(frame->List()->GetRowAt(0)->GetTag()));
    frame->RunDeviceAction(DeviceAction::Delete);
    CMessageHint* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "<297>");
    Answer(box, IDOK);
    EXPECT_EQ(frame->List(), nullptr); // the window has gone with its dialog
    EXPECT_EQ(StoredKey(), "Og==");
    EXPECT_EQ(Returns(), 1);
    EXPECT_EQ(results, (std::vector<INT_PTR>{IDCANCEL}));
}

} // namespace
} // namespace frametest
