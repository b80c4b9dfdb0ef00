// The three administrator windows one after the other against one simulated camera, as the main
// window runs them: a login, an account change, the next login's silent attempt with the new
// pair, a stale pair refused, a stream password; and no secret left anywhere but the store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "AdminRig.h"
#include "ui/Driver.h"
#include "ui/services/UserDefaults.h"

namespace vq::app::test {
namespace {

class AdminFlow : public AdminFixture {
protected:
    // A login whose silent attempt ran; true when it went back to the delegate.
    bool silentLogin(const sdk::TermDeviceRef& device, std::shared_ptr<Login>* out = nullptr) {
        loginDelegate->calls.clear();
        auto c = makeLogin(device);
        c->authentication();
        if (c->isUserDefaults()) settle(c->localSetting());
        if (out) *out = c;
        return loginDelegate->calls == std::vector<std::string>{"success"};
    }
};

TEST_F(AdminFlow, AnAccountChangeAtTheCameraIsTakenByTheNextSilentLoginAndTheStalePairIsRefused) {
    startSim();
    auto device = searched();
    // First login: nothing remembered, the person types the camera's pair, the box off.
    std::shared_ptr<Login> login;
    EXPECT_FALSE(silentLogin(device, &login));
    ASSERT_TRUE(login->window()->isVisible());
    login->adminName->setValue("admin");
    login->adminPassword->setValue("pw12");
    login->done(nullptr);
    settle(login->localSetting());
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamAdminPasswordIsWrong")});
    letPromptsGo();
    newSim(R"("password": "pw12")");
    login = makeLogin(device);
    login->authentication();
    login->adminName->setValue("admin");
    login->adminPassword->setValue("pw12");
    login->done(nullptr);
    settle(login->localSetting());
    ASSERT_EQ(loginDelegate->calls, std::vector<std::string>{"success"});
    EXPECT_EQ(authOf(waitRequestsOf("auth admin", 1).at(0)), "YWRtaW46cHcxMg=="); // admin:pw12
    EXPECT_FALSE(store().items.count("SN1"));
    drop(login);

    // The account change.
    auto account = openAccount(device);
    account->username->setValue("root1");
    account->newPassword->setValue("Newpass1");
    account->VerifyPassword->setValue("Newpass1");
    account->done(nullptr);
    settle(account->localSetting());
    ASSERT_EQ(accountDelegate->calls, std::vector<std::string>{"success"});
    EXPECT_EQ(credentialsOf(device), std::make_pair(std::string("admin"), std::string("pw12")));
    drop(account);
    letPromptsGo();

    // The next login is silent with the new pair, and the camera object takes it.
    EXPECT_TRUE(silentLogin(device));
    EXPECT_EQ(authOf(waitRequestsOf("auth admin", 2).back()), "cm9vdDE6TmV3cGFzczE="); // root1:Newpass1
    EXPECT_EQ(credentialsOf(device), std::make_pair(std::string("root1"), std::string("Newpass1")));

    // The stream password goes with those credentials.
    auto stream = openStreamPassword(device);
    stream->newPassword->setValue("Str3am");
    stream->verifyPassword->setValue("Str3am");
    stream->done(nullptr);
    settle(stream->localSetting());
    EXPECT_EQ(streamDelegate->calls, std::vector<std::string>{"success"});
    EXPECT_EQ(authOf(waitRequests("set", "video rtpkey", 1).at(0)), "cm9vdDE6TmV3cGFzczE=");
    letPromptsGo();

    // The old pair remembered again: refused with 2, the window asks, and the entry stays.
    remember("SN1", "admin", "pw12");
    std::shared_ptr<Login> stale;
    EXPECT_FALSE(silentLogin(device, &stale));
    EXPECT_TRUE(stale->window()->isVisible());
    EXPECT_TRUE(prompts().empty());
    EXPECT_EQ(remembered("SN1"), std::make_pair(std::string("admin"), std::string("pw12")));
}

// Every file below a folder, read whole.
std::string allFiles(const std::string& folder) {
    std::string out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        out += ss.str();
    }
    return out;
}

TEST_F(AdminFlow, NoSecretIsLeftInTheSettingsTheDataFolderOrTheLog) {
    const std::string adminSecret = "Qv7adminSecret", newSecret = "Zk4newSecret", streamSecret = "Wm2streamKey";
    startSim(R"("password": ")" + adminSecret + "\"");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto device = searched();
    ui::Driver d(*rig.model);
    // A refused try, then the right pair with the box on.
    std::shared_ptr<Login> login;
    silentLogin(device, &login);
    ASSERT_TRUE(d.click("authenAdminInfo/adminName"));
    ASSERT_TRUE(d.type("admin"));
    ASSERT_TRUE(d.click("authenAdminInfo/adminPassword"));
    ASSERT_TRUE(d.type(newSecret));
    ASSERT_TRUE(d.key(ui::Key::Return));
    settle(login->localSetting());
    login->adminPassword->setValue(adminSecret);
    login->isRememberButton->setState(ui::ButtonState::On);
    login->done(nullptr);
    settle(login->localSetting());
    const std::string dump = d.dump();
    drop(login);
    // The account change (refused once by its checks), and the stream password.
    auto account = openAccount(device);
    account->username->setValue("root1");
    account->newPassword->setValue(newSecret);
    account->VerifyPassword->setValue(newSecret + "x");
    account->done(nullptr);
    account->VerifyPassword->setValue(newSecret);
    account->done(nullptr);
    settle(account->localSetting());
    // Every LAN action starts with a login: silent now, with the new pair.
    EXPECT_TRUE(silentLogin(device));
    auto stream = openStreamPassword(device);
    stream->newPassword->setValue(streamSecret);
    stream->verifyPassword->setValue(streamSecret);
    stream->done(nullptr);
    settle(stream->localSetting());
    const std::string dumpAfter = d.dump();
    letPromptsGo();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();

    // It all happened: the pair was remembered and then replaced by the new one.
    EXPECT_EQ(accountDelegate->calls, std::vector<std::string>{"success"});
    EXPECT_EQ(streamDelegate->calls, std::vector<std::string>{"success"});
    EXPECT_EQ(remembered("SN1"), std::make_pair(std::string("root1"), newSecret));

    auto& defaults = static_cast<ui::MemoryUserDefaults&>(*rig.services.defaults);
    std::string settings;
    for (const auto& [k, v] : defaults.values)
        settings += k + "=" + v + "\n";
    const std::string files = allFiles(rig.dir.path());
    for (const std::string& secret : {adminSecret, newSecret, streamSecret}) {
        SCOPED_TRACE(secret);
        EXPECT_FALSE(has(err, secret));
        EXPECT_FALSE(has(out, secret));
        EXPECT_FALSE(has(settings, secret));
        EXPECT_FALSE(has(files, secret));
        EXPECT_FALSE(has(dump, secret)); // the windows as the model shows them: secure fields
        EXPECT_FALSE(has(dumpAfter, secret));
    }
}

} // namespace
} // namespace vq::app::test
