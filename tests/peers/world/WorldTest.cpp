// The world file's reader, and the cloud service's world mode as the macOS client's cloud
// connection sees it: the account's state kept in memory across log-in, rename, remove, add and
// log-out, with the service's codes for what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CloudService.h"
#include "WorldFile.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "session/CamConnection.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"

using namespace vq;
using namespace vq::sdk;
using vq::peers::World;

namespace {

// Checks the world parser directly, then drives a CamConnection against a CloudService that has
// loaded the same small text from a temporary file. The WorldCloud fixture points the process-wide
// SOAP settings at that service and puts the old ones back afterwards. Its run() makes an
// asynchronous operation look synchronous: it pumps the main run loop until Recorder appends an
// event, and returns that event as text to compare. The long test is one sequence, in which a step
// relies on the account state left by the steps before it.
const std::string kWorld = "# two cameras, one not yet in the account\n"
                           "account name=ann password=pw%20x sip-user=ann-sip sip-server=127.0.0.1:5 "
                           "stun-server=127.0.0.1:6\n"
                           "\n"
                           "camera kind=mac serial=S1 name=Front%20door sip-user=cam-1 owned=1 code=11\n"
                           "camera kind=win serial=S2 name=Back owned=0 code=22 extra=kept\n";

TEST(WorldFile, ReadsTheAccountAndEveryCameraWithItsFields) {
    World w;
    std::string why;
    ASSERT_TRUE(vq::peers::parseWorld(kWorld, &w, &why)) << why;
    // The file has pw%20x, and the reader decodes it. The log-in test below therefore has to pass
    // "pw x", not the escaped form.
    EXPECT_EQ(w.account.get("password"), "pw x");
    ASSERT_EQ(w.cameras.size(), 2u);
    EXPECT_EQ(w.cameras[0].get("name"), "Front door");
    EXPECT_EQ(w.cameras[1].get("kind"), "win");
    // A key that the reader gives no meaning to is kept with its value and is not an error.
    EXPECT_EQ(w.cameras[1].get("extra"), "kept");
    // The second argument is what get() returns for a key the entry lacks; S2 has no lan.
    EXPECT_EQ(w.cameras[1].get("lan", "none"), "none");
    // Written back and read again, it is the same world.
    World again;
    ASSERT_TRUE(vq::peers::parseWorld(vq::peers::worldText(w), &again, &why)) << why;
    EXPECT_EQ(again.account.fields, w.account.fields);
    ASSERT_EQ(again.cameras.size(), 2u);
    // This camera's name holds a space, so the writer has to escape it again. Written bare, "door"
    // would be a word without "=", which the reader refuses.
    EXPECT_EQ(again.cameras[0].fields, w.cameras[0].fields);
}

TEST(WorldFile, NamesTheLineAndTheFaultOfABadFile) {
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {"camera serial=S1 name=A\n", "line 1: no account"},
        {"account name=a password=p\naccount name=b password=q\n", "line 2: a second account"},
        {"account name=a password=p\ncamera serial=S1 name\n", "line 2: not KEY=VALUE: name"},
        {"account name=a password=p\ncamera =x serial=S1 name=A\n", "line 2: not KEY=VALUE: =x"},
        {"account name=a password=p\nlamp serial=S1\n", "line 2: unknown entry lamp"},
        {"account name=a\n", "line 1: no password"},
        {"account name=a password=p\n\ncamera name=A\n", "line 3: no serial"},
        {"account name=a password=p name=b\n", "line 1: twice: name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        World w;
        std::string why;
        EXPECT_FALSE(vq::peers::parseWorld(c.text, &w, &why));
        EXPECT_EQ(why, c.fault);
    }
    World w;
    std::string why;
    // A file that cannot be read is reported by its path, with no line number.
    EXPECT_FALSE(vq::peers::readWorld("/nonexistent/demo.world", &w, &why));
    EXPECT_EQ(why, "cannot read /nonexistent/demo.world");
}

// The files the demos read: each world's cameras of its kind, with the keys it starts them by.
TEST(WorldFile, TheDemosWorldsHoldTheCamerasTheirWorldsPlay) {
    const struct {
        const char* file;
        const char* kind;
        size_t cameras;
        std::vector<std::string> keys;
    } cases[] = {
        {"tests/peers/world/demo.world", "mac", 2, {"sip-user", "sip-password", "lan", "video", "tone"}},
        {"tests/peers/world/vistelo.world", "win", 4, {"sip-user", "sip-password", "lan", "video", "tone", "sound"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        World w;
        std::string why;
        // A fatal assertion leaves the whole test, so if the first world cannot be read the second
        // is not checked.
        ASSERT_TRUE(vq::peers::readWorld(vq::test::sourcePath(c.file), &w, &why)) << why;
        size_t played = 0;
        std::vector<std::string> lans;
        for (const auto& cam : w.cameras) {
            // Cameras of another kind may stand in the same file and need not have these keys.
            if (cam.get("kind") != c.kind) continue;
            ++played;
            for (const auto& k : c.keys)
                EXPECT_FALSE(cam.get(k).empty()) << cam.get("serial") << " has no " << k;
            lans.push_back(cam.get("lan"));
        }
        EXPECT_EQ(played, c.cameras);
        // Sorting brings equal addresses side by side, which is what adjacent_find needs to notice
        // a repeat anywhere in the list.
        std::sort(lans.begin(), lans.end());
        EXPECT_EQ(std::adjacent_find(lans.begin(), lans.end()), lans.end()) << "two cameras on one address";
    }
}

TEST(WorldFile, XmlElementEscapesTheMarkupOfAValue) {
    EXPECT_EQ(vq::peers::xmlElement("Name", "Porch"), "<Name>Porch</Name>");
    // The ampersands of the inserted entities must not be escaped a second time, and the
    // apostrophe passes through unchanged.
    EXPECT_EQ(vq::peers::xmlElement("Name", "a&b<c>\"d'"), "<Name>a&amp;b&lt;c&gt;&quot;d'</Name>");
}

// Turns each callback into one line of text: the callback's name, followed for a failure by a
// space and the code, as in "onLoginFail -12". The tests compare these lines literally.
class Recorder : public CamConnectionDelegate {
public:
// One use defines both overrides of an operation. VQ_RECORD(Login) pastes the name into
// onLoginSuccess and onLoginFail, and the same word, made a string, goes into the recorded event.
#define VQ_RECORD(name)                                                                                                \
    void on##name##Success() override {                                                                                \
        events.push_back("on" #name "Success");                                                                        \
    }                                                                                                                  \
    void on##name##Fail(int64_t e) override {                                                                          \
        events.push_back("on" #name "Fail " + std::to_string(e));                                                      \
    }
    VQ_RECORD(Login)
    VQ_RECORD(RefreshNetworkDeviceList)
    VQ_RECORD(Logout)
    VQ_RECORD(AddDevice)
    VQ_RECORD(RemoveDevice)
    VQ_RECORD(ConfigureDeviceInfo)
    VQ_RECORD(CheckVersion)
    VQ_RECORD(ClaimPassword)
#undef VQ_RECORD
    void onQueryDeviceInfoSuccess(const DeviceInfo& i) override {
        // This success carries data, so it is written out by hand. The data is stored before the
        // event is added, so whoever sees the event can read info.
        info = i;
        events.push_back("onQueryDeviceInfoSuccess");
    }
    void onQueryDeviceInfoFail(int64_t e) override {
        events.push_back("onQueryDeviceInfoFail " + std::to_string(e));
    }
    // Grows only; run() recognises an outcome by the size having increased, so clearing it during
    // a wait would hide one.
    std::vector<std::string> events;
    DeviceInfo info;
};

class WorldCloud : public ::testing::Test {
protected:
    void SetUp() override {
        // The file has to exist before the service is constructed with its path.
        ASSERT_TRUE(vq::test::writeFile(worldFile, kWorld));
        vq::test::CloudService::Options o;
        o.worldFile = worldFile;
        peer = std::make_unique<vq::test::CloudService>(o);
        ASSERT_TRUE(peer->running());
        // These settings are shared by the whole process, so they are copied before the first
        // change for TearDown to restore.
        saved = soapServiceSettings();
        soapServiceSettings().endpointUrl = peer->url();
        soapServiceSettings().hostHeader = "cloud.test";
        soapServiceSettings().serviceNamespace = "http://www.example.com/UserService/";
        conn = CamConnection::init();
        conn->setDelegate(rec);
    }
    void TearDown() override {
        // The connection goes first, then the loop runs out of queued work while the settings
        // still name this test's service; only then are the old settings restored.
        conn.reset();
        RunLoop::main().runUntilIdle();
        soapServiceSettings() = saved;
    }
    // Sends one operation and waits for its outcome.
    std::string run(const std::function<bool(CamConnection&, SdkError*)>& call) {
        // Taken before the call, so that an outcome delivered during the call itself is noticed as
        // well.
        const size_t before = rec->events.size();
        SdkError err = 0;
        // A call that returns false is reported at once with its error, without waiting for a
        // callback. The word "refused" keeps this apart from a failure that came through the
        // delegate.
        if (!call(*conn, &err)) return "refused " + std::to_string(err);
        // The 15 seconds outlast the 5 that the test gives each operation, so a time-out shows up
        // as the operation's own failure event.
        if (!RunLoop::main().runUntil([&] { return rec->events.size() > before; }, 15)) return "no outcome";
        return rec->events.back();
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        // Reads the list the connection holds now, as in "S1=Front door"; a change made at the
        // service appears here after a refresh.
        for (const auto& d : conn->getDeviceArray())
            out.push_back(d->deviceNumber.value_or("?") + "=" + d->deviceName.value_or("?"));
        return out;
    }

    // Order matters here: worldFile is initialised from dir, and peer, declared later, is
    // destroyed before the directory object.
    vq::test::TempDir dir{"world-test"};
    std::string worldFile = dir.file("test.world");
    std::unique_ptr<vq::test::CloudService> peer;
    SoapServiceSettings saved;
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    std::shared_ptr<CamConnection> conn;
};

using Txt = CamConnection::Text;

TEST_F(WorldCloud, KeepsTheAccountsStateAcrossItsOperations) {
    const double t = 5;
    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.login(Txt("ann"), Txt("wrong"), t, e); }),
              "onLoginFail -12"); // the HTTP digest refused
    ASSERT_EQ(run([&](CamConnection& c, SdkError* e) { return c.login(Txt("ann"), Txt("pw x"), t, e); }),
              "onLoginSuccess");
    // S2 is in the world but has owned=0, so the log-in does not list it.
    EXPECT_EQ(names(), (std::vector<std::string>{"S1=Front door"}));
    ASSERT_EQ(conn->getDeviceArray().size(), 1u);
    // The SIP account comes from the camera's own entry, the two ports from the account's
    // sip-server and stun-server.
    EXPECT_EQ(conn->getDeviceArray()[0]->sipAccount, "cam-1");
    EXPECT_EQ(conn->getDeviceArray()[0]->sipServerPort, 5u);
    EXPECT_EQ(conn->getDeviceArray()[0]->stunServerPort, 6u);

    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) {
                  return c.configureDeviceInfo(Txt("S1"), Txt("Hall"), Txt("a"), t, e);
              }),
              "onConfigureDeviceInfoSuccess");
    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.queryDeviceInfo(Txt("S1"), t, e); }),
              "onQueryDeviceInfoSuccess");
    // The new name comes back through a separate query, so the rename reached the service's state.
    EXPECT_EQ(rec->info["Name"], "Hall");
    EXPECT_EQ(rec->info["EquipNo"], "S1");
    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.queryDeviceInfo(Txt("S2"), t, e); }),
              "onQueryDeviceInfoFail -34"); // -415: not in the account

    // Adding: a wrong code (-410), the right one, then again (-409: in use).
    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.addCamera(Txt("S2"), Txt("21"), t, e); }),
              "onAddDeviceFail -17");
    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.addCamera(Txt("S2"), Txt("22"), t, e); }),
              "onAddDeviceSuccess");
    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.addCamera(Txt("S2"), Txt("22"), t, e); }),
              "onAddDeviceFail -16");
    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.refreshNetworkDeviceList(t, e); }),
              "onRefreshNetworkDeviceListSuccess");
    // S1 keeps its new name through the refresh, and S2 arrives with the name the world file gives
    // it.
    EXPECT_EQ(names(), (std::vector<std::string>{"S1=Hall", "S2=Back"}));

    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.removeCamera(Txt("S1"), t, e); }),
              "onRemoveDeviceSuccess");
    // The second removal fails because the first one already took the camera out of the account.
    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.removeCamera(Txt("S1"), t, e); }),
              "onRemoveDeviceFail -20");
    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.refreshNetworkDeviceList(t, e); }),
              "onRefreshNetworkDeviceListSuccess");
    EXPECT_EQ(names(), (std::vector<std::string>{"S2=Back"}));

    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.checkVersion(t, e); }), "onCheckVersionSuccess");
    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.claimPassword(Txt("ann"), t, e); }),
              "onClaimPasswordFail -25"); // not served: the service's system error, -500
    // Read before the log-out, to be compared with the session named in the last request.
    const std::string session = conn->soapOp().sessionId().value_or("");
    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.logout(t, e); }), "onLogoutSuccess");
    // The session is gone with the log-out: a request naming it is refused.
    conn->setIsLoggedIn(true);
    // With the flag forced back on, the connection sends the request. The result is a failure
    // event and not "refused", so it came by way of the delegate.
    EXPECT_EQ(run([&](CamConnection& c, SdkError* e) { return c.refreshNetworkDeviceList(t, e); }),
              "onRefreshNetworkDeviceListFail -13");
    EXPECT_EQ(peer->requests().back().field("SessionID"), session);
}

} // namespace
