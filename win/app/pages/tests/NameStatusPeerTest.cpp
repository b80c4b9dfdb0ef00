// The name and status page of a cloud camera through the real CloudAcct against the gSOAP cloud
// service peer on loopback: what the service reads of the query and of the rename, what the page
// keeps and shows of the answer, the service's codes as texts and a refused connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "AvPagesRig.h"
#include "CloudService.h"
#include "pages/SetNameAndStatus.h"
#include "shell/CloudLogIn.h"

using namespace avtest;
using pages::ControlText;
using pages::CSetNameAndStatus;
using skinapp::Pump;

namespace {

// Given both to the peer's options and to the environment, so the two sides of the SOAP exchange
// agree on it.
const std::string kNamespace = "http://www.example.com/UserService/";

// Builds the result element the peer sends back. The code decides whether the page takes it as
// success, and without inner the answer carries no data, which is enough for a rename or a
// refusal.
std::string answer(const std::string& code, const std::string& inner = "") {
    return "<WSResponse><ErrorInfo><Code>" + code + "</Code><Description>d</Description></ErrorInfo>" + inner +
           "</WSResponse>";
}

// Finds a loopback port that refuses connections: binding with port 0 lets the system pick a free
// one, whose number is read back before the socket closes. The socket never listens, and 0 comes
// back if the bind or the lookup fails.
uint16_t ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a; // the Windows socket layer's form
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// The page runs here over the real client library, with the peer as its service. A test sets the
// peer's answer before each step that sends a request, then reads what the peer received, what the
// entry keeps and which messages were shown. The environment variables and the session id are
// shared by the whole process, so TearDown clears them.
class NamePagePeer : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        ASSERT_TRUE(peer.running());
        setenv("VQ_CLOUD_NAMESPACE", kNamespace.c_str(), 1);
        // The peer's port is known only at run time, so the address is put together here, before
        // Open sends the first query.
        UseBase("http://127.0.0.1:" + std::to_string(peer.port()));
        unsetenv("VQ_CLOUD_CA_FILE");
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        const std::pair<uint32_t, const char*> texts[] = {{106, "在线"},
                                                          {107, "不在线"},
                                                          {109, "名称与状态"},
                                                          {116, "失败"},
                                                          {117, "获取"},
                                                          {118, "设置"},
                                                          {119, "提示"},
                                                          {120, "错误"},
                                                          {414, "text 414"},
                                                          {415, "text 415"},
                                                          {416, "成功"},
                                                          {420, "请求失败！"},
                                                          {422, "用户名或者密码错误！"},
                                                          {425, "系统错误！"},
                                                          {435, "终端已被删除！"}};
        // Real texts instead of bracketed ids, because the tests compare the finished sentences.
        for (const auto& [id, text] : texts)
            strings->table.byId[id] = text;
        SetResourceStrings(strings);
        // The requests must carry this id and the serial below as SessionID and EquipNo.
        app::Session().sessionId = "sess-7";
        VQ_ENTRY_TEXT(*entry, serial, "SN-7");
        VQ_ENTRY_TEXT(*entry, platform, "ZEP6720");
    }
    void TearDown() override {
        // The page goes first, because it works with the handle that is freed next.
        page.reset();
        if (entry->blocks[pages::kRecordNameStatus].handle)
            RemoteServiceUninit(entry->blocks[pages::kRecordNameStatus].handle); // as the cloud device window does
        app::Session().sessionId.clear();
        for (const char* name : {"VQ_CLOUD_NAMESPACE", "VQ_CLOUD_SERVICE_BASE", "VQ_CLOUD_SERVICE_HOST"})
            unsetenv(name);
        SkinTest::TearDown();
    }
    static void UseBase(const std::string& base) {
        setenv("VQ_CLOUD_SERVICE_BASE", base.c_str(), 1);
        setenv("VQ_CLOUD_SERVICE_HOST", base.substr(7).c_str(), 1);
    }
    CSetNameAndStatus& Open() {
        pages::PageContext c;
        c.entry = entry.get();
        c.record = pages::kRecordNameStatus;
        c.titleId = pages::kTitleNameStatus;
        c.sheet = &sheet;
        c.messenger = &messages;
        page = std::make_unique<CSetNameAndStatus>(c);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(page->Create(pages::kNameStatusPageTemplate, nullptr));
        Pump();
        // The first query has been answered when this returns; the tests read the entry and the
        // messages straight after Open.
        page->ActivatePage();
        return *page;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& m : messages.shown)
            out.push_back(m.text);
        return out;
    }

    // Declared first, so the peer is up before SetUp asks for its port and is destroyed after the
    // page and the entry.
    vq::test::CloudService peer{[] {
        vq::test::CloudService::Options o;
        o.ns = kNamespace;
        return o;
    }()};
    pagestest::EntryPtr entry = pagestest::CloudEntry();
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    std::unique_ptr<CSetNameAndStatus> page;
};

TEST_F(NamePagePeer, TheQueryAndTheServicesCodes) {
    peer.setAnswer(answer(
        "0", "<Name>Hall</Name><CurrentFirmwareVersion>1.2.0</CurrentFirmwareVersion><Platform>ZEP6720</Platform>"));
    CSetNameAndStatus& p = Open();
    // The streamed text is evaluated only when the assertion fails, and then there is a first
    // message to print.
    ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    auto requests = peer.requests();
    ASSERT_FALSE(requests.empty());
    const auto& r = requests.back();
    EXPECT_EQ(r.path, "/ipcam/ssservice");
    EXPECT_EQ(r.field("SessionID"), "sess-7");
    EXPECT_EQ(r.field("EquipNo"), "SN-7");
    EXPECT_EQ(r.field("OEMID"), "0");
    EXPECT_STREQ(pages::StoredName(*entry).name, "Hall");
    EXPECT_STREQ(entry->firmwareVersion, "1.2.0");
    EXPECT_EQ(ControlText(p.Control("EditName")), "Hall");
    // The display joins the digits of the platform to the version, ZEP6720 and 1.2.0 giving
    // "6720.1.2.0", while the entry keeps the plain "1.2.0".
    EXPECT_EQ(ControlText(p.Control("TextCurFirmVer")), "6720.1.2.0");

    // The first two codes have texts of their own, 422 and 435; -499 is told with the general 420.
    const std::pair<const char*, const char*> codes[] = {
        {"-401", "用户名或者密码错误！"}, {"-415", "终端已被删除！"}, {"-499", "请求失败！"}};
    for (const auto& [code, text] : codes) {
        SCOPED_TRACE(code);
        messages.shown.clear();
        peer.setAnswer(answer(code));
        p.RefreshPage();
        EXPECT_EQ(Texts(), std::vector<std::string>{text});
        // The page's title, text 109, followed by text 119.
        EXPECT_EQ(messages.shown[0].caption, "名称与状态提示");
        EXPECT_EQ(messages.shown[0].style, 0u);
    }
    // A refused connection: the request's own error text.
    messages.shown.clear();
    // The peer keeps running, but the requests now go to a port where nobody listens.
    UseBase("http://127.0.0.1:" + std::to_string(ClosedPort()));
    p.RefreshPage();
    ASSERT_EQ(messages.shown.size(), 1u);
    // Only the start and the end are fixed, texts 117 and 116 with a bracket and then "]!"; the
    // part between them is the request's own error text.
    EXPECT_EQ(messages.shown[0].text.rfind("获取失败 [", 0), 0u) << messages.shown[0].text;
    EXPECT_EQ(messages.shown[0].text.substr(messages.shown[0].text.size() - 2), "]!");
    EXPECT_EQ(ControlText(p.Control("EditName")), "Hall") << "the stored name stays";
}

TEST_F(NamePagePeer, TheRenameAndItsRefusal) {
    peer.setAnswer(answer("0", "<Name>Hall</Name><CurrentFirmwareVersion>1.2.0</CurrentFirmwareVersion>"));
    CSetNameAndStatus& p = Open();
    // The rename gets an answer with the code alone. It replaces the query's answer only after
    // Open, which still needed the name.
    peer.setAnswer(answer("0"));
    // The trailing blank is typed on purpose: the service must receive "Garden" without it, and
    // the stored name must match.
    Type(p.Control("EditName"), "Garden ");
    EXPECT_EQ(p.Apply(), TRUE);
    ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    auto requests = peer.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, "/ipcam/ssservice");
    EXPECT_EQ(requests.back().field("Name"), "Garden");
    EXPECT_EQ(requests.back().field("EquipNo"), "SN-7");
    EXPECT_EQ(requests.back().field("SessionID"), "sess-7");
    EXPECT_STREQ(pages::StoredName(*entry).name, "Garden");

    peer.setAnswer(answer("-415"));
    Type(p.Control("EditName"), "Yard");
    // Apply returns TRUE for a refused rename as well, so the refusal shows only in the message
    // and in the restored name.
    EXPECT_EQ(p.Apply(), TRUE);
    // The text for -415 already ends in a full-width mark, and the page adds its own "!" after it.
    EXPECT_EQ(Texts(), std::vector<std::string>{"终端已被删除！!"});
    EXPECT_EQ(ControlText(p.Control("EditName")), "Garden");
    EXPECT_STREQ(pages::StoredName(*entry).name, "Garden");
    // The refused edit is dropped, so the record does not stay marked as changed.
    EXPECT_EQ(entry->blocks[pages::kRecordNameStatus].changed, 0);
}

} // namespace
