// The firmware part of LocalSetting: the check of a file, the upload against lighttpd with the
// camera's CGIs, and what reaches the wire.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "FirmwareImageMaker.h"
#include "LanTestSupport.h"
#include "LighttpdPeer.h"
#include "testsupport/TempDir.h"

using namespace lantest;
using vq::test::ImageSpec;
using vq::test::LighttpdPeer;

namespace {

namespace fs = std::filesystem;

// One finished upload or progress query. Success goes with error 0, and a failure carries the
// reason.
struct FirmwareOutcome {
    bool success;
    SdkError error;
};

class FirmwareDelegate : public RecordingDelegate {
public:
    // Outcomes are kept in the order they arrive, and the tests index them. There is no lock, so
    // this relies on the callbacks coming on the thread that runs the main loop.
    std::vector<FirmwareOutcome> firmware;
    void onUpdateFirmwareFinished(LocalSetting&, bool successOrFail, SdkError error) override {
        firmware.push_back({successOrFail, error});
    }
};

class Firmware : public LanFixture {
protected:
    void SetUp() override {
        LanFixture::SetUp();
        firm_ = std::make_shared<FirmwareDelegate>();
        dir_ = tmp_.path();
        fs::create_directories(dir_ + "/images");
    }
    // A second write under the same name replaces the file. A failed write marks the test as
    // failed but still returns the path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir_ + "/images/" + name;
        EXPECT_TRUE(vq::test::writeFile(path, bytes));
        return path;
    }
    std::shared_ptr<LocalSetting> setting() {
        auto s = makeSetting({{"0a:1b:2c:3d:4e:01", "127.0.0.1"}}, 500);
        s->setDelegate(firm_);
        return s;
    }
    // n is the total since the list was last cleared, not the number still to come: a test that
    // has seen two outcomes waits for 3. Extra outcomes also satisfy it, so a test that wants
    // exactly one must check the size itself.
    bool waitFirmware(size_t n, double sec = 15) {
        return RunLoop::main().runUntil([&] { return firm_->firmware.size() >= n; }, sec);
    }
    // change is a plain function pointer, so only lambdas without captures can be passed. It runs
    // after the layout is set and before the image is built.
    static std::vector<uint8_t> image(bool newLayout, void (*change)(ImageSpec&) = nullptr) {
        ImageSpec s;
        s.newLayout = newLayout;
        if (change) change(s);
        return vq::test::makeImage(s);
    }

    std::shared_ptr<FirmwareDelegate> firm_;
    vq::test::TempDir tmp_{"vq-firmware"};
    std::string dir_;
};

// Sets just the fields an upload looks at. The default login is the one curl uses against lighttpd
// further down.
sdk::TermDeviceRef cameraAt(const std::string& ip, const std::string& password = "secret") {
    auto d = sdk::TermDevice::create();
    d->isLocalDevice = true;
    d->localUsername = "admin";
    d->localPassword = password;
    d->localIp = ip;
    return d;
}

TEST_F(Firmware, InformationRecordsAndRefusalsBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool passes;
        // Read for passing rows only; a file that fails has no layout to compare.
        bool newLayout;
    } cases[] = {
        // The record of each layout; the layouts' own check table is the image library's test.
        {"old layout", image(false), true, false},
        {"new layout", image(true), true, true},
        {"new, empty data", image(true, [](ImageSpec& s) { s.data.clear(); }), true, true},
        {"new, bad data check", image(true, [](ImageSpec& s) { s.badDataCheck = true; }), false, true},
        {"short file", std::vector<uint8_t>(600, 1), false, false},
    };
    auto s = setting();
    auto cam = cameraAt("127.0.0.1");
    for (const auto& c : cases) {
        const std::string path = write("f.bin", c.file);
        const LanDict info = LocalSetting::queryFirmInfo(path);
        // at() throws when the key is missing, so the result must be there for a refused file as
        // well.
        ASSERT_EQ(info.at("query firm result").boolean(), c.passes) << c.what;
        if (c.passes) {
            EXPECT_EQ(sdk::optTextFor(info, "firm model"), "QV-CAM") << c.what;
            EXPECT_EQ(sdk::optTextFor(info, "firm version"), "2.4.1") << c.what;
            EXPECT_EQ(sdk::optTextFor(info, "firm file name"), "f.bin") << c.what;
            EXPECT_EQ(sdk::hasKey(info, "firm platform"), c.newLayout) << c.what;
            // The old query knows the old layout only, so it must refuse an image that the general
            // query has just accepted.
            EXPECT_EQ(LocalSetting::queryFirmInfoOld(path).at("query firm result").boolean(), !c.newLayout) << c.what;
        } else {
            // A refused file gives the result flag and nothing else, so no model or version from a
            // bad header can be shown.
            EXPECT_EQ(info.size(), 1u) << c.what;
            SdkError e = 0;
            EXPECT_FALSE(s->updateFirm(cam, path, &e)) << c.what;
            EXPECT_EQ(e, sdk::kSdkErrNotFirmware) << c.what;
        }
    }
    const std::string good = write("good.bin", image(true));
    SdkError e = 0;
    EXPECT_FALSE(s->updateFirm(cam, dir_ + "/images/none.bin", &e));
    EXPECT_EQ(e, sdk::kSdkErrNoFile);
    auto noPassword = cameraAt("127.0.0.1");
    noPassword->localPassword.reset();
    for (const auto& bad : {sdk::TermDeviceRef(), noPassword, cameraAt("127.0.0.1/x")}) {
        e = 0;
        EXPECT_FALSE(s->updateFirm(bad, good, &e));
        EXPECT_EQ(e, sdk::kSdkErrInvalidArgument);
    }
    // Gives a queued callback the chance to run. The empty list then shows that a refusal is
    // reported by the return value and the error alone, never by the delegate as well.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(firm_->firmware.empty());
}

// A raw TCP peer on 127.0.0.N:112: reads what arrives, and answers, closes early or stays silent.
class RawCamera {
public:
    // kSilent starts no thread. The kernel still completes the connection from the listen backlog,
    // so the client connects and then finds that nobody reads.
    enum class Mode { kAnswer200, kSlowReader, kCloseAfterHead, kSilent };
    explicit RawCamera(Mode mode) : mode_(mode) {
        // Another suite may take the address between the look and the bind: a few tries.
        for (int attempt = 0; attempt < 5 && !ok_; ++attempt) {
            auto addr = LighttpdPeer::freeLoopbackAddress(112);
            // Without an address the object stays unusable, which is why each test asserts ok()
            // first.
            if (!addr) return;
            // Closes the socket of the try before, which the continue below leaves open. After the
            // last try the destructor does it.
            if (fd_ >= 0) ::close(fd_);
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(112);
            inet_pton(AF_INET, addr->c_str(), &sa.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd_, 4) != 0) continue;
            addr_ = *addr;
            ok_ = true;
        }
        // Started last, when the socket and the address are set, so serve() can read them without
        // the lock.
        if (ok_ && mode_ != Mode::kSilent) thread_ = std::thread([this] { serve(); });
    }
    ~RawCamera() {
        // The order matters: the thread still uses fd_ until it is joined, and a number closed too
        // early could be given to another descriptor.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }
    const std::string& address() const { return addr_; }
    // Returns a copy taken under the lock, because serve() may be appending from its own thread.
    std::string request() {
        std::lock_guard<std::mutex> lk(mu_);
        return request_;
    }

private:
    void serve() {
        pollfd p{fd_, POLLIN, 0};
        for (int i = 0; i < 200 && !stop_; ++i)
            if (::poll(&p, 1, 50) > 0) break;
        if (stop_) return;
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[65536];
        // npos stands for a head that is not complete yet; after that this is the total size to
        // wait for.
        size_t want = std::string::npos;           // head and body, once the head is read
        // Polls that bring nothing count as rounds too, so a client that stalls cannot hold the
        // thread for ever.
        for (int i = 0; i < 4000 && !stop_; ++i) { // bounded in reads
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 50) <= 0) continue;
            ssize_t n = ::recv(c, buf, mode_ == Mode::kSlowReader ? 16384 : sizeof buf, 0);
            if (n <= 0) break;
            // About 2 MB/s: a long upload, but never 5 s without a byte moving.
            if (mode_ == Mode::kSlowReader) std::this_thread::sleep_for(std::chrono::milliseconds(8));
            std::lock_guard<std::mutex> lk(mu_);
            request_.append(buf, static_cast<size_t>(n));
            if (want == std::string::npos) {
                // The search covers everything received so far, since the blank line may be split
                // over two reads.
                const size_t end = request_.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                if (mode_ == Mode::kCloseAfterHead) break; // the body never gets read
                const size_t cl = request_.find("Content-Length: ");
                // 4 is the length of the blank line's bytes and 16 that of "Content-Length: ". A
                // head ending at 200 with a length of 1000 gives 1204. The test against end keeps
                // a match inside the body from counting, and without the header the body is taken
                // as empty.
                want = end + 4 + (cl != std::string::npos && cl < end ? std::stoul(request_.substr(cl + 16)) : 0);
            }
            if (request_.size() >= want) {
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                break;
            }
        }
        ::close(c);
    }
    Mode mode_;
    int fd_ = -1;
    bool ok_ = false;
    std::string addr_;
    std::thread thread_;
    // Atomic because the destructor sets it while serve() reads it on its own thread.
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::string request_;
};

class FirmwarePeer : public Firmware {
protected:
    void SetUp() override {
        // Ports below 1024 are privileged. The skip returns before the base set-up, and the test
        // body is then not run, so the unset members are never used.
        if (::geteuid() != 0) GTEST_SKIP() << "the camera's port 112 needs root";
        Firmware::SetUp();
    }
};

std::string headerOf(const std::string& req, const std::string& name) {
    size_t p = req.find("\r\n" + name + ": ");
    if (p == std::string::npos) return "<none>";
    size_t s = p + 4 + name.size();
    return req.substr(s, req.find("\r\n", s) - s);
}

TEST_F(FirmwarePeer, TheRequestOnTheWire) {
    RawCamera cam(RawCamera::Mode::kAnswer200);
    ASSERT_TRUE(cam.ok());
    auto s = setting();
    const auto bytes = image(true);
    fs::create_directories(dir_ + "/images/sub\"dir");
    // The quotes and the line break would end the filename parameter or start a new header line if
    // sent raw. They must arrive as %22 and %0D%0A, and the directory's own quote must not appear
    // at all.
    const std::string path = dir_ + "/images/sub\"dir/fw \"new\"\r\n.bin";
    ASSERT_TRUE(vq::test::writeFile(path, bytes));
    // The colon in the password is deliberate: Basic credentials are split at the first colon, so
    // it has to go out unescaped.
    ASSERT_TRUE(s->updateFirm(cameraAt(cam.address(), "p:w"), path, nullptr));
    // The file changes once it was checked: what goes out are the bytes that passed the check.
    ASSERT_TRUE(vq::test::writeFile(path, std::vector<uint8_t>(bytes.size(), 0xEE)));
    ASSERT_TRUE(waitFirmware(1));
    EXPECT_TRUE(firm_->firmware[0].success);
    EXPECT_EQ(firm_->firmware[0].error, 0);
    const std::string req = cam.request();
    // rfind with position 0 looks only at the start, so this is a test for a prefix.
    ASSERT_EQ(req.rfind("POST /cgi-bin/CgiUpdateSet HTTP/1.1\r\n", 0), 0u) << req.substr(0, 200);
    const std::string type = headerOf(req, "Content-Type");
    const std::string prefix = "multipart/form-data; boundary=" + std::string(27, '-');
    ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
    const std::string token = type.substr(prefix.size());
    ASSERT_EQ(token.size(), 12u);
    EXPECT_EQ(token.substr(0, 2), "7d");
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_EQ(headerOf(req, "Authorization"), "Basic " + lanBase64("admin:p:w"));
    EXPECT_EQ(headerOf(req, "Accept-Language"), "en-US");
    // In the body a boundary is preceded by two more dashes, so the 27 of the header become 29
    // here. The last one also has two dashes after it.
    const std::string delim = std::string(29, '-') + token;
    const std::string want =
        delim + "\r\nContent-Disposition: form-data; name=\"Language\"\r\n\r\n1\r\n" + delim +
        "\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"fw %22new%22%0D%0A.bin\""
        "\r\nContent-Type: application/octet-stream\r\n\r\n" +
        std::string(bytes.begin(), bytes.end()) + "\r\n" + delim + "--\r\n";
    const std::string body = req.substr(req.find("\r\n\r\n") + 4);
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print the whole binary
    // image.
    EXPECT_TRUE(body == want) << "body differs";
    EXPECT_EQ(headerOf(req, "Content-Length"), std::to_string(want.size()));
}

TEST_F(FirmwarePeer, APeerThatClosesMidUploadAndASilentPeerEachGiveOneFailure) {
    struct Case {
        RawCamera::Mode mode;
        SdkError error;
    } cases[] = {{RawCamera::Mode::kCloseAfterHead, sdk::kSdkErrOther},
                 {RawCamera::Mode::kSilent, sdk::kSdkErrTimeout}};
    // Large enough to fill the socket buffers, so the upload really stalls.
    const std::string path = write("big.bin", image(true, [](ImageSpec& s) { s.data.assign(24u << 20, 0x33); }));
    auto s = setting();
    for (const auto& c : cases) {
        // Cleared for each mode, so that waiting for one outcome means one from this upload.
        firm_->firmware.clear();
        RawCamera cam(c.mode);
        ASSERT_TRUE(cam.ok());
        ASSERT_TRUE(s->updateFirm(cameraAt(cam.address()), path, nullptr));
        ASSERT_TRUE(waitFirmware(1, 20));
        // waitFirmware returns at the first outcome. The extra time lets a second one show up, for
        // instance when both the broken connection and the time-out report.
        RunLoop::main().runForSec(0.2);
        ASSERT_EQ(firm_->firmware.size(), 1u);
        EXPECT_FALSE(firm_->firmware[0].success);
        EXPECT_EQ(firm_->firmware[0].error, c.error);
    }
}

TEST_F(FirmwarePeer, AnUploadLongerThanTheTimeOutIsNotCut) {
    RawCamera cam(RawCamera::Mode::kSlowReader);
    ASSERT_TRUE(cam.ok());
    // The size is tied to the slow reader: 12 MiB in reads of at most 16384 bytes takes at least
    // 768 reads, and 8 ms each makes about 6.1 s. That is just above the 6 s asked for below, so a
    // smaller image or a faster reader breaks the test.
    const auto bytes = image(true, [](ImageSpec& s) { s.data.assign(12u << 20, 0x44); });
    const std::string path = write("slow.bin", bytes);
    auto s = setting();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(s->updateFirm(cameraAt(cam.address()), path, nullptr));
    ASSERT_TRUE(waitFirmware(1, 30));
    EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6)); // longer than the 5 s
    EXPECT_TRUE(firm_->firmware[0].success);
    EXPECT_EQ(firm_->firmware[0].error, 0);
    // The request holds the head and the form fields besides the image, so a complete one must be
    // larger than the file.
    EXPECT_GT(cam.request().size(), bytes.size());
}

TEST_F(FirmwarePeer, UploadToLighttpdAndTheProgressPage) {
    LighttpdPeer peer;
    ASSERT_TRUE(peer.running()) << peer.failure();
    auto s = setting();
    // Bad images first: each is refused and nothing reaches the camera.
    for (auto bad : {image(true, [](ImageSpec& x) { x.badDataCheck = true; }),
                     image(false, [](ImageSpec& x) { x.lengthDelta = -3; })}) {
        SdkError e = 0;
        EXPECT_FALSE(s->updateFirm(cameraAt(peer.address()), write("bad.bin", bad), &e));
        EXPECT_EQ(e, sdk::kSdkErrNotFirmware);
    }
    fs::create_directories(dir_ + "/images/nested/deeper");
    // The old layout is used here, as the test of the wire format sends the new one.
    const auto bytes = image(false);
    const std::string path = dir_ + "/images/nested/deeper/fw-old.bin";
    ASSERT_TRUE(vq::test::writeFile(path, bytes));
    ASSERT_TRUE(s->updateFirm(cameraAt(peer.address()), path, nullptr));
    ASSERT_TRUE(waitFirmware(1)) << peer.log();
    EXPECT_TRUE(firm_->firmware[0].success) << peer.log();
    // Only the last part of the path reaches the server, not the nested directories.
    EXPECT_EQ(peer.storedNames(), (std::vector<std::string>{"fw-old.bin"}));
    EXPECT_TRUE(peer.stored("fw-old.bin") == bytes);
    // The server's text is waited for on its own, so the test does not depend on it being there
    // when the delegate is told.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return s->updateResponse().find("stored") != std::string::npos; }, 5));
    EXPECT_NE(s->updateResponse().find("fw-old.bin:" + std::to_string(bytes.size())), std::string::npos);

    // curl's own multipart upload of the same file is stored the same way.
    std::string out;
    // An independent client checks the peer itself: if its CGI only understood this code's form of
    // the body, the curl upload would fail.
    EXPECT_EQ(
        vq::test::ChildProcess::run({"curl", "-sS", "-u", "admin:secret", "-F",
                                     "filename=@" + path + ";filename=curl.bin", peer.url("/cgi-bin/CgiUpdateSet")},
                                    20000, &out),
        0)
        << out;
    EXPECT_TRUE(peer.stored("curl.bin") == bytes) << out;

    // A wrong password: 401 from the server, -49 for the delegate.
    ASSERT_TRUE(s->updateFirm(cameraAt(peer.address(), "wrong"), path, nullptr));
    // The list is not cleared in this test, so the counts go on, and the curl upload adds none.
    ASSERT_TRUE(waitFirmware(2));
    EXPECT_FALSE(firm_->firmware[1].success);
    EXPECT_EQ(firm_->firmware[1].error, sdk::kSdkErrHttpStatus);

    // The progress page: without credentials refused, with them read, "<script>setTimeout" while running.
    peer.setUpdating(true);
    // The camera has the right login, yet this call gets an HTTP error while queryInTimer below
    // succeeds with the same data, so the direct query does not send it.
    s->queryUpdateState(cameraAt(peer.address()));
    ASSERT_TRUE(waitFirmware(3));
    EXPECT_FALSE(firm_->firmware[2].success);
    EXPECT_EQ(firm_->firmware[2].error, sdk::kSdkErrHttpStatus);
    // The timers hold only a weak reference, so a waiting timer does not keep the setting alive
    // and does nothing once it is gone.
    auto weak = std::weak_ptr<LocalSetting>(s);
    RunLoop::main().scheduleTimer(
        0,
        [weak](Timer& t) {
            if (auto l = weak.lock()) l->queryInTimer(t);
        },
        cameraAt(peer.address()));
    ASSERT_TRUE(waitFirmware(4));
    // Success means that the page was read, not that the update is over: the camera is still
    // updating here. The state has to be taken from the page text.
    EXPECT_TRUE(firm_->firmware[3].success);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return s->updateStateResponse().find("<script>setTimeout") != std::string::npos; }, 5))
        << s->updateStateResponse();
    peer.setUpdating(false);
    RunLoop::main().scheduleTimer(
        0,
        [weak](Timer& t) {
            if (auto l = weak.lock()) l->queryInTimer(t);
        },
        cameraAt(peer.address()));
    ASSERT_TRUE(waitFirmware(5));
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return s->updateStateResponse().find("finished") != std::string::npos; }, 5));
    // The new page must replace the old one. If the texts were joined, the earlier setTimeout
    // would still be found.
    EXPECT_EQ(s->updateStateResponse().find("setTimeout"), std::string::npos);
}

} // namespace
