// The main window's account and LAN results end to end on loopback. The gSOAP cloud service on a
// free port refuses a log-in with -407 (the remembered login goes, the message shows) and then
// lists two cameras (each reports to the window, the toolbar shows the logged-in images) before
// the logout. The camera simulator's LAN module answers the window's own searches and renames:
// a rename answered 0 takes the name, one answered 1 shows its message, one refused for the
// administrator password clears the held credentials; the next search finds the camera with the
// name the camera holds now and keeps its entry object, and a search it no longer answers drops
// it while the camera added by address stays. Both peers are stopped by their pids.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AppRig.h"
#include "CloudService.h"
#include "SettingsRig.h"
#include "app/lan/LanSettings.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "foundation/NetInterfaces.h"
#include "foundation/UrlLoader.h"
#include "lanconfig/LocalSetting.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "session/SoapOperation.h"
#include "session/TermDeviceDelegate.h"
#include "ui/services/CredentialStore.h"

namespace vq::app::test {
namespace {

std::string listOf(const std::vector<std::pair<const char*, const char*>>& cameras) {
    std::string items;
    for (const auto& [serial, name] : cameras)
        items += std::string("<Item><EquipNo>") + serial + "</EquipNo><Name>" + name + "</Name><Account>a-" + serial +
                 "</Account><Online>1</Online><Platform>A2000</Platform></Item>";
    return "<WSResponse><ErrorInfo><Code>0</Code><Description>d</Description></ErrorInfo>"
           "<SessionID>S-1</SessionID><UserConfigInfo><SipServer><Name>sip</Name><Domain>127.0.0.1</Domain>"
           "<IP>127.0.0.1</IP><Port>9</Port></SipServer></UserConfigInfo><UserDeviceList>" +
           items + "</UserDeviceList></WSResponse>";
}

struct IdleEvents : sdk::TermDeviceDelegate {};

struct Peer {
    AppRig rig;
    std::vector<std::string> prompts() {
        std::vector<std::string> out;
        for (ui::Window* w : rig.model.orderedWindows())
            if (auto* l = dynamic_cast<ui::Label*>(w->findView("message")); l && w->isVisible())
                out.push_back(l->text());
        return out;
    }
    std::string text(const char* key) { return rig.services.strings->text(key); }
    bool pump(const std::function<bool()>& pred, bool advance = false) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (;;) {
            rig.loop->runReady();
            RunLoop::main().runUntilIdle();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            if (advance) rig.clock.advanceSec(0.1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Lets the messages shown so far close.
    void settle() {
        for (int i = 0; i < 30; ++i) {
            rig.clock.advanceSec(0.1);
            rig.loop->runReady();
            RunLoop::main().runUntilIdle();
        }
    }
};

TEST(MainWindowResultsPeer, ARefusedLoginForgetsTheRememberedOneAGoodOneListsTheCamerasForTheWindow) {
    vq::net::setLanInterfaceNames("vq-none"); // the log-in's LAN probe belongs in the lab
    Peer p;
    vq::test::CloudService cloud;
    ASSERT_TRUE(cloud.running());
    const sdk::SoapServiceSettings saved = sdk::soapServiceSettings();
    sdk::soapServiceSettings().endpointUrl = cloud.url();
    sdk::soapServiceSettings().hostHeader = "cloud.test";
    sdk::soapServiceSettings().serviceNamespace = "http://www.example.com/UserService/";
    cloud.setUsers({{"viewer", urlauth::md5Hex("Secret42")}});

    auto connection = sdk::CamConnection::init();
    auto idle = std::make_shared<IdleEvents>();
    {
        auto c = std::make_shared<VQMultiVideoWindowController>();
        c->setLocalSearch([] {});
        c->setIdleCameraDelegate(idle);
        c->setCamConnection(connection.get());
        c->takeCamConnectionResults();
        ASSERT_NE(c->window(), nullptr) << c->loadResult().failure;
        auto& defaults = *p.rig.services.defaults;
        defaults.setText(kRememberFlagDefault, "yes");
        defaults.setText(kAutoLoginFlagDefault, "yes");
        defaults.setText(kUsernameDefault, "viewer");
        p.rig.services.credentials->store(kPasswordCredential, ui::Secret{std::string("Secret42")});

        // 1. Refused with -407: the four login keys go, the message shows.
        cloud.setAnswer("<WSResponse><ErrorInfo><Code>-407</Code><Description>d</Description></ErrorInfo>"
                        "</WSResponse>");
        sdk::SdkError error = 0;
        ASSERT_TRUE(connection->login(std::string("viewer"), std::string("Secret42"), 5.0, &error)) << error;
        ASSERT_TRUE(p.pump([&] { return !p.prompts().empty(); }));
        EXPECT_EQ(p.prompts(), std::vector<std::string>{p.text("kIPCAMErrorLoginPassword")});
        for (const char* k : {kRememberFlagDefault, kAutoLoginFlagDefault, kUsernameDefault})
            EXPECT_FALSE(defaults.text(k).has_value()) << k;
        ui::Secret secret;
        EXPECT_NE(p.rig.services.credentials->load(kPasswordCredential, secret), ui::CredentialError::Ok);
        EXPECT_FALSE(connection->isLoggedIn());
        p.settle();

        // 2. Accepted: the two cameras report to the window; the toolbar shows the account.
        cloud.setAnswer(listOf({{"VQ0000001", "Porch"}, {"VQ0000002", "Hall"}}));
        ASSERT_TRUE(connection->login(std::string("viewer"), std::string("Secret42"), 5.0, &error)) << error;
        ASSERT_TRUE(p.pump([&] { return connection->isLoggedIn(); }));
        ASSERT_TRUE(p.pump([&] { return c->upBoxUserButton->image() == "User_5.png"; }));
        EXPECT_EQ(c->upBoxDeviceButton->image(), "ShowDevice_2.png");
        ASSERT_EQ(connection->getDeviceArray().size(), 2u);
        for (const auto& d : connection->getDeviceArray())
            EXPECT_EQ(d->delegate(), idle);
        EXPECT_EQ(c->userViewController()->internetDevices().size(), 2u);
        EXPECT_TRUE(p.prompts().empty());

        // 3. Logged out: the logged-out images.
        ASSERT_TRUE(connection->logout(5.0, &error)) << error;
        ASSERT_TRUE(p.pump([&] { return c->upBoxUserButton->image() == "User_1.png"; }));
        EXPECT_EQ(c->upBoxDeviceButton->image(), "ShowDevice_1.png");
        EXPECT_FALSE(connection->isLoggedIn());
        c->releaseWindow();
    }
    connection.reset();
    sdk::SipAdapter::destroyEverything();
    sdk::soapServiceSettings() = saved;
}

TEST(MainWindowResultsPeer, SearchesAndRenamesAgainstTheCameraSimulatorMergeIntoTheWindowsList) {
    Peer p;
    // The second rename is answered 1; the third search is not answered.
    CamSim sim(R"("script": {"set/name#2": [{"result": "1"}], "search ipcam#3": [{"drop": true}]})");
    ASSERT_NE(sim.port(), 0);
    const LanSettings savedLan = lanSettings();
    setLanSettings({"127.0.0.1", sim.port()});
    auto loopback = [] { return lan::InterfaceTable{{"0a:1b:2c:3d:4e:01", "127.0.0.1"}}; };
    {
        auto c = std::make_shared<VQMultiVideoWindowController>();
        c->localcamConnection()->setInterfaceSource(loopback);
        c->setRenameLocalSettingMaker([&] {
            auto s = makeLocalSetting();
            s->setInterfaceSource(loopback);
            return s;
        });
        auto& list = c->localDeviceList();
        // Loading with an empty list searches.
        ASSERT_NE(c->window(), nullptr) << c->loadResult().failure;
        ASSERT_TRUE(p.pump([&] { return !list.empty(); }, true));
        ASSERT_EQ(list.size(), 1u);
        const sdk::TermDeviceRef camera = list[0];
        EXPECT_EQ(camera->deviceNumber, "SN1");
        EXPECT_EQ(camera->localDeviceName, "Garden");
        c->onAddLocalDeviceWindowDone({{"ipAddr", "127.0.0.9"}, {"ipPort", "80"}});
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(c->userViewController()->localDevices().size(), 2u);

        // A rename answered 0 takes the name.
        camera->localUsername = std::string("admin");
        camera->localPassword = std::string("pw");
        c->changeLocalTermDeviceNameAfterAuthentication(camera, "Porch");
        ASSERT_EQ(c->localSettingArray().size(), 1u);
        ASSERT_TRUE(p.pump([&] { return c->localSettingArray().empty(); }));
        EXPECT_EQ(camera->localDeviceName, "Porch");
        EXPECT_TRUE(p.prompts().empty());
        // One answered 1 keeps the name and shows the message (the camera took the name all the same).
        c->changeLocalTermDeviceNameAfterAuthentication(camera, "Shed");
        ASSERT_TRUE(p.pump([&] { return c->localSettingArray().empty(); }));
        EXPECT_EQ(camera->localDeviceName, "Porch");
        EXPECT_EQ(p.prompts(), std::vector<std::string>{p.text("kIpcamConfigureProtertyFail")});
        p.settle();
        // A wrong administrator password is answered 2: the held credentials go, silently.
        camera->localPassword = std::string("wrong");
        c->changeLocalTermDeviceNameAfterAuthentication(camera, "Barn");
        ASSERT_TRUE(p.pump([&] { return c->localSettingArray().empty(); }));
        EXPECT_EQ(camera->localPassword, "");
        EXPECT_EQ(camera->localUsername, "");
        EXPECT_EQ(camera->localDeviceName, "Porch");
        EXPECT_TRUE(p.prompts().empty());
        EXPECT_EQ(sim.requests("set", "name").size(), 3u);

        // The second search finds the camera under the name it holds now, in the same entry.
        c->refreshLocalDevice();
        ASSERT_TRUE(p.pump([&] { return camera->localDeviceName == "Shed"; }, true));
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0], camera);
        // The third is not answered: the camera left, the one added by address stays.
        c->refreshLocalDevice();
        ASSERT_TRUE(p.pump([&] { return list.size() == 1u; }, true));
        EXPECT_EQ(list[0]->deviceNumber, kAddedByAddressSerial);
        EXPECT_EQ(c->userViewController()->localDevices().size(), 1u);
        c->releaseWindow();
    }
    setLanSettings(savedLan);
}

} // namespace
} // namespace vq::app::test
