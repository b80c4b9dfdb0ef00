#pragma once
// The camera administrator windows against the camera simulator on loopback, on the settings
// windows' rig: their LAN clients pointed at the simulator, the rig's in-memory credential store,
// delegates that record what the windows tell them, and a reader of the datagrams the simulator
// logged.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SettingsRig.h"
#include "settings/AdminEntry.h"
#include "settings/VQAuthenAdminInfoWindowController.h"
#include "settings/VQSetAdminPasswordWindowController.h"
#include "settings/VQTermDeviceAdminInfoWindowController.h"
#include "ui/services/CredentialStore.h"

namespace vq::app::test {

using Login = VQAuthenAdminInfoWindowController;
using Account = VQTermDeviceAdminInfoWindowController;
using StreamPassword = VQSetAdminPasswordWindowController;

struct RecordingLoginDelegate : VQAuthenAdminInfoWindowDelegate {
    std::vector<std::string> calls;
    std::shared_ptr<sdk::Dict> nextAction;
    void onAuthenAdminInfoSuccess(Login&, const std::shared_ptr<sdk::Dict>& next) override {
        calls.push_back("success");
        nextAction = next;
    }
    void onAuthenAdminInfoWindowCancel(Login&) override { calls.push_back("cancel"); }
    void onAuthenAdminInfoWindowClose(Login&) override { calls.push_back("close"); }
};

struct RecordingAccountDelegate : VQTermDeviceAdminInfoWindowDelegate {
    std::vector<std::string> calls;
    void onTermDeviceAdminInfoWindowSuccess(Account&) override { calls.push_back("success"); }
    void onTermDeviceAdminInfoWindowClose(Account&) override { calls.push_back("close"); }
};

struct RecordingStreamPasswordDelegate : VQSetAdminPasswordWindowDelegate {
    std::vector<std::string> calls;
    void onSetAdminPasswordSuccess(StreamPassword&) override { calls.push_back("success"); }
    void onSetAdminPasswordoWindowCancel(StreamPassword&) override { calls.push_back("cancel"); }
    void onSetAdminPasswordWindowClose(StreamPassword&) override { calls.push_back("close"); }
};

// Standard Base64 with padding, read back (the simulator logs each datagram so).
inline std::string fromBase64(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) break;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return out;
}

// A member of one JSON event line given as text ("raw": "...").
inline std::string jsonText(const std::string& line, const std::string& member) {
    const std::string head = "\"" + member + "\": \"";
    const size_t at = line.find(head);
    if (at == std::string::npos) return {};
    const size_t from = at + head.size();
    return line.substr(from, line.find('"', from) - from);
}

// The <auth> element of a logged request: Base64 of "user:password".
inline std::string authOf(const std::string& requestLine) {
    const std::string datagram = fromBase64(jsonText(requestLine, "raw"));
    const size_t at = datagram.find("<auth>");
    if (at == std::string::npos) return {};
    const size_t from = at + 6;
    return datagram.substr(from, datagram.find("</auth>", from) - from);
}

class AdminFixture : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        setAdminLocalSettingFactory([this] {
            auto s = lan::LocalSetting::create();
            s->setInterfaceSource([this] {
                return interfacesUp ? lan::InterfaceTable{{"0a:1b:2c:3d:4e:01", "127.0.0.1"}} : lan::InterfaceTable{};
            });
            s->setCameraPort(sim ? sim->port() : 9);
            lan::LocalSettingTimings t;
            t.exchangeWaitSec = 0.05;
            s->setTimings(t);
            made_.push_back(s);
            return s;
        });
    }
    void TearDown() override {
        keep_.clear();
        rig.clock.advanceSec(600);
        for (auto& s : made_)
            rig.runLoop.runUntil([&] { return s->stats().workersEnded == s->stats().workersStarted; }, 15.0);
        rig.runLoop.runUntilIdle();
        setAdminLocalSettingFactory(nullptr);
        SettingsFixture::TearDown();
    }

    // The simulated camera takes an accepted account change as its new administrator account.
    void startSim(const std::string& extraJson = "") { SettingsFixture::startSim(withAccountChange(extraJson)); }
    void newSim(const std::string& extraJson = "") {
        sim = std::make_unique<CamSim>(withAccountChange(extraJson));
        ASSERT_NE(sim->port(), 0);
    }
    static std::string withAccountChange(const std::string& extraJson) {
        return extraJson.empty() ? R"("admin_change": true)" : R"("admin_change": true, )" + extraJson;
    }

    ui::MemoryCredentialStore& store() { return static_cast<ui::MemoryCredentialStore&>(*rig.services.credentials); }
    void remember(const std::string& number, ui::SecretDictionary fields) {
        ASSERT_EQ(store().store(number, ui::Secret{std::move(fields)}), ui::CredentialError::Ok);
    }
    void remember(const std::string& number, const std::string& user, const std::string& password) {
        remember(number, {{kAdminEntryUsername, user}, {kAdminEntryPassword, password}});
    }
    // The entry as the store holds it: both fields, or nothing.
    std::optional<std::pair<std::string, std::string>> remembered(const std::string& number) {
        auto it = store().items.find(number);
        if (it == store().items.end()) return std::nullopt;
        const auto* d = std::get_if<ui::SecretDictionary>(&it->second);
        if (!d || !d->count(kAdminEntryUsername) || !d->count(kAdminEntryPassword)) return std::nullopt;
        return std::make_pair(d->at(kAdminEntryUsername), d->at(kAdminEntryPassword));
    }

    // The camera as the LAN search left it: no administrator credentials yet.
    static sdk::TermDeviceRef searched(const std::string& number = "SN1") {
        auto d = camera();
        d->deviceNumber = number;
        d->localUsername.reset();
        d->localPassword.reset();
        return d;
    }
    static std::pair<std::string, std::string> credentialsOf(const sdk::TermDeviceRef& d) {
        return {d->localUsername.value_or("<none>"), d->localPassword.value_or("<none>")};
    }

    // As the main window does it: made, given the delegate and the camera, kept in its list.
    std::shared_ptr<Login> makeLogin(const sdk::TermDeviceRef& device) {
        devices_.push_back(device);
        auto c = std::make_shared<Login>();
        c->setDelegate(loginDelegate);
        c->setTermDevice(device);
        c->setNextActionDict(std::make_shared<sdk::Dict>(sdk::Dict{{"action", "nextActionIsUserInfo"}}));
        keep_.push_back(c);
        return c;
    }
    template <class W, class D>
    std::shared_ptr<W> openWindow(const sdk::TermDeviceRef& device, const std::shared_ptr<D>& delegate) {
        devices_.push_back(device);
        auto c = std::make_shared<W>();
        c->setDelegate(delegate);
        c->setTermDevice(device);
        ui::Window* w = c->window();
        EXPECT_NE(w, nullptr) << c->loadResult().failure;
        if (w) w->makeKeyAndOrderFront();
        keep_.push_back(c);
        return c;
    }
    std::shared_ptr<Account> openAccount(const sdk::TermDeviceRef& device) {
        return openWindow<Account>(device, accountDelegate);
    }
    std::shared_ptr<StreamPassword> openStreamPassword(const sdk::TermDeviceRef& device) {
        return openWindow<StreamPassword>(device, streamDelegate);
    }

    // The main window's list lets go of it.
    void drop(const std::shared_ptr<ui::appkit::WindowController>& c) { std::erase(keep_, c); }
    // The prompts close: the next step starts with none shown.
    void letPromptsGo() { rig.loop->runForSec(3); }
    size_t requestCount(const std::string& cmd) { return sim ? sim->requestsOf(cmd).size() : 0; }
    // The simulator's lines come on their own: a reply can be in before its request's line.
    std::vector<std::string> waitRequestsOf(const std::string& cmd, size_t n) {
        EXPECT_TRUE(sim->waitRequestsOf(cmd, n)) << n << " " << cmd;
        return sim->requestsOf(cmd);
    }
    std::vector<std::string> waitRequests(const std::string& cmd, const std::string& name, size_t n) {
        EXPECT_TRUE(sim->waitRequests(cmd, name, n)) << n << " " << cmd << " " << name;
        return sim->requests(cmd, name);
    }

    std::shared_ptr<RecordingLoginDelegate> loginDelegate = std::make_shared<RecordingLoginDelegate>();
    std::shared_ptr<RecordingAccountDelegate> accountDelegate = std::make_shared<RecordingAccountDelegate>();
    std::shared_ptr<RecordingStreamPasswordDelegate> streamDelegate =
        std::make_shared<RecordingStreamPasswordDelegate>();

private:
    std::vector<std::shared_ptr<lan::LocalSetting>> made_;
    std::vector<std::shared_ptr<ui::appkit::WindowController>> keep_;
    std::vector<sdk::TermDeviceRef> devices_;
};

} // namespace vq::app::test
