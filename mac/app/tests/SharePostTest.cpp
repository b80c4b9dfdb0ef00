// The sharing window's post on a virtual clock with a recording request starter the test answers:
// the Twitter form's bytes, the chain of the four networks as a table of outcomes, the Twitter
// guard and a late answer, and the pictures and multipart bodies the posting calls build.
#include <gtest/gtest.h>

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <fstream>

#include "AppRig.h"
#include "app/image/ImageFile.h"
#include "app/social/SharePosting.h"
#include "app/social/VQShareTwitterWindowController.h"

namespace vq::app {
namespace {

namespace e = share_entries;
using Net = VQShareTwitterWindowController::Network;
// Seconds since 1970. The expected Twitter file name, 1800000000.jpg, is this very number, so the
// two change together.
constexpr int64_t kNow = 1'800'000'000;

// A picture with a pattern a coder keeps recognisable.
ui::SharedPixels pattern(int w, int h) {
    // Rows are packed without padding, which is why the stride below is w * 3.
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            // The max keeps a picture one pixel wide or high from dividing by zero. With w = 8 the
            // red values start 0, 36, 72 and end at 255 for x = 7.
            p[0] = uint8_t(x * 255 / std::max(1, w - 1));
            p[1] = uint8_t(y * 255 / std::max(1, h - 1));
            // Blue jumps between 40 and 200 from one pixel to the next, so the byte comparisons of
            // the PNG round trips also cover sharp detail, not just smooth ramps.
            p[2] = uint8_t((x + y) % 2 ? 200 : 40);
        }
    ui::SharedPixels px;
    px.width = w;
    px.height = h;
    px.stride = w * 3;
    // The vector is moved into the shared const buffer, so copies of the picture share the same
    // bytes and cannot alter them.
    px.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(rgb));
    return px;
}

// One request the window sent, and what the test answers on it.
struct Sent {
    UrlRequest request;
    // A copy of the callbacks stays here even after the window has dropped its request, which lets
    // a test deliver an answer that comes too late.
    PostAnswers answers;
    bool cancelled = false;
    // Set by the test when it has dealt with the request; it says nothing about cancelling, and a
    // request can be both.
    bool answered = false;
};

// The window holds this object while the recorder holds the Sent behind it. When the window lets
// go, the destructor marks the Sent, and the test can still read the mark.
struct RecordedRequest : PostRequest {
    explicit RecordedRequest(std::shared_ptr<Sent> s) : sent(std::move(s)) {}
    ~RecordedRequest() override { sent->cancelled = true; } // as the loader's: the last reference cancels
    void cancel() override { sent->cancelled = true; }
    const UrlRequest& request() const override { return sent->request; }
    std::shared_ptr<Sent> sent;
};

struct Recorder {
    std::vector<std::shared_ptr<Sent>> sent;
    PostStarter starter() {
        // The lambda keeps a bare pointer to the recorder, so the recorder has to outlive every
        // window that was given this starter. In the tests the rig is declared before the window
        // and is therefore destroyed after it.
        return [this](UrlRequest r, PostAnswers a) {
            auto s = std::make_shared<Sent>();
            s->request = std::move(r);
            s->answers = std::move(a);
            sent.push_back(s);
            return std::make_shared<RecordedRequest>(s);
        };
    }
    // Answers as a transport that may not honour a cancel would: the window must cope itself.
    static void answer(Sent& s, long status, const std::string& body = "{}") {
        // Set before the callbacks run, since they can start the next network's request on the
        // spot, and pending() must then find that one and not this.
        s.answered = true;
        PostAnswers a = s.answers; // the window may drop the request meanwhile
        // The order is that of a real transfer: status, body, end. An empty body skips the data
        // callback altogether.
        if (a.response) a.response(status);
        if (a.data && !body.empty()) a.data(body);
        if (a.finished) a.finished();
    }
    static void fail(Sent& s) {
        s.answered = true;
        PostAnswers a = s.answers;
        // A transport error comes alone, with no status, data or end before or after it.
        if (a.failed) a.failed(UrlError::kRefused, "refused");
    }
    // Returns the oldest request not yet answered, or null when there is none. The chain sends one
    // at a time, so in these tests this is the step now waiting.
    std::shared_ptr<Sent> pending() {
        for (auto& s : sent)
            if (!s->answered) return s;
        return nullptr;
    }
};

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// The text of a form field of a multipart body.
std::string fieldOf(const std::string& body, const std::string& name) {
    // The closing quote is part of the search, so that asking for "pic" does not stop at a longer
    // name that begins the same way.
    const std::string head = "name=\"" + name + "\"";
    size_t at = body.find(head);
    if (at == std::string::npos) return "<none>";
    // Skips whatever headers follow the name, such as a file name and content type, up to the
    // blank line. The 4 added below is the length of that CRLF CRLF.
    at = body.find("\r\n\r\n", at);
    // The value ends at the CRLF before the next boundary, so the text passed through here must
    // not itself contain a CRLF followed by two dashes.
    const size_t end = body.find("\r\n--", at + 4);
    return body.substr(at + 4, end - at - 4);
}

struct Reports : VQShareTwitterWindowControllerDelegate {
    int closes = 0, dones = 0;
    std::function<void()> onDone;
    // Both delegate calls are announced as implemented, so a controller that asks first will make
    // them and the counters can see them.
    bool respondsToSelector(ui::appkit::Selector s) const override {
        return s == share_sel::kClose || s == share_sel::kDone;
    }
    void onShareTwitterWindowClose(VQShareTwitterWindowController&) override { ++closes; }
    void onShareTwitterWindowDone(VQShareTwitterWindowController&) override {
        ++dones;
        if (onDone) onDone();
    }
};

// Gives each test its own services, clock, snapshot file and recorder, with made-up keys and local
// base addresses. Credentials are left out: a test binds the networks itself, usually through
// bindAll().
struct PostRig : test::AppRig {
    PostRig() {
        auto& d = *services.defaults;
        using namespace social_keys;
        d.setText(kTencentAppKey, "801000001");
        d.setText(kTencentAppSecret, "0123456789abcdef0123456789abcdef");
        // Each base address has its own path word (tencent, sina, graph, twitter), by which the
        // chain test tells where a request was going.
        d.setText(kTencentApiBase, "http://127.0.0.1:9/tencent/api/");
        d.setText(kSinaApiBase, "http://127.0.0.1:9/sina/2/");
        d.setText(kFacebookGraphBase, "http://127.0.0.1:9/graph");
        d.setText(kFacebookAppId, "100000000000001");
        d.setText(kTwitterConsumerKey, "tw-consumer-key-dummy");
        d.setText(kTwitterConsumerSecret, "tw-consumer-secret-dummy-55");
        d.setText(kTwitterApiBase, "http://127.0.0.1:9/twitter/");
        setSocialLog([this](const std::string& l) { logged += l + "\n"; });
        // The file name has a space in it, and open() puts it into the location unescaped, so each
        // window opened here also has to cope with that.
        snapshot = dir.path() + "/SN 1-2026-12-28-10-00-00.jpg";
        const auto jpeg = jpegDataOf(pattern(64, 48), 0.9);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a window reads it.
        std::ofstream(snapshot, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), long(jpeg.size()));
    }
    // The log hook captures this rig, so it has to be taken out before the rig is gone; otherwise
    // the next log line would write into a destroyed string.
    ~PostRig() { setSocialLog(nullptr); }
    ui::MemoryCredentialStore& store() { return static_cast<ui::MemoryCredentialStore&>(*services.credentials); }
    // Every network bound with a valid token.
    void bindAll() {
        // Sina's entry holds an absolute expiry, an hour after the fixed clock. Moving the clock
        // on by 7200 s is thus enough to expire it.
        store().items[e::kSina] = ui::SecretDictionary{
            {e::kSinaToken, "sina-token-x"}, {e::kSinaExpiry, std::to_string(kNow + 3600)}, {e::kSinaUser, "19"}};
        // Tencent's validity comes from two values, login time plus lifetime: kNow - 100 + 604800
        // lies almost a week ahead, so a clock moved by two hours leaves it valid.
        store().items[e::kTencent] = ui::SecretDictionary{{e::kTencentAppKey, "801000001"},
                                                          {e::kTencentAppSecret, "0123456789abcdef0123456789abcdef"},
                                                          {e::kTencentToken, "tx-token-x"},
                                                          {e::kTencentOpenId, "tx-openid"},
                                                          {e::kTencentLifetime, "604800"},
                                                          {e::kTencentOpenKey, "tx-openkey-x"},
                                                          {e::kTencentLoginTime, std::to_string(kNow - 100)}};
        store().items[e::kTwitterToken] = std::string("tw-token-x");
        store().items[e::kTwitterSecret] = std::string("tw-secret-x");
        store().items[kFacebookTokenEntry] = std::string("fb-token-x");
        // Facebook's expiry lives in the defaults while its token is in the credential store, so a
        // test that wants it expired changes only this one.
        services.defaults->setText(social_keys::kFacebookTokenExpiry, std::to_string(kNow + 3600));
    }
    std::shared_ptr<VQShareTwitterWindowController> open() {
        auto w = std::make_shared<VQShareTwitterWindowController>();
        // The clock is read through the rig at each call, so a test can open the window with valid
        // tokens and then let them expire by changing now.
        w->wallClock = [this] { return now; };
        // The starter, clock and delegate are all in place before the window is shown, so that
        // nothing it does while loading or posting goes past the test.
        w->postStarter = recorder.starter();
        w->setDelegate(&reports);
        w->setImagePath("file://" + snapshot);
        w->showWindow();
        EXPECT_TRUE(w->loadResult().ok()) << w->loadResult().failure;
        return w;
    }
    std::vector<std::string> prompts() {
        std::vector<std::string> out;
        // A prompt is recognised by a visible window with a label called "message". Inserting at
        // the front reverses the window order and gives the texts in the order the steps of the
        // run raised them.
        for (ui::Window* w : model.orderedWindows())
            if (auto* m = dynamic_cast<ui::Label*>(w->findView("message")); m && w->isVisible())
                out.insert(out.begin(), m->text());
        return out;
    }
    // Turns string keys into the shown texts, so that the expectations hold in whatever language
    // the rig's strings are.
    std::vector<std::string> texts(std::initializer_list<const char*> keys) {
        std::vector<std::string> out;
        for (const char* k : keys)
            out.push_back(services.strings->text(k));
        return out;
    }

    int64_t now = kNow;
    std::string snapshot;
    Recorder recorder;
    Reports reports;
    std::string logged;
};

TEST(SharePost, TheTwitterFormHasItsBytesAtAFixedClock) {
    PostRig rig;
    auto w = rig.open();
    const ui::SharedPixels image = pattern(8, 8);
    // A value that is neither text nor picture still gets its boundary line, followed by a bare
    // blank line with no headers, as the end of the expected body shows. The text goes in raw:
    // neither the ampersand nor the two-byte character is escaped.
    const std::string body = w->generateFormData(
        {{"status", std::string("hi \xc3\xbc & all")}, {"media[]", image}, {"other", std::monostate{}}},
        "___boundary___");
    const std::string jpeg = VQShareTwitterWindowController::image2data(image);
    const std::string expected = "--___boundary___\r\n"
                                 "Content-Disposition: form-data; name=\"status\"\r\n\r\n"
                                 "hi \xc3\xbc & all\r\n"
                                 "--___boundary___\r\n"
                                 "Content-Disposition: form-data; name=\"media[]\"; filename=\"1800000000.jpg\"\r\n"
                                 "Content-Type: image/jpeg\r\n\r\n" +
                                 jpeg +
                                 "\r\n"
                                 "--___boundary___\r\n"
                                 "\r\n"
                                 "--___boundary___--\r\n";
    EXPECT_EQ(body, expected);

    // image2data is the coder's quality 1 (the strongest compression) of the very picture.
    tjhandle h = tjInitCompress();
    // Starting from null with size 0 lets TurboJPEG allocate the output itself, which is why it is
    // released with tjFree.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // The picture is 8 by 8 with a pitch of 24 bytes (8 * 3), coded with 4:2:0 subsampling at
    // quality 1. The comparison is byte for byte, so any other setting in image2data would show.
    ASSERT_EQ(tjCompress2(h, image.bytes->data(), 8, 24, 8, TJPF_RGB, &out, &size, TJSAMP_420, 1, 0), 0);
    EXPECT_EQ(jpeg, std::string(reinterpret_cast<char*>(out), size));
    tjFree(out);
    tjDestroy(h);
    // A clock before 1970 is written signed.
    rig.now = -5;
    EXPECT_TRUE(contains(w->generateFormData({{"m", image}}, "b"), "filename=\"-5.jpg\""));
}

// What each network's request does in a run, by the test's script.
enum class Answer { Ok, Fail, Status401, Status500, Refused, None };

// One row of the table: what is selected, how each network answers, and what the user and the
// delegate should have seen at the end.
struct ChainCase {
    const char* why;
    bool tencent, sina, facebook, twitter; // selected
    Answer tx = Answer::Ok, sinaA = Answer::Ok, fb = Answer::Ok, tw = Answer::Ok;
    // Running it only after loading lets a row expire or remove a credential under a window that
    // has already shown the network as bound.
    std::function<void(PostRig&)> before; // after the window loaded
    // String keys of the prompts, in the order they should appear.
    std::vector<const char*> prompts;
    std::vector<const char*> sentTo; // address tails, in order
    int dones;
    // True asks for a spinner that is both stopped and hidden, and for a window that is no longer
    // posting.
    bool spinnerStopped = true;
};

void runChain(const ChainCase& c) {
    PostRig rig;
    rig.bindAll();
    auto w = rig.open();
    // Set directly, so the row decides what is selected whatever the window chose for itself when
    // it loaded.
    w->isTXWeiboShouldShare = c.tencent;
    w->isSinaWeiboShouldShare = c.sina;
    w->isFacebookShouldShare = c.facebook;
    w->isTwitterShouldShare = c.twitter;
    if (c.before) c.before(rig);
    w->shareImage(nullptr);
    EXPECT_TRUE(w->isPosting() || c.dones || c.spinnerStopped) << c.why;
    // Answer each request as the script says, in the order they go out.
    for (int guard = 0; guard < 8; ++guard) {
        auto s = rig.recorder.pending();
        if (!s) break;
        const std::string& url = s->request.url;
        // The script's answer is picked by the address, not by position, because a skipped network
        // shifts those after it. An address that fits none of the three is taken as Twitter's.
        Answer a = contains(url, "t/add_pic")     ? c.tx
                   : contains(url, "upload.json") ? c.sinaA
                   : contains(url, "me/photos")   ? c.fb
                                                  : c.tw;
        switch (a) {
        case Answer::Ok:
            // Tencent reports its result inside the body, so it needs a ret of 0 besides the
            // status 200; the others get an empty object.
            Recorder::answer(*s, 200, contains(url, "add_pic") ? "<root><ret>0</ret><msg>ok</msg></root>" : "{}");
            break;
        case Answer::Fail:
            // The status is still 200 here: the refusal is only in the body, with ret 3, so a
            // reader that looked at the status alone would take it for a success.
            Recorder::answer(*s, 200, "<root><ret>3</ret><msg>refused</msg></root>");
            break;
        case Answer::Status401:
            Recorder::answer(*s, 401, "{\"errors\":[]}");
            break;
        case Answer::Status500:
            Recorder::answer(*s, 500, "oops");
            break;
        case Answer::Refused:
            Recorder::fail(*s);
            break;
        case Answer::None:
            // Marks the request as dealt with but calls nothing, so the loop finds no pending
            // request and ends with the post still waiting.
            s->answered = true;
            break;
        }
        // Lets work queued by the answer run before the next look for a pending request.
        rig.runLoop.runUntilIdle();
    }
    std::vector<std::string> want;
    for (const char* k : c.prompts)
        want.push_back(rig.services.strings->text(k));
    EXPECT_EQ(rig.prompts(), want) << c.why;
    // The loop below indexes the sent requests by the expected ones, so the counts have to agree
    // first. A failure leaves only this run, and the caller goes on to the next row.
    ASSERT_EQ(rig.recorder.sent.size(), c.sentTo.size()) << c.why;
    for (size_t i = 0; i < c.sentTo.size(); ++i)
        EXPECT_TRUE(contains(rig.recorder.sent[i]->request.url, c.sentTo[i]))
            << c.why << ": " << rig.recorder.sent[i]->request.url;
    EXPECT_EQ(rig.reports.dones, c.dones) << c.why;
    EXPECT_EQ(!w->progressIndicator->isAnimating() && w->progressIndicator->isHidden(), c.spinnerStopped) << c.why;
    EXPECT_FALSE(w->isPosting() && c.spinnerStopped) << c.why;
}

TEST(SharePost, TheChainFollowsEachNetworksOutcome) {
    const char* kTx = "tencent/api/t/add_pic";
    const char* kSina = "sina/2/statuses/upload.json";
    const char* kFb = "graph/me/photos?access_token=fb-token-x";
    const char* kTw = "twitter/1.1/statuses/update_with_media.json";
    // Two hours on is past the 3600 s that bindAll() gives Sina. Facebook has expired by then too,
    // but the run ends at Sina and prompts only once.
    auto expireSina = [](PostRig& r) { r.now = kNow + 7200; };
    // The columns follow the struct: four selections, four answers in the same order, then the
    // hook, prompts, addresses and done count. Empty braces in an answer column give the enum's
    // zero value, so Ok has to stay its first entry. A done count of 0 marks the runs that an
    // expired Sina or Facebook token breaks off; an expired Tencent token or a failed post lets
    // the run continue to its done call.
    const ChainCase cases[] = {
        {"nothing selected", false, false, false, false, {}, {}, {}, {}, nullptr, {}, {}, 1},
        {"all four post",
         true,
         true,
         true,
         true,
         {},
         {},
         {},
         {},
         nullptr,
         {"kIpcamShareTXWeiboSuccess", "kIpcamShareSinaWeiboSuccess", "kIpcamFacebookSuccess", "kIpcamTwitterSuccess"},
         {kTx, kSina, kFb, kTw},
         1},
        {"only facebook, failing",
         false,
         false,
         true,
         false,
         {},
         {},
         Answer::Status500,
         {},
         nullptr,
         {"kIpcamFacebookFail"},
         {kFb},
         1},
        {"facebook refused at the transport",
         false,
         false,
         true,
         false,
         {},
         {},
         Answer::Refused,
         {},
         nullptr,
         {"kIpcamFacebookFail"},
         {kFb},
         1},
        {"sina expired with twitter selected",
         false,
         true,
         true,
         true,
         {},
         {},
         {},
         {},
         expireSina,
         {"kIpcamSinaTokenTimeout"},
         {},
         0},
        {"tencent expired does not stop the run",
         true,
         true,
         true,
         true,
         {},
         {},
         {},
         {},
         [](PostRig& r) {
             auto& tx = std::get<ui::SecretDictionary>(r.store().items[e::kTencent]);
             // With the lifetime of 604800 s the token ends exactly at kNow, so this row also
             // fixes the edge: a token whose end equals the present time counts as expired.
             tx[e::kTencentLoginTime] = std::to_string(kNow - 604800);
         },
         {"kIpcamTXTokenTimeout", "kIpcamShareSinaWeiboSuccess", "kIpcamFacebookSuccess", "kIpcamTwitterSuccess"},
         {kSina, kFb, kTw},
         1},
        {"tencent without a lifetime passes on quietly",
         true,
         false,
         false,
         false,
         {},
         {},
         {},
         {},
         [](PostRig& r) { std::get<ui::SecretDictionary>(r.store().items[e::kTencent]).erase(e::kTencentLifetime); },
         {},
         {},
         1},
        {"tencent says fail, sina refuses with 400-range, twitter 401",
         true,
         true,
         false,
         true,
         Answer::Fail,
         Answer::Status401,
         {},
         Answer::Status401,
         nullptr,
         {"kIpcamShareTXWeiboFail", "kIpcamShareSinaWeiboFail", "kIpcamTwitterFail"},
         {kTx, kSina, kTw},
         1},
        {"tencent unreachable, sina unreachable",
         true,
         true,
         false,
         false,
         Answer::Refused,
         Answer::Refused,
         {},
         {},
         nullptr,
         {"kIpcamShareTXWeiboFail", "kIpcamShareSinaWeiboFail"},
         {kTx, kSina},
         1},
        {"facebook expired ends the run before twitter",
         false,
         false,
         true,
         true,
         {},
         {},
         {},
         {},
         [](PostRig& r) { r.now = kNow + 7200; },
         {"kIpcamFacebookTokenTimeout"},
         {},
         0},
        {"twitter without its token ends as a run without twitter",
         false,
         false,
         false,
         true,
         {},
         {},
         {},
         {},
         [](PostRig& r) { r.store().items.erase(e::kTwitterToken); },
         {},
         {},
         1},
    };
    for (const ChainCase& c : cases)
        runChain(c);
}

TEST(SharePost, ExpiredTokensUnbindTheirNetworkAndKeepTheWindow) {
    {
        PostRig rig;
        rig.bindAll();
        auto w = rig.open();
        rig.now = kNow + 7200; // Sina's token ran out while the window was open
        w->shareImage(nullptr);
        // Tencent goes first; the Sina step waits for its answer.
        ASSERT_EQ(rig.recorder.sent.size(), 1u);
        EXPECT_TRUE(contains(rig.recorder.sent[0]->request.url, "t/add_pic"));
        // Sina still counts as bound here although the clock has passed its expiry: the check is
        // made when its turn comes, not when the post starts.
        EXPECT_TRUE(w->isBound(Net::Sina));
        Recorder::answer(*rig.recorder.sent[0], 200, "<ret>0</ret>");
        // Checked without running the loop, so the Sina step must have run inside the answer's
        // callbacks.
        EXPECT_FALSE(w->isBound(Net::Sina));
        EXPECT_FALSE(w->isSelected(Net::Sina));
        EXPECT_FALSE(w->selectSinaWeiboButton->isEnabled());
        // Unbinding removes the stored credentials as well, so the expired token is not found
        // again the next time.
        EXPECT_EQ(rig.store().items.count(e::kSina), 0u);
        EXPECT_EQ(w->bindSinaWeiboButton->title(), rig.services.strings->text("kIpcamBindLabel"));
        EXPECT_TRUE(w->isBound(Net::Tencent));
        // Still Tencent's request alone: Facebook and Twitter were selected too but are not
        // reached, and the delegate hears no done.
        EXPECT_EQ(rig.recorder.sent.size(), 1u);
        EXPECT_EQ(rig.reports.dones, 0);
        EXPECT_TRUE(w->window()->isVisible());
        // The window takes another post.
        EXPECT_FALSE(w->isPosting());
    }
    {
        PostRig rig;
        rig.bindAll();
        auto w = rig.open();
        // With the two first networks off, Facebook's check is the first step and fails before
        // anything is sent.
        w->isTXWeiboShouldShare = w->isSinaWeiboShouldShare = false;
        // Changed after the window opened, so the post has to read the expiry from the defaults
        // afresh and not rely on what it saw while loading.
        rig.services.defaults->setText(social_keys::kFacebookTokenExpiry, std::to_string(kNow - 1));
        // The made-up pressed image shows whether unbinding changes only the normal image:
        // Unbind_1 becomes Bind_1 while Pressed_X must stay.
        w->bindFacebookButton->setImages("Unbind_1", "Pressed_X");
        w->shareImage(nullptr);
        EXPECT_FALSE(w->isBound(Net::Facebook));
        EXPECT_EQ(w->bindFacebookButton->image(), "Bind_1");
        EXPECT_EQ(w->bindFacebookButton->alternateImage(), "Pressed_X");
        EXPECT_EQ(w->FacebookLogoView->imageName(), "Facebook_1");
        EXPECT_FALSE(w->selectFacebookButton->isEnabled());
        EXPECT_EQ(rig.store().items.count(kFacebookTokenEntry), 0u);
        // Twitter comes after Facebook and was not sent either, so the expired token ended the
        // whole run.
        EXPECT_TRUE(rig.recorder.sent.empty());
    }
}

TEST(SharePost, TheCommentReachesAllFourUnchanged) {
    PostRig rig;
    rig.bindAll();
    auto w = rig.open();
    // Holds what an encoding step would be likely to change: an ampersand, a percent sign, quotes,
    // a multi-byte dash and a CRLF. No dashes follow the CRLF, so fieldOf() reads the value whole.
    const std::string comment = "Garden & gate \xe2\x80\x94 100% \"live\"\r\nsecond line";
    w->shareTwitterLabel->setValue(comment);
    w->shareImage(nullptr);
    for (int i = 0; i < 4; ++i) {
        auto s = rig.recorder.pending();
        ASSERT_TRUE(s) << i;
        // One body serves all four: Tencent needs the ret of 0, and the others succeed with it on
        // the status 200.
        Recorder::answer(*s, 200, "<ret>0</ret>");
    }
    ASSERT_EQ(rig.recorder.sent.size(), 4u);
    const std::string& tx = rig.recorder.sent[0]->request.body;
    EXPECT_EQ(fieldOf(tx, "content"), comment);
    EXPECT_EQ(fieldOf(tx, "format"), "xml");
    EXPECT_EQ(fieldOf(tx, "clientip"), "CLIENTIP");
    EXPECT_EQ(fieldOf(tx, "syncflag"), "1");
    EXPECT_EQ(fieldOf(tx, "access_token"), "tx-token-x");
    EXPECT_EQ(fieldOf(tx, "openid"), "tx-openid");
    // The form leaves a missing location out entirely and does not send an empty field.
    EXPECT_EQ(fieldOf(tx, "longitude"), "<none>");
    EXPECT_EQ(fieldOf(rig.recorder.sent[1]->request.body, "status"), comment);
    EXPECT_EQ(fieldOf(rig.recorder.sent[2]->request.body, "message"), comment);
    const UrlRequest& tw = rig.recorder.sent[3]->request;
    EXPECT_EQ(fieldOf(tw.body, "status"), comment);
    // Twitter: the fixed boundary, the picture named from the clock, the signature over no body
    // parameter.
    EXPECT_EQ(tw.method, "POST");
    ASSERT_EQ(tw.headers.size(), 2u);
    EXPECT_EQ(tw.headers[0].first, "Authorization");
    EXPECT_TRUE(contains(tw.headers[0].second, "oauth_token=\"tw-token-x\"")) << tw.headers[0].second;
    EXPECT_TRUE(contains(tw.headers[0].second, "realm=\"\"")) << tw.headers[0].second;
    EXPECT_EQ(tw.headers[1],
              (std::pair<std::string, std::string>{"Content-Type", "multipart/form-data; boundary=___boundary___"}));
    EXPECT_TRUE(contains(tw.body, "name=\"media[]\"; filename=\"1800000000.jpg\"\r\nContent-Type: image/jpeg"));
    // The closing line is 20 bytes: two dashes, the 14 of the boundary, two dashes and CRLF.
    // Nothing may follow it.
    EXPECT_EQ(tw.body.compare(tw.body.size() - 20, 20, "--___boundary___--\r\n"), 0);
    // The picture part of each: Sina a PNG of the snapshot, Facebook and Tencent the file itself.
    std::ifstream f(rig.snapshot, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. The
    // stream-buffer iterator copies raw bytes and skips no whitespace, which a binary file needs.
    const std::string file((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(fieldOf(tx, "pic"), file);
    EXPECT_EQ(fieldOf(rig.recorder.sent[2]->request.body, "file"), file);
    const std::string png = fieldOf(rig.recorder.sent[1]->request.body, "pic");
    EXPECT_EQ(ui::ImageTypeOf(png), ui::ImageType::Png);
    const ui::SharedPixels back = decodePicture(png), orig = decodePicture(file);
    ASSERT_TRUE(back.valid() && orig.valid());
    // The reference is the decoded JPEG, not the pattern it was made from, since the JPEG itself
    // has already lost detail.
    EXPECT_EQ(*back.bytes, *orig.bytes); // lossless
    EXPECT_EQ(rig.reports.dones, 1);
    // No token reached the log.
    for (const char* t : {"fb-token-x", "tw-token-x", "tx-token-x", "sina-token-x", "tw-secret-x"})
        EXPECT_FALSE(contains(rig.logged, t)) << t << " in " << rig.logged;
}

TEST(SharePost, TheTwitterGuardEndsAPostWithoutAnswerAndALateAnswerChangesNothing) {
    PostRig rig;
    rig.bindAll();
    auto w = rig.open();
    w->isTXWeiboShouldShare = w->isSinaWeiboShouldShare = w->isFacebookShouldShare = false;
    w->shareImage(nullptr);
    ASSERT_EQ(rig.recorder.sent.size(), 1u);
    auto tw = rig.recorder.sent[0];
    // 14.9 s is just short of the guard and the further 0.2 s makes 15.1, so the two steps pin it
    // to about 15 s without depending on the exact tick.
    rig.clock.advanceSec(14.9);
    rig.runLoop.runUntilIdle();
    EXPECT_TRUE(rig.prompts().empty());
    EXPECT_EQ(rig.reports.dones, 0);
    EXPECT_TRUE(w->progressIndicator->isAnimating());
    rig.clock.advanceSec(0.2);
    rig.runLoop.runUntilIdle();
    EXPECT_EQ(rig.prompts(), rig.texts({"kIpcamTwitterFail"}));
    EXPECT_EQ(rig.reports.dones, 1);
    // The guard also gives up the request and does not merely report the failure.
    EXPECT_TRUE(tw->cancelled);
    EXPECT_FALSE(w->progressIndicator->isAnimating());
    // An answer after the guard, had the transport sent one anyway.
    Recorder::answer(*tw, 200, "{}");
    // A success that arrives now must add neither a second done nor a success prompt to the
    // failure already shown.
    rig.runLoop.runUntilIdle();
    EXPECT_EQ(rig.reports.dones, 1);
    EXPECT_EQ(rig.prompts(), rig.texts({"kIpcamTwitterFail"}));
    // And after the window is gone (the delegate released it).
    std::weak_ptr<VQShareTwitterWindowController> gone = w;
    // The window is taken off the screen and the test's reference dropped; that the weak pointer
    // expires shows that neither the loop nor the finished guard still holds the controller.
    w->window()->orderOut();
    w.reset();
    rig.runLoop.runUntilIdle();
    EXPECT_TRUE(gone.expired());
    // The recorder still has the callbacks although the controller is destroyed, so they must
    // notice that and do nothing.
    Recorder::answer(*tw, 401, "late");
    rig.clock.advanceSec(20);
    rig.runLoop.runUntilIdle();
    EXPECT_EQ(rig.reports.dones, 1);
}

TEST(SharePost, AReleasedWindowIsNotKeptByItsGuardAndHearsNoAnswer) {
    PostRig rig;
    rig.bindAll();
    auto w = rig.open();
    w->shareImage(nullptr);
    ASSERT_EQ(rig.recorder.sent.size(), 1u); // Tencent's
    auto tx = rig.recorder.sent[0];
    // Three successes, for Tencent, Sina and Facebook, bring the chain to Twitter, the step with
    // the guard, and leave that request open.
    Recorder::answer(*tx, 200, "<ret>0</ret>");
    Recorder::answer(*rig.recorder.pending(), 200);
    Recorder::answer(*rig.recorder.pending(), 200);
    ASSERT_EQ(rig.recorder.sent.size(), 4u);
    auto tw = rig.recorder.sent[3];
    std::weak_ptr<VQShareTwitterWindowController> gone = w;
    w->window()->orderOut();
    w.reset();
    rig.runLoop.runUntilIdle();
    EXPECT_TRUE(gone.expired()); // the 15 s guard holds no reference
    EXPECT_TRUE(tw->cancelled);  // dropping the window dropped its request
    Recorder::answer(*tw, 200);
    // Moves past the time at which the guard would have fired; the done count must stay 0, as the
    // window was released before its run ended.
    rig.clock.advanceSec(16);
    rig.runLoop.runUntilIdle();
    EXPECT_EQ(rig.reports.dones, 0);
}

TEST(SharePost, ASecondPressWhilePostingSendsNothingMore) {
    PostRig rig;
    rig.bindAll();
    auto w = rig.open();
    // Leaves Facebook alone, so a second request could only come from the second press.
    w->isTXWeiboShouldShare = w->isSinaWeiboShouldShare = w->isTwitterShouldShare = false;
    w->shareImage(nullptr);
    w->shareImage(nullptr);
    ASSERT_EQ(rig.recorder.sent.size(), 1u);
    // 201 is answered on purpose: success is not tied to the status 200 alone.
    Recorder::answer(*rig.recorder.sent[0], 201);
    EXPECT_EQ(rig.reports.dones, 1);
    EXPECT_EQ(rig.prompts(), rig.texts({"kIpcamFacebookSuccess"}));
}

TEST(SharePost, PicturesAndLocationsAreReadAsTheyAre) {
    // An empty path means the location is refused. Accepted are file locations with no host or
    // localhost, with percent escapes decoded, and plain absolute paths taken as they stand.
    // Another host, another scheme, a relative name and an encoded zero byte all give the empty
    // path.
    const struct {
        const char* location;
        const char* path;
    } locations[] = {
        {"file:///tmp/snap%201.jpg", "/tmp/snap 1.jpg"},
        {"file://localhost/tmp/a.jpg", "/tmp/a.jpg"},
        {"/tmp/plain name.jpg", "/tmp/plain name.jpg"},
        {"file://other/tmp/a.jpg", ""},
        {"http://127.0.0.1/a.jpg", ""},
        {"relative.jpg", ""},
        {"file:///tmp/nul%00.jpg", ""},
        {"", ""},
    };
    for (const auto& l : locations)
        EXPECT_EQ(pathOfImageLocation(l.location), l.path) << l.location;

    // Odd sizes on purpose: 33 by 17 fills no whole number of 8-pixel JPEG blocks, and a row of 99
    // bytes is not a multiple of four, so a coder that assumed either would change the size or the
    // bytes.
    const ui::SharedPixels p = pattern(33, 17);
    const std::string png = pngDataOf(p);
    ASSERT_EQ(ui::ImageTypeOf(png), ui::ImageType::Png);
    const ui::SharedPixels back = decodePicture(png);
    ASSERT_TRUE(back.valid());
    EXPECT_EQ(back.width, 33);
    EXPECT_EQ(back.height, 17);
    EXPECT_EQ(*back.bytes, *p.bytes);
    // Pixels without a buffer give empty data, so a caller can tell from the emptiness that there
    // was nothing to encode.
    EXPECT_TRUE(pngDataOf({}).empty());
    EXPECT_TRUE(jpegDataAtLowestQuality({}).empty());
    EXPECT_FALSE(decodePicture("not a picture").valid());
    // Half a PNG is refused outright and not returned as a partly filled picture.
    EXPECT_FALSE(decodePicture(png.substr(0, png.size() / 2)).valid());
    const std::string jpeg = jpegDataAtLowestQuality(p);
    const ui::SharedPixels j = decodePicture(jpeg);
    // Only validity and size are compared, since the lowest quality does not keep the pixel
    // values.
    EXPECT_TRUE(j.valid() && j.width == 33 && j.height == 17);

    // A ret of 0 reads as success and another number as fail. When ret is missing or not a number,
    // the body itself comes back as the outcome.
    const struct {
        const char* body;
        const char* outcome;
    } answers[] = {
        {"<root><ret>0</ret><msg>ok</msg></root>", "success"},
        {"<root><ret>4</ret></root>", "fail"},
        {"<root><msg>?</msg></root>", "<root><msg>?</msg></root>"},
        {"<ret>x</ret>", "<ret>x</ret>"},
    };
    for (const auto& a : answers)
        EXPECT_EQ(readTencentPublishAnswer(a.body), a.outcome) << a.body;

    const FormFields fields = {{"a", std::string("1")}, {"f", FormFile{"x.png", "image/png", "PNG!"}}};
    // Text and file parts differ only in their headers. Each value is followed by CRLF, and the
    // last boundary carries two more dashes.
    EXPECT_EQ(encodeMultipart(fields, "B"), "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                                            "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.png\"\r\n"
                                            "Content-Type: image/png\r\n\r\nPNG!\r\n--B--\r\n");
    const std::string b = makeBoundary(fields);
    EXPECT_GT(b.size(), 20u);
    // The same fields give a different boundary on each call, so it cannot be derived from the
    // fields alone, and tests that need exact bytes pass their own.
    EXPECT_NE(b, makeBoundary(fields));
}

} // namespace
} // namespace vq::app
