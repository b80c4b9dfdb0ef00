#pragma once
// The peers of the cloud property window's end-to-end runs on loopback: stund, the sipp camera of
// camera_media_config.xml behind kamailio with its media sender, the gSOAP cloud service answering
// the log-in with that camera listed, a logged-in connection whose delegate is the main window, and
// the property window made as the main window makes it, routed through a recording delegate that
// stands for the main window's dialog. Every peer runs on free ports and is stopped by its pid.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "CameraRoute.h"
#include "ListedCameraCloud.h"
#include "VideoRig.h"
#include "app/cloud/VQInternetProtertySettingWindowController.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "foundation/NetInterfaces.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"

namespace vq::app::test {

using PropertyWindow = VQInternetProtertySettingWindowController;

// The main window's side of the window as its dialog will be: a cloud request under way makes the
// window the receiver of the cloud answers; the other messages are kept.
class RoutingDelegate : public VQInternetProtertySettingWindowControllerDelegate {
public:
    explicit RoutingDelegate(VQMultiVideoWindowController& main) : main_(main) {}
    bool respondsToSelector(ui::appkit::Selector) const override { return true; }
    void onCanConnectionMSGSendWindow(PropertyWindow* w) override { main_.setCanConnectionMSGSendWindow(w); }
    void onInternetProtertyWindowDone(PropertyWindow*) override { got.push_back("done"); }
    void onInternetProtertyWindowCancel(PropertyWindow*) override { got.push_back("cancel"); }
    void onInternetProtertyWindowClose(PropertyWindow*) override { got.push_back("close"); }
    std::vector<std::string> got;

private:
    VQMultiVideoWindowController& main_;
};

// The window as the main window's list holds it.
class PropertyDialog : public CameraDialog {
public:
    explicit PropertyDialog(std::shared_ptr<PropertyWindow> w) : w_(std::move(w)) {}
    CameraDialogKind kind() const override { return CameraDialogKind::CloudProperty; }
    sdk::TermDeviceRef termDevice() const override { return w_->getTermDevice(); }
    void bringToFront() override {}
    PropertyWindow* cloudPropertyWindow() const override { return w_.get(); }

private:
    std::shared_ptr<PropertyWindow> w_;
};

// An idle camera's answers handed to the main window by their tags, as its delegate for idle
// cameras does.
class IdleCameraRelay : public sdk::TermDeviceDelegate {
public:
    explicit IdleCameraRelay(VQMultiVideoWindowController& main) : main_(main) {}
    void onGetTermGeneralConfigSuccess(const sdk::TermDeviceRef& d, const sdk::Dict& a,
                                       const sdk::Value& tag) override {
        if (is(tag, kInternetVideoProtertyTag)) main_.onGetTermGeneralConfigureVideoSuccess(d, a);
        if (is(tag, kInternetAudioProtertyTag)) main_.onGetTermGeneralConfigureAudioSuccess(d, a);
    }
    void onGetTermGeneralConfigFail(const sdk::TermDeviceRef& d, const sdk::Value& tag, int64_t e) override {
        if (is(tag, kInternetVideoProtertyTag)) main_.onGetTermGeneralConfigureVideoFail(d, e);
        if (is(tag, kInternetAudioProtertyTag)) main_.onGetTermGeneralConfigureAudioFail(d, e);
    }
    void onSetTermGeneralConfigSuccess(const sdk::TermDeviceRef& d, const sdk::Value& tag) override {
        if (is(tag, kInternetVideoProtertyTag)) main_.onSetTermGeneralConfigureVideoSuccess(d);
        if (is(tag, kInternetAudioProtertyTag)) main_.onSetTermGeneralConfigureAudioSuccess(d);
    }
    void onSetTermGeneralConfigFail(const sdk::TermDeviceRef& d, const sdk::Value& tag, int64_t e) override {
        if (is(tag, kInternetVideoProtertyTag)) main_.onSetTermGeneralConfigureVideoFail(d, e);
        if (is(tag, kInternetAudioProtertyTag)) main_.onSetTermGeneralConfigureAudioFail(d, e);
    }

private:
    static bool is(const sdk::Value& tag, const char* text) { return tag.text() && *tag.text() == text; }
    VQMultiVideoWindowController& main_;
};

class CloudPropertyWorld {
public:
    // The record query's answer, also taken by the renames: the serial number, the name (with
    // characters markup would take) and the firmware version.
    static constexpr const char* kRecord =
        "<WSResponse><ErrorInfo><Code>0</Code><Description>d</Description></ErrorInfo>"
        "<EquipNO>VQ0009876</EquipNO><Name>&lt;b&gt;Hall&lt;/b&gt; &amp; porch</Name>"
        "<CurrentFirmwareVersion>3.2.1</CurrentFirmwareVersion></WSResponse>";

    // Everything up to a logged-in connection and the main window; false (with a test failure)
    // when a peer would not start.
    bool start() {
        vq::net::setLanInterfaceNames("vq-none"); // the LAN probe's broadcasts belong in the lab
        if (!stund.start() || !audioSink.bound()) return fail("stund or the audio sink");
        rig = std::make_unique<VideoRig>(peers::SenderOptions{}, false, false);
        vq::test::Sipp::Run run = cameraRun(audioSink, rig->sender->port());
        logScenario(run, camera);
        if (!camera.startWith("camera_media_config", run)) return fail(camera.log());
        kamailio = kamailioTo(camera);
        if (!kamailio->start()) return fail(kamailio->log());
        adapterOnLoopback();
        adapter = sdk::SipAdapter::adapter();
        if (!rig->pumpUntil([&] { return adapter->operation().localPort() != 0; }, 5000)) return fail("adapter");
        world = std::make_unique<ListedCameraCloud>(kamailio->port(0), stund.ip(), stund.port());
        if (!world->service.running()) return fail("cloud service");
        connection = sdk::CamConnection::init();
        auto login = std::make_shared<LoginRecorder>();
        connection->setDelegate(login);
        sdk::SdkError err = 0;
        if (!connection->login(std::string("viewer"), std::string("secret"), 10, &err)) return fail("login");
        if (!rig->pumpUntil([&] { return !login->outcome.empty(); }, 15000) || login->outcome != "ok")
            return fail("login: " + login->outcome);
        if (connection->getDeviceArray().size() != 1u) return fail("device list");
        listed = connection->getDeviceArray()[0];
        world->service.setAnswer(kRecord);

        main = std::make_shared<VQMultiVideoWindowController>();
        main->setCamConnection(connection.get());
        main->setLocalSearch([] {});
        main->takeCamConnectionResults();
        ui::Window* mw = main->window();
        if (!mw) return fail(main->loadResult().failure);
        mw->makeKeyAndOrderFront();
        routing = std::make_unique<RoutingDelegate>(*main);
        return true;
    }

    // The listed camera playing in the grid's first view.
    bool play() {
        cell = main->videoViewControllerArray().at(0).get();
        view = cell->controller();
        if (!view) return fail("no live view");
        view->setTermDevice(listed);
        view->playVideo();
        return rig->pumpUntil([&] { return !view->configureDict().empty(); }, 15000) || fail(camera.log());
    }

    // The window as the main window sets it up, listed, loaded and shown: its device tab's query
    // answered.
    bool openWindow() {
        window = std::make_shared<PropertyWindow>();
        window->setCamconnection(connection.get());
        window->setDelegate(routing.get());
        window->setTermDevice(listed);
        main->internetProtertyWindowArray().push_back(std::make_shared<PropertyDialog>(window));
        if (!window->window()) return fail(window->loadResult().failure);
        window->window()->makeKeyAndOrderFront();
        return rig->pumpUntil([&] { return !window->equipNO->value().empty(); }, 15000) || fail("no record");
    }

    bool pumpUntil(const std::function<bool()>& pred, int ms = 15000) {
        return rig->pumpUntil(pred, ms) || fail(camera.log());
    }

    // The requests of one operation at the service, oldest first.
    std::vector<vq::test::CloudService::Request> requestsOf(const std::string& op) const {
        std::vector<vq::test::CloudService::Request> out;
        for (const auto& r : world->service.requests())
            if (r.field("TransactionName") == op) out.push_back(r);
        return out;
    }

    // The bodies the camera took, by name, in order ("unmatched" for any other).
    std::vector<std::string> cameraMessages() const {
        const std::string log = vq::test::readFile(camera.dir() + "/camera.log");
        std::vector<std::string> out;
        for (size_t at = log.find("message "); at != std::string::npos; at = log.find("message ", at + 1))
            out.push_back(log.substr(at + 8, log.find(';', at) - at - 8));
        return out;
    }

    // Stops the playing camera (its BYE) and lets go of the windows.
    void stopWindows() {
        if (main) {
            main->internetProtertyWindowArray().clear();
            main->setCanConnectionMSGSendWindow(nullptr);
        }
        window.reset();
        if (view && view->isPlaying()) {
            const int byes = adapter->stats().byesQueued;
            main->videoViewHasSelected(cell);
            main->playVideo(nullptr);
            EXPECT_TRUE(rig->pumpUntil([&] { return adapter->stats().byesQueued == byes + 1; })) << camera.log();
        }
        if (rig) rig->sender->stop();
        if (view) view->setTermDevice(nullptr);
        if (main) main->releaseWindow();
        main.reset();
        view = nullptr; // the grid's views went with it
        cell = nullptr;
    }

    ~CloudPropertyWorld() {
        stopWindows();
        routing.reset();
        connection.reset();
        rig.reset();
        adapter.reset();
        endCameraRoute(kamailio, camera, stund);
    }

    vq::test::Stund stund;
    vq::test::UdpSocket audioSink;
    std::unique_ptr<VideoRig> rig;
    vq::test::Sipp camera;
    std::unique_ptr<vq::test::Kamailio> kamailio;
    std::shared_ptr<sdk::SipAdapter> adapter;
    std::unique_ptr<ListedCameraCloud> world;
    std::shared_ptr<sdk::CamConnection> connection;
    sdk::TermDeviceRef listed;
    std::shared_ptr<VQMultiVideoWindowController> main;
    std::unique_ptr<RoutingDelegate> routing;
    GridVideoView* cell = nullptr;
    VQVideoViewController* view = nullptr;
    std::shared_ptr<PropertyWindow> window;

private:
    static bool fail(const std::string& why) {
        ADD_FAILURE() << why;
        return false;
    }
};

} // namespace vq::app::test
