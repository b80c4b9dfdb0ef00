// The macOS side of the soak run: one cloud connection logged in at the gSOAP cloud peer, whose
// camera list names kamailio (which routes each call by its To user to that camera's sipp) and
// stund; four camera objects of it open, each fed by a soak camera process running the media
// sender. The main thread runs the run loop and takes each receiver's frames as the live view does.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CloudService.h"
#include "SoakCamera.h"
#include "SoakRun.h"
#include "foundation/NetInterfaces.h"
#include "foundation/RunLoop.h"
#include "foundation/UrlLoader.h"
#include "mediasender/MediaSender.h"
#include "netlab/NetLab.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/Udp.h"

namespace soak {
namespace {

using namespace vq::sdk;
using vq::RunLoop;

// Plays the macOS side of a soak run: runMacSide enters the network lab if there is one, builds a
// MacEngine and hands it to runSide. Setting up goes from the servers to the cameras to the log-in
// and the opens, and closing goes the other way. A camera is a media sender process plus a sipp
// that answers its calls, and its state sits in arrays under one index. Its epoch counts its
// lives: kill() raises it, and the frame table, the statistics files and the sender's seed all
// follow it. Waits after the opens keep taking frames, so counting does not pause.
const std::string kNs = "http://www.example.com/UserService/";
const std::string kAccount = "viewer";
// Has to agree with MacEngine::kCameras, since setUp() asks the lab for a link to each camera
// index below that number.
constexpr int kLabCameras = 4;

// Collects the log-in's outcome; setUp() waits for the first entry and accepts only "login ok".
class Account : public CamConnectionDelegate {
public:
    void onLoginSuccess() override { events.push_back("login ok"); }
    void onLoginFail(int64_t e) override { events.push_back("login fail " + std::to_string(e)); }
    std::vector<std::string> events;
};

// Each outcome of open and close, and the receiver an open handed over.
class Viewer : public TermDeviceDelegate {
public:
    void onOpenTermDeviceSuccess(const TermDeviceRef&, const std::shared_ptr<TransmissionOp>& rx,
                                 const Dict&) override {
        events.push_back("open ok");
        // Replaces the receiver of the previous call. It is set in the same callback as the event,
        // so open() finds both once its wait ends.
        receiver = rx;
    }
    void onOpenTermDeviceFail(const TermDeviceRef&, int64_t e) override {
        events.push_back("open fail " + std::to_string(e));
    }
    void onCloseTermDeviceSuccess(const TermDeviceRef&) override { events.push_back("close ok"); }
    void onCloseTermDeviceFail(const TermDeviceRef&, int64_t e) override {
        events.push_back("close fail " + std::to_string(e));
    }
    std::vector<std::string> events;
    // Index of the first event that takeEvents() has not handed out yet. Events before it stay in
    // the list.
    size_t taken = 0;
    std::shared_ptr<TransmissionOp> receiver;
};

// Replacing a camera takes three calls: kill() ends its processes and its life, endLostCall() asks
// the SDK to close the orphaned call, and restart() waits for that close before starting the next
// life. All of them work on the thread that called setUp(), which runs the main run loop.
class MacEngine : public Engine {
public:
    // With a lab (this thread inside its client namespace) the media senders run in the lab's
    // camera namespaces and their links do the network's damage.
    MacEngine(const SideOptions& o, vq::netlab::Lab* lab)
        : options_(o), lab_(lab), seconds_(static_cast<int64_t>(o.minutes * 60) + 600) {
        // One flat table per camera, a row for each life and a column for each second of stream.
        // For a ten-minute run seconds_ is 600 + 600 = 1200, so a table has 32 * 1200 = 38400
        // cells, and second 5 of life 2 is cell 2405.
        for (auto& t : table_)
            t.assign(static_cast<size_t>(kMaxLives * seconds_), 0);
        if (lab_)
            for (auto& l : linkSeconds_)
                l = std::make_unique<LinkSeconds>(seconds_, kMaxLives);
    }
    // Also cleans up after a setUp() that stopped halfway; after an explicit close() it does
    // nothing more.
    ~MacEngine() override { close(); }

    std::string name() const override { return "mac"; }
    int cameras() const override { return kCameras; }
    std::string cameraName(int i) const override { return camera(i); }

    // Stops at the first failure with the reason in *why and leaves what was already started to
    // close().
    bool setUp(std::string* why) override {
        RunLoop::main().bindToCurrentThread();
        // No interface the LAN probe may use: its broadcasts belong in the network lab.
        vq::net::setLanInterfaceNames("vq-none");
        saved_ = soapServiceSettings();
        // Tells close() that saved_ holds real settings. Without it, closing an engine that was
        // never set up would overwrite the global settings with empty ones.
        settingsSaved_ = true;
        clip_ = dir_.file("clip.m4v");
        if (!vq::peers::makeClip(clip_, vq::peers::Codec::Mpeg4, 10 * kFrameRate, kFrameRate))
            return fail(why, "the clip could not be made");
        if (!audioSink_.bound()) return fail(why, "no audio sink");
        if (!stund_.start()) return fail(why, "stund did not start");
        for (int i = 0; lab_ && i < kCameras; ++i) {
            std::string whyNot;
            const std::string frames = dir_.file(camera(i) + ".frames");
            // The link is given the path of the frames file that linkSeconds_ then opens, so the
            // two calls stay in this order.
            links_[i] = lab_->impairCamera(0, i, kMacPayloadType, frames, &whyNot);
            if (!links_[i] || !linkSeconds_[i]->open(frames)) return fail(why, whyNot);
        }
        vq::test::Substitutions values = {{"@ACCOUNT@", kAccount}, {"@HA1@", password()}};
        // The ports are known before any sipp is started. They are written into the server's
        // configuration once, so a restarted camera has to answer on the same port, which is why
        // sipp_[i] is reused and not recreated.
        for (int i = 0; i < kCameras; ++i)
            values["@CAM" + std::to_string(i) + "_PORT@"] = std::to_string(sipp_[i].port());
        kamailio_ = std::make_unique<vq::test::Kamailio>("tests/soak/soak_cloud_sip.cfg",
                                                         std::vector<std::string>{"@PORT@"}, values);
        if (!kamailio_->start()) return fail(why, "kamailio did not start: " + kamailio_->log());
        for (int i = 0; i < kCameras; ++i)
            if (!startCamera(i, why)) return false;
        if (!cloud_.running()) return fail(why, "the cloud service did not start");
        // password() is itself an MD5 in hex, so the service holds a hash of that hash, while the
        // log-in below is given the inner one.
        cloud_.setUsers({{kAccount, vq::urlauth::md5Hex(password())}});
        std::string items;
        // Camera 2 becomes serial VQSOAK-2 with cam2 as both name and account. The account is the
        // user its calls are addressed to, by which the SIP server picks the sipp. All the cameras
        // share one SIP server and one STUN server.
        for (int i = 0; i < kCameras; ++i)
            items += "<Item><EquipNo>VQSOAK-" + std::to_string(i) + "</EquipNo><Name>" + camera(i) +
                     "</Name><Account>" + camera(i) +
                     "</Account><Online>1</Online><Platform>2</Platform><SipServer><Name>sip</Name>"
                     "<Domain>127.0.0.1</Domain><IP>127.0.0.1</IP><Port>" +
                     std::to_string(kamailio_->port()) + "</Port></SipServer><StunServer><Server>" + stund_.ip() +
                     "</Server><Port>" + std::to_string(stund_.port()) + "</Port></StunServer></Item>";
        // The device list is part of the log-in's answer, so the connection has its cameras
        // without a refresh.
        cloud_.setAnswer("<WSResponse><ErrorInfo><Code>0</Code><Description>ok</Description></ErrorInfo>"
                         "<SessionID>SOAK-1</SessionID><UserDeviceList>" +
                         items + "</UserDeviceList></WSResponse>");
        soapServiceSettings().endpointUrl = cloud_.url();
        soapServiceSettings().serviceNamespace = kNs;
        SipOperation::Settings sip;
        // In the lab the media sockets take the client's adapter address, which the cameras reach.
        sip.listenAddress = lab_ ? vq::netlab::Lab::clientIp(0) : "127.0.0.1";
        SipAdapter::setOperationSettings(sip);
        conn_ = CamConnection::init();
        conn_->setDelegate(account_);
        // The local port reads 0 until the adapter listens. sipPort() reports this port, so
        // setting up does not go on without it.
        if (!RunLoop::main().runUntil([] { return SipAdapter::adapter()->operation().localPort() != 0; }, 5))
            return fail(why, "the SIP adapter did not start");
        SdkError err = 0;
        if (!conn_->login(kAccount, password(), 10, &err)) return fail(why, "login refused " + std::to_string(err));
        // The wait is longer than the log-in's own 10 seconds, so a time-out arrives as a failure
        // event.
        if (!RunLoop::main().runUntil([&] { return !account_->events.empty(); }, 15) ||
            account_->events[0] != "login ok")
            return fail(why, "login failed");
        // The loops below index the list up to kCameras without a further check.
        if (conn_->getDeviceArray().size() != static_cast<size_t>(kCameras)) return fail(why, "not four cameras");
        for (int i = 0; i < kCameras; ++i) {
            // Relies on the list keeping the order of the items in the answer: index i must mean
            // the same camera here as in sipp_, media_ and viewers_.
            devices_[i] = conn_->getDeviceArray()[static_cast<size_t>(i)];
            devices_[i]->setDelegate(viewers_[i]);
            const std::string outcome = open(i);
            if (outcome != "open ok") return fail(why, camera(i) + ": " + outcome + "\n" + kamailio_->log());
            // The first open belongs to setting up, so it is marked as taken and will not show
            // among the events of the run.
            viewers_[i]->taken = viewers_[i]->events.size();
        }
        return true;
    }

    void pump(int ms) override {
        // The condition never holds, so the loop runs for the full time, 250 ms being 0.25 s, with
        // frames taken throughout.
        waitFor([] { return false; }, ms / 1000.0);
    }

    // In the lab the links do the damage, and they outlive a camera's restart. Otherwise each
    // sender is told over its standard input, and impaired_ is remembered so that startCamera()
    // can tell a sender started later.
    void setImpaired(bool on) override {
        impaired_ = on;
        if (lab_) {
            for (int i = 0; i < kCameras; ++i) {
                vq::netlab::Impairment m;
                // The last value differs for each link and each switching on: the first time the
                // four links get 9001 to 9004, the next time 9005 to 9008.
                if (on) m = {kLossRate, kDuplicateRate, kReorderRate, kDelayMs, kJitterMs, 9000u + ++switches_};
                links_[i]->set(m);
            }
            return;
        }
        for (auto& m : media_)
            if (m.in >= 0) send(m.in, on ? "impair 1\n" : "impair 0\n");
    }
    // The stalled mark is not taken back by kill() or restart(), so the camera is judged that way
    // for the rest of the run.
    void stall(int i) override {
        if (media_[i].in >= 0) send(media_[i].in, "stall\n");
        stalled_[i] = true; // judged by what its sender says went out, as the lab cannot tell
    }

    std::string networkJson() const override {
        return lab_ ? labNetworkJson(" (a resent packet does not count)") : Engine::networkJson();
    }

    void kill(int i) override {
        // Frames already assembled are taken first, while the epoch still names the life they
        // belong to.
        drain(i);
        // A negative pid signals the whole process group, so helpers started under the child die
        // too. The check matters: with pid 0 the signal would go to this program's own group.
        for (pid_t pid : {media_[i].process.pid(), sipp_[i].pid()})
            if (pid > 0) ::kill(-pid, SIGKILL);
        media_[i].process.stop(1000);
        sipp_[i].stop();
        if (media_[i].in >= 0) ::close(media_[i].in);
        // Marked closed at once, so that a later command or close() does not act on a descriptor
        // number the system has given to something else.
        media_[i].in = -1;
        if (media_[i].stats >= 0) ::close(media_[i].stats);
        media_[i].stats = -1;
        if (lab_) linkSeconds_[i]->forgetPending();
        // Raised last; from here on, frames and the next start count for the new life.
        ++epoch_[i];
    }

    void endLostCall(int i, std::string* events) override {
        // Receiving stops before the close is asked for. The close's outcome is not awaited here:
        // it arrives at the viewer later, and restart() looks for it.
        if (viewers_[i]->receiver) viewers_[i]->receiver->endReceiveVideo();
        SdkError err = 0;
        const bool asked = devices_[i]->close(5, &err);
        *events += "close " + std::string(asked ? "asked" : "refused " + std::to_string(err)) + "; ";
    }

    bool restart(int i, std::string* events) override {
        // The close's outcome first (bounded), so the old call's last requests are over before the
        // new camera listens; then the camera and the new open.
        waitFor(
            [&] {
                // Begins at the events not yet taken, so the close of an earlier life does not
                // count. The prefix test accepts "close ok" and "close fail" alike. If neither
                // comes within 10 seconds the restart goes ahead anyway.
                for (size_t k = viewers_[i]->taken; k < viewers_[i]->events.size(); ++k)
                    if (viewers_[i]->events[k].rfind("close", 0) == 0) return true;
                return false;
            },
            10);
        std::string why;
        if (!startCamera(i, &why)) {
            *events += "camera restart failed: " + why;
            return false;
        }
        const std::string outcome = open(i);
        *events += "open: " + outcome;
        return outcome == "open ok";
    }

    bool restartServer() override { return kamailio_->restart(); }
    // The same choice as the listen address in setUp(); the two have to stay in step.
    std::string sipAddress() const override { return lab_ ? vq::netlab::Lab::clientIp(0) : "127.0.0.1"; }
    uint16_t sipPort() const override { return static_cast<uint16_t>(SipAdapter::adapter()->operation().localPort()); }

    std::string recoveryRule() const override {
        return "the SDK reports nothing while a camera is gone (a live view that gets no frame reopens the camera; "
               "that is the application's rule); the application's close of the vanished camera's call ends with "
               "close ok or, when its BYE gets no answer, close fail -1 at the close's time-out; the new open "
               "reports open ok and the video comes back";
    }
    bool expectedWhileGone(const std::string& event) const override {
        // "open ok" belongs here because the new open reports into the same list. A failed open,
        // or a close that fails with another code, is not expected.
        return event == "close ok" || event == "close fail -1" || event == "open ok";
    }

    std::vector<std::string> takeEvents(int i) override {
        std::vector<std::string> out;
        Viewer& v = *viewers_[i];
        // Hands out each event once and moves the mark, but erases nothing: open() and close()
        // notice new events by the list's size.
        for (size_t k = v.taken; k < v.events.size(); ++k)
            out.push_back(v.events[k]);
        v.taken = v.events.size();
        return out;
    }

    std::vector<std::string> takeMediaLines(int i) override {
        // Reads from the statistics file of the current life. In the lab the lines are then judged
        // against the link's frames, with the life and the stall mark as context.
        std::vector<std::string> lines = readStatLines(media_[i].stats, media_[i].partial);
        if (!lab_) return lines;
        return linkSeconds_[i]->judge(lines, epoch_[i], stalled_[i]);
    }

    FrameCounts frames(int i) override { return frameCountsOf(table_[i], kMaxLives, seconds_); }
    // A life outside 0 to 31 reports 0, in line with drain(), which does not count frames beyond
    // the last life.
    int framesOfLife(int i, int life) override { return life >= 0 && life < kMaxLives ? lifeTotals_[i][life] : 0; }

    std::vector<std::string> registrationLines() override {
        std::vector<std::string> out;
        for (const std::string& l : kamailio_->logLines("VQ-REGISTER")) {
            const auto from = l.find("from=");
            // Takes the word after "from=", 5 characters long: "from=viewer x" gives "viewer". If
            // the word ends the line, the end position is npos and the oversized length makes
            // substr take the rest.
            if (from != std::string::npos) out.push_back(l.substr(from + 5, l.find_first_of(" \r\n", from) - from - 5));
        }
        return out;
    }
    int registrationUsers() const override { return 1; }

    std::string extraJson() override {
        // Returns members without the surrounding braces, for the caller to place inside an
        // object. A camera that never got a receiver reports zeros.
        std::string s = "\"recording\": {\"pane\": null, \"started\": false, \"why\": \"the macOS session library has "
                        "no recorder (the application records)\"}, \"receive\": [";
        for (int i = 0; i < kCameras; ++i) {
            const auto& rx = viewers_[i]->receiver;
            s += std::string(i ? ", " : "") + "{\"camera\": \"" + camera(i) +
                 "\", \"frames_received\": " + std::to_string(rx ? rx->receiveFrameCount() : 0) +
                 ", \"frames_lost\": " + std::to_string(rx ? rx->lostFrameCount() : 0) + "}";
        }
        s += "]";
        if (lab_) s += ", \"links\": " + linksJson(links_, kCameras);
        return s;
    }

    void close() override {
        if (closed_) return;
        closed_ = true;
        for (int i = 0; i < kCameras; ++i) {
            // There is no device if setting up failed before the log-in was done.
            if (!devices_[i]) continue;
            if (viewers_[i]->receiver) viewers_[i]->receiver->endReceiveVideo();
            SdkError err = 0;
            const size_t before = viewers_[i]->events.size();
            // A close that is refused brings no outcome, so only an accepted one is waited for.
            // The cameras and the SIP server are still running at this point and can answer it.
            if (devices_[i]->state() != kTermClosed && devices_[i]->close(5, &err))
                RunLoop::main().runUntil([&] { return viewers_[i]->events.size() > before; }, 8);
        }
        // The connection and the adapter go before the processes and servers they talk to, and the
        // loop then finishes what they left queued.
        conn_.reset();
        SipAdapter::destroyEverything();
        RunLoop::main().runUntilIdle();
        for (int i = 0; i < kCameras; ++i) {
            if (media_[i].stats >= 0) ::close(media_[i].stats);
            media_[i].stats = -1;
            media_[i].process.stop(2000);
            if (media_[i].in >= 0) ::close(media_[i].in);
            media_[i].in = -1;
            sipp_[i].stop();
            links_[i].reset();
            if (linkSeconds_[i]) linkSeconds_[i]->close();
        }
        if (kamailio_) kamailio_->stop();
        stund_.stop();
        if (settingsSaved_) soapServiceSettings() = saved_;
        vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
    }

private:
    static constexpr int kCameras = 4;
    // Bounds the rows of table_ and lifeTotals_; drain() drops the frames of any later life.
    static constexpr int kMaxLives = 32;
    static std::string camera(int i) { return "cam" + std::to_string(i); }
    // The server keeps the account's password as the digest's HA1, so it has that form.
    static std::string password() { return vq::urlauth::md5Hex("soak-viewer"); }
    static bool fail(std::string* why, const std::string& what) {
        *why = what;
        return false;
    }
    static void send(int fd, const char* text) {
        // The pipe is non-blocking, so when it is full the command is lost and the run loop does
        // not hang; the result is deliberately ignored.
        const ssize_t n = write(fd, text, std::strlen(text));
        (void)n;
    }

    // Runs the run loop until pred holds (bounded), taking every camera's frames meanwhile as the
    // live views' frame threads would.
    bool waitFor(const std::function<bool()>& pred, double sec) {
        return RunLoop::main().runUntil(
            [&] {
                // Draining is a side effect of testing the condition, and it comes first, so pred
                // sees up-to-date counts.
                for (int i = 0; i < kCameras; ++i)
                    drain(i);
                return pred();
            },
            sec);
    }

    // Opens camera i and waits (bounded) for the outcome; with "open ok" the receiver runs.
    std::string open(int i) {
        Viewer& v = *viewers_[i];
        // Any new event counts as the outcome, so no other operation of this camera should be
        // pending; restart() waits for the close for this reason too.
        const size_t before = v.events.size();
        SdkError err = 0;
        if (!devices_[i]->open(10, &err)) return "open refused " + std::to_string(err);
        if (!waitFor([&] { return v.events.size() > before; }, 20)) return "no outcome";
        const std::string outcome = v.events.back();
        if (outcome == "open ok" && v.receiver) v.receiver->startReceiveVideo();
        return outcome;
    }

    // The frames the receiver assembled, as the live view's frame thread takes them.
    void drain(int i) {
        const auto& rx = viewers_[i]->receiver;
        if (!rx) return;
        for (auto f = rx->getVideoFrame(); f; f = rx->getVideoFrame()) {
            // Dividing by the step gives the frame's number, dividing by the rate gives its
            // second: at 10 frames a second, frame 25 falls in second 2. The time is the sender's,
            // so a frame that arrives late still counts for the second it was sent for.
            const int64_t second = static_cast<int64_t>(f->timeStamp() / kTimestampStep) / kFrameRate;
            const int life = epoch_[i];
            // Guards the index below; a frame beyond the table is taken from the receiver but not
            // counted.
            if (life >= kMaxLives || second >= seconds_) continue;
            ++table_[i][static_cast<size_t>(life * seconds_ + second)];
            ++lifeTotals_[i][life];
            if (getenv("SOAK_TRACE_FRAMES"))
                std::fprintf(stderr, "FRAME %d %d %u\n", i, life, f->timeStamp() / kTimestampStep);
        }
    }

    // Serves setUp() and restart() alike. The sender has to start first, because the video port it
    // prints goes into the session description that sipp offers.
    bool startCamera(int i, std::string* why) {
        Media& m = media_[i];
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return fail(why, "pipe");
        vq::test::ChildProcess::Options o;
        o.output = vq::test::ChildProcess::Output::Lines;
        o.stdinFd = pipeFds[0];
        // Each life writes its own file, such as cam1-2.stats, so the output of two lives does not
        // mix.
        const std::string stats = dir_.file(camera(i) + "-" + std::to_string(epoch_[i]) + ".stats");
        std::vector<std::string> argv = {options_.self, "--camera-mac", "--clip",
                                         clip_,         "--seed",       std::to_string(2000 * (i + 1) + epoch_[i]),
                                         "--stats",     stats};
        if (lab_) {
            // Through ip, /proc/self/exe would name ip: the program by its own path.
            char self[4096];
            // readlink adds no terminating zero, so the path is copied by the returned length.
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            if (n <= 0) return fail(why, "readlink /proc/self/exe");
            argv[0].assign(self, static_cast<size_t>(n));
            // Its SSRC's low 4 bits tell the life, for the link's frames.
            argv.insert(argv.end(), {"--ip", vq::netlab::Lab::cameraIp(0, i), "--session",
                                     std::to_string(0x11223340u + static_cast<unsigned>(epoch_[i] & 15))});
            // Put in front last: argv[0] must still be the program itself when its path is
            // replaced above.
            argv.insert(argv.begin(), {"ip", "netns", "exec", lab_->ns(vq::netlab::Lab::camera(0, i))});
        }
        // This process closes its copy of the pipe's read end whether or not the start worked, and
        // keeps the write end only if it did.
        const bool started = m.process.start(argv, o);
        ::close(pipeFds[0]);
        if (!started) {
            ::close(pipeFds[1]);
            return fail(why, "the camera process did not start");
        }
        m.in = pipeFds[1];
        // Adds non-blocking mode to the flags already set on the write end, which send() relies
        // on.
        fcntl(m.in, F_SETFL, fcntl(m.in, F_GETFL) | O_NONBLOCK);
        std::string line;
        unsigned v = 0;
        if (!m.process.nextLine(line, 30000) || std::sscanf(line.c_str(), "PORTS %u", &v) != 1)
            return fail(why, "the camera process gave no port: " + line);
        if (m.stats >= 0) ::close(m.stats);
        // Otherwise half a line left from the previous file would be joined to the first line of
        // the new one.
        m.partial.clear();
        m.stats = ::open(stats.c_str(), O_RDONLY | O_CLOEXEC);
        // A fresh sender knows nothing of an impairment switched on earlier; in the lab the link
        // still has it.
        if (impaired_ && !lab_) send(m.in, "impair 1\n");
        vq::test::Sipp::Run run;
        run.values = {{"@AUDIOPORT@", std::to_string(audioSink_.port())},
                      {"@VIDEOPORT@", std::to_string(v)},
                      {"@SECURITY@", "0&"}};
        // The video comes from the camera's own address in the lab (the scenario offers sipp's).
        if (lab_)
            run.values["RTP/AVP 97\nc=IN IP4 [local_ip]"] = "RTP/AVP 97\nc=IN IP4 " + vq::netlab::Lab::cameraIp(0, i);
        run.timeoutSec = 0; // the call lasts as long as the run
        // Serves calls until stopped: a retransmission of the old call's BYE must not end it, as a
        // real camera refuses an unknown dialog and stays up.
        run.calls = 0;
        if (!sipp_[i].startWith("camera_media", run)) return fail(why, "sipp: " + sipp_[i].log());
        return true;
    }

    // One camera's sender: in is the write end of its standard input, stats the open statistics
    // file, and -1 means there is none.
    struct Media {
        vq::test::ChildProcess process;
        int in = -1;
        int stats = -1;
        std::string partial;
    };

    SideOptions options_;
    // Not owned, and null without a lab; it has to outlive the engine.
    vq::netlab::Lab* lab_ = nullptr;
    std::unique_ptr<vq::netlab::ImpairedLink> links_[kCameras];
    std::unique_ptr<LinkSeconds> linkSeconds_[kCameras];
    unsigned switches_ = 0;
    bool stalled_[kCameras] = {};
    bool closed_ = false, impaired_ = false, settingsSaved_ = false;
    SoapServiceSettings saved_;
    // Declared before the servers and processes, so it is destroyed after them and their files
    // stay in place while they stop.
    vq::test::TempDir dir_{"vq-soak-mac"};
    std::string clip_;
    vq::test::CloudService cloud_{vq::test::CloudService::Options{"cloud", kNs, ""}};
    vq::test::Stund stund_;
    vq::test::UdpSocket audioSink_; // where the cameras say their audio comes from
    std::unique_ptr<vq::test::Kamailio> kamailio_;
    vq::test::Sipp sipp_[kCameras];
    Media media_[kCameras];
    std::shared_ptr<Account> account_ = std::make_shared<Account>();
    std::shared_ptr<Viewer> viewers_[kCameras] = {std::make_shared<Viewer>(), std::make_shared<Viewer>(),
                                                  std::make_shared<Viewer>(), std::make_shared<Viewer>()};
    std::shared_ptr<CamConnection> conn_;
    TermDeviceRef devices_[kCameras];
    // The number of each camera's current life, 0 for the first. In the lab its low 4 bits go into
    // the sender's session value: life 3 gives 0x11223343.
    int epoch_[kCameras] = {};
    int64_t seconds_ = 0;
    std::vector<int> table_[kCameras];
    // The same frames as in table_, summed by life as they arrive, so framesOfLife() need not add
    // up a row.
    int lifeTotals_[kCameras][kMaxLives] = {};
};

} // namespace

int runMacSide(const SideOptions& options, std::atomic<bool>& stop) {
    std::unique_ptr<vq::netlab::Lab> lab;
    if (!enterLab(options, "mac", kLabCameras, &lab)) return 1;
    int code = 0;
    {
        // The inner block ends the engine, with its links and the processes in the lab's
        // namespaces, before the lab itself is destroyed on return.
        MacEngine engine(options, lab.get());
        code = runSide(engine, options, stop);
    }
    return code;
}

} // namespace soak
