// The quit against the gSOAP cloud service on loopback, on the real clock: logged in, the logout
// reaches the service and its answer comes back within the quit's half-second run of the main
// loop; logged out, nothing is sent and the wait is the same.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AppRig.h"
#include "AppServices.h"
#include "CloudService.h"
#include "app/AppDelegate.h"
#include "foundation/NetInterfaces.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "session/SoapOperation.h"

namespace vq::app {
namespace {

const std::string kOk = "<WSResponse><ErrorInfo><Code>0</Code><Description>d</Description></ErrorInfo>"
                        "<SessionID>S-1</SessionID><UserConfigInfo><SipServer><Name>sip</Name><Domain>127.0.0.1"
                        "</Domain><IP>127.0.0.1</IP><Port>9</Port></SipServer></UserConfigInfo>"
                        "<UserDeviceList></UserDeviceList></WSResponse>";

class Outcomes : public sdk::CamConnectionDelegate {
public:
    void onLoginSuccess() override { events.push_back("login"); }
    void onLoginFail(int64_t e) override { events.push_back("login " + std::to_string(e)); }
    void onLogoutSuccess() override { events.push_back("logout"); }
    void onLogoutFail(int64_t e) override { events.push_back("logout " + std::to_string(e)); }
    std::vector<std::string> events;
};

// The application on the process's main run loop, which the connection answers on, with the
// system clock: the quit's wait is real time, in which the request must leave and its answer come.
struct RealClockRig {
    RealClockRig() : dir("macquit") {
        runLoop.bindToCurrentThread();
        loop = ui::Loop::onRunLoop(runLoop);
        model = std::make_unique<ui::Application>(*loop);
        services = ui::Services::Doubles(dir.path(), [](const std::string&) {});
        test::useAppResources(services, *model, dir.path());
        registerClasses();
        registerSettingsClasses();
        app = std::make_unique<ui::appkit::AppKitApplication>(*model, services);
    }
    ~RealClockRig() {
        app.reset();
        model.reset();
        loop.reset();
        runLoop.runUntilIdle();
    }
    RunLoop& runLoop = RunLoop::main();
    std::unique_ptr<ui::Loop> loop;
    std::unique_ptr<ui::Application> model;
    vq::test::TempDir dir;
    ui::Services services;
    std::unique_ptr<ui::appkit::AppKitApplication> app;
};

int logouts(const vq::test::CloudService& cloud) {
    int n = 0;
    for (const auto& r : cloud.requests())
        n += r.raw.find("<TransactionName>UserLogout<") != std::string::npos;
    return n;
}

TEST(AppQuitPeer, LoggedInTheLogoutIsAnsweredWithinTheQuitsWaitLoggedOutNothingIsSent) {
    vq::net::setLanInterfaceNames(""); // the start-up search is refused: nothing leaves loopback
    vq::test::CloudService cloud;
    ASSERT_TRUE(cloud.running());
    const sdk::SoapServiceSettings saved = sdk::soapServiceSettings();
    sdk::soapServiceSettings().endpointUrl = cloud.url();
    sdk::soapServiceSettings().hostHeader = "cloud.test";
    sdk::soapServiceSettings().serviceNamespace = "http://www.example.com/UserService/";
    cloud.setAnswer(kOk);

    for (bool loggedIn : {true, false}) {
        SCOPED_TRACE(loggedIn);
        const int before = logouts(cloud);
        auto rig = std::make_unique<RealClockRig>();
        auto connection = sdk::CamConnection::init();
        auto outcomes = std::make_shared<Outcomes>();
        connection->setDelegate(outcomes);
        if (loggedIn) {
            sdk::SdkError err = 0;
            ASSERT_TRUE(connection->login(std::string("viewer"), std::string("secret"), 10, &err)) << err;
            ASSERT_TRUE(rig->runLoop.runUntil([&] { return !outcomes->events.empty(); }, 15.0));
            ASSERT_EQ(outcomes->events, std::vector<std::string>{"login"});
            ASSERT_TRUE(connection->isLoggedIn());
        }
        auto d = std::make_shared<AppDelegate>();
        d->setConnectionMaker([&] { return connection; });
        rig->services.defaults->setText(kFirstInstallDefault, "no");
        rig->services.defaults->setText(kSingleTypeDefault, "NO");
        rig->app->setDelegate(d.get());
        rig->app->finishLaunching();
        ASSERT_EQ(d->camConnection(), connection);

        const auto start = std::chrono::steady_clock::now();
        rig->app->terminate();
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(waited, kQuitWaitSec);
        EXPECT_LT(waited, kQuitWaitSec + 2.0);
        // Within the wait: the request reached the service and its answer came back.
        const std::vector<std::string> expected =
            loggedIn ? std::vector<std::string>{"login", "logout"} : std::vector<std::string>{};
        EXPECT_EQ(outcomes->events, expected);
        EXPECT_EQ(connection->delegate(), outcomes);
        // The connection keeps a delegate it is told to drop (it ignores null), but holds it only
        // weakly: once what it answered is gone, nothing is reached.
        outcomes.reset();
        EXPECT_EQ(connection->delegate(), nullptr);
        // The service's log of what it read may trail its answer a little.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (logouts(cloud) == before && loggedIn && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(logouts(cloud) - before, loggedIn ? 1 : 0);
        if (loggedIn) {
            EXPECT_FALSE(connection->isLoggedIn());
        }

        rig->app->setDelegate(nullptr);
        d.reset();
        connection.reset();
        rig.reset();
    }
    sdk::SipAdapter::destroyEverything();
    sdk::soapServiceSettings() = saved;
    vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
}

} // namespace
} // namespace vq::app
