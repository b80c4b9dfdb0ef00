// The sharing window's post end to end: a snapshot the live view takes from the media sender's
// stream, posted to all four networks' fakes (lighttpd with Python CGI scripts on loopback). The
// fakes check Tencent's fields, Sina's multipart with its PNG, Facebook's file, message and token,
// and Twitter's form with a signature over no body parameter that oauthlib verifies; the prompts
// come in order and the delegate, as the main window does, releases the window once it is done.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "LighttpdPeer.h"
#include "VideoRig.h"
#include "app/image/ImageFile.h"
#include "app/social/SharePosting.h"
#include "app/social/VQShareTwitterWindowController.h"
#include "ui/appkit/Timers.h"
#include "ui/services/Shell.h"

namespace vq::app {
namespace {

namespace e = share_entries;
using test::VideoRig;

// Dummies: nothing here is a real application's key, secret or address.
const nlohmann::json kScript = {
    {"tencent", {{"client_id", "801000002"}, {"token", "tx-token-dummy-21"}, {"openid", "tx-openid-7"}}},
    {"sina", {{"token", "sina-token-dummy-93"}}},
    {"facebook", {{"token", "fb-token-dummy-48"}}},
    {"twitter",
     {{"consumer_key", "tw-consumer-key-dummy"},
      {"consumer_secret", "tw-consumer-secret-dummy-55"},
      {"access_token", "tw-access-token-dummy-78"},
      {"access_secret", "tw-access-secret-dummy-90"}}},
};

class ShotWindow : public test::RecordingWindow {
public:
    void captureSuccess(const std::string& path) override { shots.push_back(path); }
    std::vector<std::string> shots;
};

// The main window's part: it orders the done window out and lets it go once the call returned.
struct Releaser : VQShareTwitterWindowControllerDelegate {
    std::shared_ptr<VQShareTwitterWindowController> window;
    int dones = 0;
    bool respondsToSelector(ui::appkit::Selector s) const override { return s == share_sel::kDone; }
    void onShareTwitterWindowDone(VQShareTwitterWindowController& w) override {
        ++dones;
        if (ui::Window* win = w.window()) win->orderOut();
        if (window.get() == &w) ui::appkit::performAfterDelay(std::move(window), 0, [] {});
        window = nullptr;
    }
};

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string storedText(const vq::test::LighttpdPeer& server, const std::string& name) {
    const auto b = server.stored(name);
    return b ? std::string(b->begin(), b->end()) : std::string{};
}

sdk::Dict size176() {
    sdk::Dict d;
    d["width"] = std::string("176");
    d["height"] = std::string("144");
    return d;
}

// Every network bound (the log-ins have their own tests), each at its fake service.
void bindAllAt(VideoRig& rig, const vq::test::LighttpdPeer& server) {
    const int64_t now = unixNow();
    auto& store = static_cast<ui::MemoryCredentialStore&>(*rig.services.credentials);
    store.items[e::kTencent] = ui::SecretDictionary{{e::kTencentAppKey, "801000002"},
                                                    {e::kTencentAppSecret, "0123456789abcdef0123456789abcdef"},
                                                    {e::kTencentToken, "tx-token-dummy-21"},
                                                    {e::kTencentOpenId, "tx-openid-7"},
                                                    {e::kTencentLifetime, "604800"},
                                                    {e::kTencentOpenKey, "tx-openkey-dummy-63"},
                                                    {e::kTencentLoginTime, std::to_string(now - 100)}};
    store.items[e::kSina] = ui::SecretDictionary{
        {e::kSinaToken, "sina-token-dummy-93"}, {e::kSinaExpiry, std::to_string(now + 3600)}, {e::kSinaUser, "19"}};
    store.items[kFacebookTokenEntry] = std::string("fb-token-dummy-48");
    store.items[e::kTwitterToken] = std::string("tw-access-token-dummy-78");
    store.items[e::kTwitterSecret] = std::string("tw-access-secret-dummy-90");
    auto& d = *rig.services.defaults;
    using namespace social_keys;
    d.setText(kFacebookTokenExpiry, std::to_string(now + 3600));
    d.setText(kTencentAppKey, "801000002");
    d.setText(kTencentApiBase, server.url("/web/tencent/api/"));
    d.setText(kSinaApiBase, server.url("/web/sina/2/"));
    d.setText(kFacebookGraphBase, server.url("/web/facebook"));
    d.setText(kTwitterConsumerKey, "tw-consumer-key-dummy");
    d.setText(kTwitterConsumerSecret, "tw-consumer-secret-dummy-55");
    d.setText(kTwitterApiBase, server.url("/web/twitter/"));
}

vq::test::LighttpdPeer::Options fakes() {
    vq::test::LighttpdPeer::Options o;
    o.port = 18493;
    o.webTree = "tests/peers/social/www";
    return o;
}

TEST(SharePostFlow, ALiveSnapshotIsPostedToAllFourAndTheWindowIsReleased) {
    VideoRig rig;
    vq::test::LighttpdPeer server(fakes());
    ASSERT_TRUE(server.running()) << server.failure();
    server.putStored("config.json", kScript.dump());
    std::string logged;
    setSocialLog([&](const std::string& l) { logged += l + "\n"; });

    // The snapshot, from the sender's stream through the live view.
    ShotWindow shots;
    rig.view->setDelegate(&shots);
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 10, 10));
    peers::SenderOptions so;
    so.payloadType = sdk::kPayloadTypeFirstStream;
    rig.open(size176());
    rig.sender->stop();
    rig.sender->start(peers::CameraMediaSender(so).packetise(clip.frames));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= 5; }));
    rig.view->capture();
    ASSERT_EQ(shots.shots.size(), 1u);
    const std::string snapshot = shots.shots[0];
    const std::string snapshotBytes = fileText(snapshot);
    ASSERT_EQ(ui::ImageTypeOf(snapshotBytes), ui::ImageType::Jpeg);

    bindAllAt(rig, server);

    Releaser main;
    main.window = std::make_shared<VQShareTwitterWindowController>();
    std::weak_ptr<VQShareTwitterWindowController> shareWindow = main.window;
    main.window->setDelegate(&main);
    main.window->setImagePath(ui::FileUri(snapshot));
    main.window->showWindow();
    ASSERT_TRUE(main.window->loadResult().ok()) << main.window->loadResult().failure;
    for (auto n : {VQShareTwitterWindowController::Sina, VQShareTwitterWindowController::Tencent,
                   VQShareTwitterWindowController::Facebook, VQShareTwitterWindowController::Twitter})
        ASSERT_TRUE(main.window->isSelected(n)) << n;
    const std::string comment = "Porch at dusk \xe2\x80\x94 50% \"live\"";
    main.window->shareTwitterLabel->setValue(comment);
    const auto before = rig.prompts().size();
    ui::Button* share = dynamic_cast<ui::Button*>(main.window->window()->findView("shareButton"));
    ASSERT_NE(share, nullptr);
    ASSERT_TRUE(share->performClick());
    EXPECT_TRUE(main.window->progressIndicator->isAnimating());

    ASSERT_TRUE(rig.pumpUntil([&] { return shareWindow.expired(); }, 30000))
        << "log:\n"
        << logged << "served:\n"
        << storedText(server, "requests.log") << server.log();
    EXPECT_EQ(main.dones, 1);

    std::vector<std::string> prompts = rig.prompts();
    prompts.erase(prompts.begin(), prompts.begin() + long(before));
    std::vector<std::string> want;
    for (const char* k :
         {"kIpcamShareTXWeiboSuccess", "kIpcamShareSinaWeiboSuccess", "kIpcamFacebookSuccess", "kIpcamTwitterSuccess"})
        want.push_back(rig.services.strings->text(k));
    EXPECT_EQ(prompts, want) << "log:\n" << logged << "served:\n" << storedText(server, "requests.log");

    // What the fakes saw: one accepted request each, in order, with the comment.
    std::vector<nlohmann::json> lines;
    std::istringstream log(storedText(server, "requests.log"));
    for (std::string line; std::getline(log, line);)
        lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 4u) << storedText(server, "requests.log");
    const char* services[] = {"tencent", "sina", "facebook", "twitter"};
    const char* commentField[] = {"content", "status", "message", "status"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i]["service"], services[i]);
        EXPECT_EQ(lines[i]["verdict"], "ok") << lines[i].dump();
        EXPECT_EQ(lines[i]["fields"][commentField[i]], comment) << services[i];
    }
    EXPECT_EQ(lines[3]["fields"]["media[]"]["type"], "image/jpeg");
    // Tencent and Facebook have the file itself; Sina a PNG of the very picture; Twitter a JPEG of it.
    EXPECT_EQ(storedText(server, "tencent_pic"), snapshotBytes);
    EXPECT_EQ(storedText(server, "facebook_file"), snapshotBytes);
    const ui::SharedPixels shot = decodePicture(snapshotBytes);
    const ui::SharedPixels png = decodePicture(storedText(server, "sina_pic.png"));
    ASSERT_TRUE(shot.valid() && png.valid());
    EXPECT_EQ(ui::ImageTypeOf(storedText(server, "sina_pic.png")), ui::ImageType::Png);
    EXPECT_EQ(*png.bytes, *shot.bytes);
    const ui::SharedPixels jpeg = decodePicture(storedText(server, "twitter_media.jpg"));
    ASSERT_TRUE(jpeg.valid());
    EXPECT_EQ(jpeg.width, 176);
    EXPECT_EQ(jpeg.height, 144);
    // Quality 1 keeps the picture recognisable (about 18 dB here; an unrelated one scores under 10).
    EXPECT_GE(test::psnr(*jpeg.bytes, *shot.bytes), 15.0);

    // No token reached the log.
    for (const char* t : {"tx-token-dummy-21", "sina-token-dummy-93", "fb-token-dummy-48", "tw-access-token-dummy-78",
                          "tw-access-secret-dummy-90"})
        EXPECT_EQ(logged.find(t), std::string::npos) << t << " in:\n" << logged;
    setSocialLog(nullptr);
    server.stop();
}

// Refusals through the real loader: Facebook refuses the token with a 400 and Twitter the
// signature with a 401; each is a failure prompt, the run still ends with one done.
TEST(SharePostFlow, RefusalsAreFailuresAndTheRunStillEnds) {
    VideoRig rig;
    vq::test::LighttpdPeer server(fakes());
    ASSERT_TRUE(server.running()) << server.failure();
    nlohmann::json script = kScript;
    script["facebook"]["token"] = "another-token";
    script["twitter"]["upload_status"] = 401;
    server.putStored("config.json", script.dump());
    bindAllAt(rig, server);
    const std::string snapshot = rig.dir.path() + "/VQ0001234-2026-12-28-10-00-00.jpg";
    std::vector<uint8_t> rgb(size_t(64) * 48 * 3, 128);
    const auto jpeg = jpegDataOf({std::make_shared<const std::vector<uint8_t>>(rgb), 64, 48, 64 * 3}, 0.9);
    std::ofstream(snapshot, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), long(jpeg.size()));

    Releaser main;
    main.window = std::make_shared<VQShareTwitterWindowController>();
    std::weak_ptr<VQShareTwitterWindowController> shareWindow = main.window;
    main.window->setDelegate(&main);
    main.window->setImagePath(snapshot);
    main.window->showWindow();
    ASSERT_TRUE(main.window->loadResult().ok()) << main.window->loadResult().failure;
    main.window->isTXWeiboShouldShare = main.window->isSinaWeiboShouldShare = false;
    const auto before = rig.prompts().size();
    main.window->shareImage(nullptr);
    ASSERT_TRUE(rig.pumpUntil([&] { return shareWindow.expired(); }, 30000))
        << "served:\n"
        << storedText(server, "requests.log") << server.log();
    EXPECT_EQ(main.dones, 1);
    std::vector<std::string> prompts = rig.prompts();
    prompts.erase(prompts.begin(), prompts.begin() + long(before));
    EXPECT_EQ(prompts, (std::vector<std::string>{rig.services.strings->text("kIpcamFacebookFail"),
                                                 rig.services.strings->text("kIpcamTwitterFail")}));
    const std::string served = storedText(server, "requests.log");
    EXPECT_NE(served.find("wrong access_token"), std::string::npos) << served;
    // The signature held: the refusal is the script's.
    EXPECT_NE(served.find("\"service\": \"twitter\""), std::string::npos) << served;
    EXPECT_EQ(served.find("bad signature"), std::string::npos) << served;
    rig.pumpUntil([] { return false; }, 200); // a late part of the refused answer reports nothing
    EXPECT_EQ(main.dones, 1);
    server.stop();
}

} // namespace
} // namespace vq::app
