// The Windows side of the soak run: four camera controls on one user-interface thread of the host
// library, each registered at kamailio and in a call (through kamailio) with a sipp camera of the
// engine rig whose media come from a soak camera process; the first pane records. The schedule,
// the measurements and their bounds are in SideRun (SoakRun.h); this file holds what is the
// Windows engine's own: the controls, their calls and events, and the frames at the host's callback.
#include "WinSide.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CtlQORVIpcamCtrl.h"
#include "SoakCamera.h"
#include "SoakRun.h"
#include "comhost/Host.h"
#include "crypto/Crypto.h"
#include "ctl/CtlGuids.h"
#include "ctl/CtlRawCallbacks.h"
#include "engine/Calls.h"
#include "engine/ReceiveThreads.h"
#include "engine/SipHandlers.h"
#include "engine/SipThread.h"
#include "enginerig/EngineRig.h"
#include "mediaclips/MediaClips.h"
#include "mediasender/WinCamera.h"
#include "netlab/NetLab.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Udp.h"
#include "w32/winsock2.h"
#include "w32/winuser.h"

#include "engine/MediaAddresses.h" // last: its socket names are macros

namespace soak {
namespace {

using vq::com::ComPtr;
using vq::com::host::Arg;
using vq::com::host::RecordingSink;
using vq::com::host::Result;

// No probe leaves the host: the cameras are on loopback, the offer carries the local addresses.
class LoopbackServices : public MediaAddressServices {
public:
    int32_t QueryDeviceTable(const CameraLinkKeys&, char*, int32_t) override { return -1; }
    int32_t ProbeLocalLink(const char*, const CameraLinkKeys&, int32_t, char*, int32_t) override { return -1; }
    // Unlike the two probes above, which answer with -1, this one returns 0 and fills both
    // out-parameters with zero. The address buffer is left untouched.
    int32_t QueryStun(const char*, int32_t, const char*, int32_t, int32_t, int32_t* natType, char*, int32_t,
                      int32_t* port) override {
        *natType = 0;
        *port = 0;
        return 0;
    }
};
LoopbackServices g_services;

// A port is usable only when both checks agree: the engine's own probe finds it free, and the test
// support's claim on it succeeds. The result keeps the engine's probe convention of 0 for usable
// and -1 for not.
int32_t claimedProbe(int32_t port) {
    if (ProbeUdpPort(port) != 0) return -1;
    return vq::test::claimPort(static_cast<uint16_t>(port), 10000, true) ? 0 : -1;
}

// Handed to ctl::SetEngineInstaller in setUp and taken back in close. The SIP thread and the calls
// get the same claiming probe, so ports for signalling and for media are chosen by one rule. The
// call settings keep a plain pointer to g_services, which is why that object is a global and not a
// local here.
void installEngine() {
    SetSipCallHandler(&EngineCallHandler());
    SipThreadSettings sip;
    sip.probePort = claimedProbe;
    SetSipThreadSettings(sip);
    CallSettings settings;
    settings.videoProc = RecvVideoProc;
    settings.audioProc = RecvAudioProc;
    settings.probePort = claimedProbe;
    settings.addressServices = &g_services;
    SetCallSettings(settings);
}

// The first hash of SIP digest authentication: MD5 over user, realm and password joined by colons.
// The server can check a client with it and never needs the plain password, but it matches only
// while the challenges name the realm "proxy".
std::string ha1(const std::string& user, const std::string& password) {
    return vq::crypto::md5Hex(user + ":proxy:" + password);
}

// The clip, the pane and Init take their size from here, but startCamera gives the same size to
// the camera script as the text "320-240". Change both together.
constexpr int kWidth = 320, kHeight = 240;
// Must equal WinEngine::kCameras, which is private to the class: the lab is made for this many
// cameras, and setUp then asks it for a link for each of the engine's.
constexpr int kLabCameras = 4;
// The call's expiry: the engine keeps the call alive with a re-INVITE this often (60 s is its least).
constexpr int32_t kCallExpirySec = 60;

// The faulty variant "leak": the host keeps a copy of each frame and loses it.
std::atomic<bool> g_leak{false};
constexpr size_t kLeakedBlock = 4096;
// Volatile, so that the store of the pointer cannot be optimised away, and the copy it points to
// with it. Each frame overwrites the pointer of the one before, whose block is then out of reach.
void* volatile g_leaked = nullptr;

// Three kinds of thread meet here. The run's thread calls the Engine methods, the controls are
// made, called and released on the thread of ui_ through ui_.Call, and the receive threads enter
// at onFrame. The frame counts, and the life they are booked under, are what the receive threads
// share with the rest, under frameLock_.
class WinEngine : public Engine {
public:
    // With a lab (this thread inside its client namespace) the cameras' media run in the lab's
    // camera namespaces and their links do the network's damage.
    WinEngine(const SideOptions& o, vq::netlab::Lab* lab)
        : options_(o), lab_(lab), seconds_(static_cast<int64_t>(o.minutes * 60) + 600) {
        // One flat row of seconds_ counters per life. A run of 60 minutes has 60 * 60 + 600 = 4200
        // seconds, so each camera gets 32 * 4200 = 134400 counters; the extra 600 seconds leave
        // room for a run that takes longer than its schedule.
        for (auto& t : table_)
            t.assign(static_cast<size_t>(kMaxLives * seconds_), 0);
        // Without a lab the entries stay null, so whatever uses linkSeconds_ has to test lab_ or
        // the pointer first.
        if (lab_)
            for (auto& l : linkSeconds_)
                l = std::make_unique<LinkSeconds>(seconds_, kMaxLives);
    }
    ~WinEngine() override { close(); }

    std::string name() const override { return "win"; }

    // The order follows what each step needs: the clips before the cameras that play them, the
    // links and the server before anything sends through them, the cameras before the calls, and a
    // registered control before its Invite. A failure returns at once and leaves what was already
    // made to close(), which copes with a half-built engine.
    bool setUp(std::string* why) override {
        if (WSAStartup(MAKEWORD(2, 2), &wsa_) != 0) return fail(why, "WSAStartup");
        wsaStarted_ = true;
        setenv("VQ_SIP_LOCAL_IP", "127.0.0.1", 1);
        ctl::SetEngineInstaller(installEngine);
        clip_ = dir_.file("clip.h264");
        alaw_ = dir_.file("tone.alaw");
        // Ten seconds of video, as frames: 10 * kFrameRate. The tone below is ten seconds as well.
        if (!vq::peers::makeVideoClip(clip_,
                                      {vq::peers::Codec::H264, kWidth, kHeight, 10 * kFrameRate, kFrameRate, {}}))
            return fail(why, "the clip could not be made");
        if (!vq::peers::makeAlawTone(alaw_, 10)) return fail(why, "the tone could not be made");
        std::string users;
        for (int i = 0; i < kCameras; ++i)
            users += "    $sht(users=>" + client(i) + ") = \"" + ha1(client(i), password(i)) + "\";\n";
        vq::test::Substitutions values = {{"@USERS@", users}};
        // The server's configuration holds the cameras' SIP ports as fixed text. That works
        // because a SippCamera knows its port before it is started and keeps it when started
        // again, so a restarted camera is still reached without a new configuration.
        for (int i = 0; i < kCameras; ++i)
            values["@CAM" + std::to_string(i) + "_PORT@"] = std::to_string(sipp_[i].port());
        for (int i = 0; lab_ && i < kCameras; ++i) {
            std::string whyNot;
            const std::string frames = dir_.file(camera(i) + ".frames");
            links_[i] =
                lab_->impairCamera(0, i, vq::peers::WinCameraOptions::defaultVideo().payloadType, frames, &whyNot);
            if (!links_[i] || !linkSeconds_[i]->open(frames)) return fail(why, whyNot);
        }
        kamailio_ = std::make_unique<vq::test::Kamailio>("tests/soak/soak_registrar.cfg",
                                                         std::vector<std::string>{"@PORT@"}, values);
        if (!kamailio_->start()) return fail(why, "kamailio did not start: " + kamailio_->log());
        for (int i = 0; i < kCameras; ++i)
            if (!startCamera(i, why)) return false;
        bool ok = true;
        ui_.Call([&] {
            // Stops at the first control that fails, so that the reason in why is not overwritten
            // by a later one.
            for (int i = 0; i < kCameras && ok; ++i)
                ok = makeControl(i, why);
        });
        if (!ok) return false;
        for (int i = 0; i < kCameras; ++i) {
            std::string result;
            ui_.Call([&] { result = invite(i); });
            // Invite answers with a text: one that starts with "s=" is a call that was set up,
            // anything else is the failure and goes into the reason. restart judges its call the
            // same way.
            if (result.rfind("s=", 0) != 0) return fail(why, "the first call of " + camera(i) + " failed: " + result);
        }
        // The recording of the first pane.
        avi_ = dir_.file("pane0.avi");
        int32_t recorded = 0;
        // SOAK_NO_RECORDING=1 leaves it out, to tell the recording's share of the memory figures.
        if (!getenv("SOAK_NO_RECORDING")) {
            // A recording that does not start does not fail the setup. It leaves recording_ false,
            // which extraJson reports and which keeps a stop from being sent later.
            ui_.Call([&] { recorded = call(0, 10, {Arg::AnsiText(avi_.c_str())}); });
            recording_ = recorded == 0;
        }
        return true;
    }

    int cameras() const override { return kCameras; }
    std::string cameraName(int i) const override { return camera(i); }

    void setImpaired(bool on) override {
        // Remembered for cameras that start later: without a lab a new streamer process has to be
        // told of the damage by startCamera.
        impaired_ = on;
        if (lab_) {
            for (int i = 0; i < kCameras; ++i) {
                vq::netlab::Impairment m;
                // The last value differs for each link and each switching on: the first time the
                // four links get 7001 to 7004, the next time 7005 to 7008. Switching off sets a
                // default Impairment and leaves the counter alone.
                if (on) m = {kLossRate, kDuplicateRate, kReorderRate, kDelayMs, kJitterMs, 7000u + ++switches_};
                links_[i]->set(m);
            }
            return;
        }
        // A killed camera has no pipe (in is -1) and is passed over.
        for (auto& m : media_)
            if (m.in >= 0) send(m.in, on ? "impair 1\n" : "impair 0\n");
    }

    std::string networkJson() const override { return lab_ ? labNetworkJson("") : Engine::networkJson(); }
    void stall(int i) override {
        if (media_[i].in >= 0) send(media_[i].in, "stall\n");
        // The faulty variant's camera goes silent without the lab knowing: its seconds count what
        // the streamer says went out whole, not what the link saw.
        stalled_[i] = true;
    }

    void kill(int i) override {
        // Gone without a word: no BYE, no answer to anything after this.
        for (pid_t pid : {media_[i].process.pid(), sipp_[i].pid()})
            if (pid > 0) ::kill(-pid, SIGKILL);
        media_[i].process.stop(1000);
        sipp_[i].stop();
        if (media_[i].in >= 0) ::close(media_[i].in);
        media_[i].in = -1;
        if (media_[i].stats >= 0) ::close(media_[i].stats);
        media_[i].stats = -1;
        // The old life's waiting seconds must go before the life number changes, or takeMediaLines
        // would have them judged against the frames of the next life.
        if (lab_) linkSeconds_[i]->forgetPending();
        std::lock_guard<std::mutex> hold(frameLock_);
        // The next life begins here, at the kill and not at the restart. startCamera takes the new
        // number for its session id, seed and statistics file, and the lock keeps a receive thread
        // from counting a frame halfway through the change.
        ++epoch_[i];
    }

    // Only the camera and the call are new: the control, its registration and its event sink stay
    // as they were. It relies on kill having run before, which closed the old pipes and raised the
    // life.
    bool restart(int i, std::string* events) override {
        std::string why;
        if (!startCamera(i, &why)) {
            *events += "camera restart failed: " + why;
            return false;
        }
        // The application calls again.
        std::string result;
        ui_.Call([&] { result = invite(i); });
        *events += "Invite \"" + result + "\"";
        return result.rfind("s=", 0) == 0;
    }

    std::string recoveryRule() const override {
        return "no OnExceptionNotify -3: the video receive thread posts the no-video notice only while no packet has "
               "arrived since it started; the lost call is found by the periodic re-INVITE (every 60 s, the least "
               "expiry), whose failure fires -1 with its result; the application's BYE and new INVITE bring the "
               "video back";
    }
    // Matches the text takeEvents builds: dispatch id 201, first number -1, and at least one more
    // number. The space at the end matters: "event 201 -1 5" is expected, "event 201 -10 5" is
    // not.
    bool expectedWhileGone(const std::string& event) const override { return event.rfind("event 201 -1 ", 0) == 0; }

    void endLostCall(int i, std::string* events) override {
        int32_t bye = 0;
        // The far end is gone, so the result is logged for the report and not judged.
        ui_.Call([&] { bye = controls_[i]->Bye(camera(i).c_str(), 3000); });
        *events += "Bye " + std::to_string(bye) + "; ";
    }

    bool restartServer() override { return kamailio_->restart(); }

    uint16_t sipPort() const override { return static_cast<uint16_t>(SipThreadPort()); }

    // The sink keeps all events since the start, so seenEvents_ marks how far the last call read.
    // Numbers are written after the dispatch id in the order the sink holds them; string arguments
    // are left out, so an event with the number 3 and a text becomes "event 201 3".
    std::vector<std::string> takeEvents(int i) override {
        std::vector<std::string> out;
        const auto heard = sinks_[i]->Events();
        for (size_t k = seenEvents_[i]; k < heard.size(); ++k) {
            std::string e = "event " + std::to_string(heard[k].dispid);
            for (const auto& arg : heard[k].args)
                if (arg.vt != VT_BSTR) {
                    e += ' ';
                    e += std::to_string(arg.number);
                }
            out.push_back(e);
        }
        seenEvents_[i] = heard.size();
        return out;
    }

    std::vector<std::string> takeMediaLines(int i) override {
        std::vector<std::string> lines = readStatLines(media_[i].stats, media_[i].partial);
        if (!lab_) return lines;
        // With a lab the camera's own word is not enough: its lines go through the link's account
        // of the same life and may come out only on a later call, once the link has told that
        // second.
        return linkSeconds_[i]->judge(lines, epoch_[i], stalled_[i]);
    }

    FrameCounts frames(int i) override {
        // The receive threads wait in onFrame while the table is read, so the counts belong to one
        // moment.
        std::lock_guard<std::mutex> hold(frameLock_);
        return frameCountsOf(table_[i], kMaxLives, seconds_);
    }
    int framesOfLife(int i, int life) override {
        std::lock_guard<std::mutex> hold(frameLock_);
        // A running total kept by onFrame, which saves adding up a row of the table at each look.
        // A life outside the table gives 0.
        return life >= 0 && life < kMaxLives ? lifeTotals_[i][life] : 0;
    }

    // Reads the server's log lines marked REG-SEEN. From "user=ctl0 auth=ctl0" it takes "ctl0",
    // the text between "user=" and the next space. The rest of the line after "auth=" is the user
    // of the credentials; where that is empty or "<null>", kamailio's text for an unset value, the
    // REGISTER carried none and is not listed.
    std::vector<std::string> registrationLines() override {
        std::vector<std::string> out;
        for (const std::string& l : kamailio_->logLines("REG-SEEN")) {
            const auto user = l.find("user="), auth = l.find("auth=");
            if (user == std::string::npos || auth == std::string::npos) continue;
            const std::string who = l.substr(user + 5, l.find(' ', user) - user - 5);
            const std::string by = l.substr(auth + 5);
            if (!by.empty() && by != "<null>") out.push_back(who);
        }
        return out;
    }
    int registrationUsers() const override { return kCameras; }

    // Has a lasting effect: it ends the recording, so that the size is that of a finished file. A
    // second call would report it as not started. It reads the controls' state directly, so it
    // belongs between a successful setUp and close().
    std::string extraJson() override {
        std::string s = "\"recording\": {\"pane\": 0, \"started\": " + std::string(recording_ ? "true" : "false");
        if (recording_) {
            int32_t stopped = -1;
            ui_.Call([&] { stopped = call(0, 11, {}); });
            FILE* f = std::fopen(avi_.c_str(), "rb");
            long size = 0;
            if (f) {
                std::fseek(f, 0, SEEK_END);
                size = std::ftell(f);
                std::fclose(f);
            }
            s += ", \"stop\": " + std::to_string(stopped) + ", \"bytes\": " + std::to_string(size);
            recording_ = false;
        }
        s += "}";
        if (lab_) s += ", \"links\": " + linksJson(links_, kCameras);
        s += ", \"receive\": [";
        for (int i = 0; i < kCameras; ++i) {
            ReceiveStats v{}, a{};
            // The receive figures are looked up by the address of the control's session state, so
            // the control has to be alive here.
            QueryReceiveStats(&controls_[i]->State().sessionState, ReceiveStream::kVideo, &v);
            QueryReceiveStats(&controls_[i]->State().sessionState, ReceiveStream::kAudio, &a);
            s += std::string(i ? ", " : "") + "{\"camera\": \"" + camera(i) +
                 "\", \"video_packets\": " + std::to_string(v.packets) +
                 ", \"no_video_notices\": " + std::to_string(v.noVideoNotices) +
                 ", \"audio_frames\": " + std::to_string(a.framesJoined) + "}";
        }
        return s + "]";
    }

    // Runs once, whether called by the run or by the destructor. The controls go first, while
    // cameras and server can still answer their Bye and UnRegister; then the cameras with their
    // links, then the server, and Winsock last.
    void close() override {
        if (closed_) return;
        closed_ = true;
        // Controls are made in order from 0, so without the first there are none and the
        // user-interface thread has nothing to undo.
        if (controls_[0]) {
            ui_.Call([&] {
                for (int i = 0; i < kCameras; ++i) {
                    if (!controls_[i]) continue;
                    // Only for a run that ended before extraJson stopped the recording.
                    if (recording_ && i == 0) call(0, 11, {});
                    controls_[i]->Bye(camera(i).c_str(), 3000);
                    controls_[i]->UnRegister(camera(i).c_str(), 0, 3000);
                    // The sink is detached after the call and the registration have ended and
                    // before UnInit, with the cookie that Advise gave in makeControl.
                    vq::com::host::Unadvise(controls_[i]->Unknown(), DIID__DCtlQORVIpcamEvents, cookies_[i]);
                    controls_[i]->UnInit(5000);
                    // The control goes on its own thread: every reference to it is let go here.
                    typed_[i].Reset();
                    controls_[i].Reset();
                    DestroyWindow(hosts_[i]);
                }
            });
        }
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
        ctl::SetEngineInstaller(nullptr);
        if (wsaStarted_) WSACleanup();
        wsaStarted_ = false;
    }

private:
    static constexpr int kCameras = 4;
    static constexpr int kMaxLives = 32;
    static std::string camera(int i) { return "cam" + std::to_string(i); }
    static std::string client(int i) { return "ctl" + std::to_string(i); }
    static std::string password(int i) { return "soak-pw-" + std::to_string(i); }
    static bool fail(std::string* why, const std::string& what) {
        *why = what;
        return false;
    }
    // The pipe is set non-blocking in startCamera, so a camera that has stopped reading cannot
    // hold up the run: a command that finds the pipe full is dropped. The result is ignored on
    // purpose.
    static void send(int fd, const char* text) {
        const ssize_t n = write(fd, text, std::strlen(text));
        (void)n;
    }

    // The host's raw video callback (the receive thread calls it): the frame's second of the stream
    // from its timestamp, counted for the camera's current life.
    struct CallbackArg {
        WinEngine* engine;
        int camera;
    };
    // Runs on a receive thread for each frame, so it does little more than count under the lock.
    // Frames without data are not counted.
    static void onFrame(const uint8_t* data, int32_t length, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                        uint32_t rtpTimestamp, void* argument) {
        auto* a = static_cast<CallbackArg*>(argument);
        if (length <= 0) return;
        if (g_leak) {
            // A frame block as the assembler makes them (at least kLeakedBlock), never freed.
            const size_t size = std::max(static_cast<size_t>(length), kLeakedBlock);
            auto* copy = static_cast<uint8_t*>(std::malloc(size));
            if (copy) {
                // Writing the whole block makes its pages really occupied, so the loss shows in
                // the resident memory and not only in the address space. A frame of 300 bytes
                // costs 4096, one of 9000 costs 9000.
                std::memset(copy, 0, size);
                std::memcpy(copy, data, static_cast<size_t>(length));
            }
            g_leaked = copy;
        }
        WinEngine& e = *a->engine;
        std::lock_guard<std::mutex> hold(e.frameLock_);
        // The timestamp divided by its step is the frame's number, and that divided by the frame
        // rate is the second: at 25 frames a second, frame 60 falls in second 2. No base is
        // subtracted, so each life's timestamps have to count from zero.
        const int64_t second = static_cast<int64_t>(rtpTimestamp / kTimestampStep) / kFrameRate;
        const int life = e.epoch_[a->camera];
        // Keeps the index inside the table; such frames are missing from the life's total too.
        if (life >= kMaxLives || second >= e.seconds_) return;
        // With 4200 seconds per life, second 10 of life 2 is entry 2 * 4200 + 10 = 8410.
        // frameCountsOf reads the table by the same layout.
        ++e.table_[a->camera][static_cast<size_t>(life * e.seconds_ + second)];
        ++e.lifeTotals_[a->camera][life];
        if (getenv("SOAK_TRACE_FRAMES"))
            std::fprintf(stderr, "FRAME %d %d %u\n", a->camera, e.epoch_[a->camera], rtpTimestamp / kTimestampStep);
    }

    // Serves the first start and each restart. The streamer comes first, because it picks its
    // media ports itself and the SIP side must know them for its answer.
    bool startCamera(int i, std::string* why) {
        Media& m = media_[i];
        int pipeFds[2];
        // The camera process reads its commands from this pipe as standard input; the write end
        // stays here as m.in.
        if (pipe(pipeFds) != 0) return fail(why, "pipe");
        vq::test::ChildProcess::Options o;
        o.output = vq::test::ChildProcess::Output::Lines;
        o.stdinFd = pipeFds[0];
        const std::string ip = lab_ ? vq::netlab::Lab::cameraIp(0, i) : "127.0.0." + std::to_string(20 + i);
        // The life sits in the low 4 bits and the camera above them: camera 2 in life 3 gets
        // 0x50AC0023. LinkSeconds tells lives apart by these bits, which repeat after 16, so life
        // 16 looks like life 0.
        const uint32_t session = 0x50AC0000u + static_cast<uint32_t>(i) * 16 + static_cast<uint32_t>(epoch_[i] & 15);
        // A file of its own for each life, so a restarted camera's lines are never read together
        // with those of the one before.
        const std::string stats = dir_.file(camera(i) + "-" + std::to_string(epoch_[i]) + ".stats");
        std::vector<std::string> argv = {
            options_.self, "--camera", "--ip",   ip,    "--session", std::to_string(session),
            "--clip",      clip_,      "--alaw", alaw_, "--seed",    std::to_string(1000 * (i + 1) + epoch_[i]),
            "--stats",     stats};
        if (lab_) {
            // Through ip, /proc/self/exe would name ip: the program by its own path.
            char self[4096];
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            if (n <= 0) return fail(why, "readlink /proc/self/exe");
            // The own path has to replace argv[0] before the words for ip go in front, since the
            // insertion moves it to a later place. readlink writes no terminating zero, hence the
            // explicit length.
            argv[0].assign(self, static_cast<size_t>(n));
            argv.insert(argv.begin(), {"ip", "netns", "exec", lab_->ns(vq::netlab::Lab::camera(0, i))});
        }
        const bool started = m.process.start(argv, o);
        ::close(pipeFds[0]);
        if (!started) {
            ::close(pipeFds[1]);
            return fail(why, "the camera process did not start");
        }
        m.in = pipeFds[1];
        fcntl(m.in, F_SETFL, fcntl(m.in, F_GETFL) | O_NONBLOCK);
        std::string line;
        unsigned v = 0, a = 0, vp = 0, ap = 0;
        // Waits up to 30 seconds for the process to name its ports, which also shows that it is
        // up.
        if (!m.process.nextLine(line, 30000) || std::sscanf(line.c_str(), "PORTS %u %u %u %u", &v, &a, &vp, &ap) != 4)
            return fail(why, "the camera process gave no ports: " + line);
        if (m.stats >= 0) ::close(m.stats);
        // Half a line left from the killed camera would otherwise be joined to the first line of
        // the new one.
        m.partial.clear();
        // Opened without O_CREAT, so the process must have made its file by the time it prints its
        // ports.
        m.stats = open(stats.c_str(), O_RDONLY | O_CLOEXEC);
        if (impaired_ && !lab_) send(m.in, "impair 1\n");
        vq::peers::CameraScript script;
        script.acks = 3;
        script.framesize = "320-240";
        script.framerate = std::to_string(kFrameRate);
        script.cameraAccount = camera(i);
        script.clientAccount = client(i);
        script.sessionId = session;
        script.cameraIp = script.videoIp = script.audioIp = ip;
        script.videoPort = static_cast<uint16_t>(v);
        script.audioPort = static_cast<uint16_t>(a);
        script.replyBody = "<ipcam><operation><method>get</method><name>framerate</name></operation><value>" +
                           std::to_string(kFrameRate) + "</value></ipcam>";
        // The camera answers re-INVITEs and INFOs until our BYE, however long the run.
        if (!sipp_[i].start("engine_camera_call", script, {}, 1, 0)) return fail(why, "sipp: " + sipp_[i].log());
        return true;
    }

    // Has to run on the thread of ui_, which then owns the window and the control. The sink is
    // attached before Init and Register, so that events of the registration are heard too, and the
    // configuration is set before Init.
    bool makeControl(int i, std::string* why) {
        hosts_[i] =
            CreateWindowExA(0, "STATIC", "host", WS_VISIBLE, 0, 0, 642, 482, nullptr, nullptr, nullptr, nullptr);
        controls_[i] = ComPtr<ctl::CCtlQORVIpcamCtrl>(new ctl::CCtlQORVIpcamCtrl);
        const RECT place{0, 0, kWidth, kHeight};
        if (controls_[i]->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, hosts_[i], &place) != S_OK)
            return fail(why, "in-place activation");
        sinks_[i] = ComPtr<RecordingSink>(new RecordingSink(DIID__DCtlQORVIpcamEvents));
        if (vq::com::host::Advise(controls_[i]->Unknown(), DIID__DCtlQORVIpcamEvents, sinks_[i]->Unknown(),
                                  &cookies_[i]) != S_OK)
            return fail(why, "advise");
        auto& c = *controls_[i].Get();
        if (c.SetDefaultConfigInfo(0, "127.0.0.1", kamailio_->port(), "127.0.0.1", "", "", 0, client(i).c_str(),
                                   password(i).c_str(), "") != 0)
            return fail(why, "SetDefaultConfigInfo");
        if (c.Init(kWidth, kHeight, 5000) != 0) return fail(why, "Init");
        const int32_t registered = c.Register(camera(i).c_str(), 60, 15000);
        if (registered != 0) return fail(why, "Register " + std::to_string(registered) + ": " + kamailio_->log());
        ComPtr<ICtlRawCallbacks> typed;
        if (c.QueryInterface(IID_ICtlRawCallbacks, reinterpret_cast<void**>(typed.Put())) != S_OK)
            return fail(why, "no typed callbacks");
        // The callback is given the address of this entry and not a copy, so args_ lives in the
        // engine and must not move while a call can deliver frames.
        args_[i] = {this, i};
        typed_[i] = typed;
        return true;
    }

    std::string invite(int i) {
        // The call is kept alive by a re-INVITE every kCallExpirySec.
        const std::string r = controls_[i]->Invite(camera(i).c_str(), kCallExpirySec, 15000);
        // Set again after each Invite, so the call made after a camera's restart is counted like
        // the first one.
        typed_[i]->SetVideoCallback(&onFrame, &args_[i]);
        return r;
    }

    // Calls the control through IDispatch, as a scripting container would. INT32_MIN stands for a
    // failed Invoke or a result that is not a 32-bit integer, so it cannot be taken for the
    // control's 0.
    int32_t call(int i, DISPID id, std::vector<Arg> args) {
        Result r;
        const HRESULT hr = vq::com::host::Invoke(static_cast<IDispatch*>(controls_[i].Get()), id, args, &r);
        return hr == S_OK && r.value.vt == VT_I4 ? r.value.lVal : INT32_MIN;
    }

    struct Media {
        vq::test::ChildProcess process;
        int in = -1;         // the camera process's standard input
        int stats = -1;      // its stats file, read as it grows
        std::string partial; // a line not yet whole
    };

    SideOptions options_;
    vq::netlab::Lab* lab_ = nullptr;
    std::unique_ptr<vq::netlab::ImpairedLink> links_[kCameras];
    std::unique_ptr<LinkSeconds> linkSeconds_[kCameras];
    unsigned switches_ = 0;
    bool stalled_[kCameras] = {};
    WSADATA wsa_{};
    bool wsaStarted_ = false;
    bool closed_ = false;
    bool impaired_ = false;
    bool recording_ = false;
    vq::test::TempDir dir_{"vq-soak-win"};
    std::string clip_, alaw_, avi_;
    std::unique_ptr<vq::test::Kamailio> kamailio_;
    vq::peers::SippCamera sipp_[kCameras]; // each keeps its port across restarts
    Media media_[kCameras];
    vq::com::host::UiThread ui_;
    HWND hosts_[kCameras] = {};
    ComPtr<ctl::CCtlQORVIpcamCtrl> controls_[kCameras];
    ComPtr<RecordingSink> sinks_[kCameras];
    ComPtr<ICtlRawCallbacks> typed_[kCameras];
    DWORD cookies_[kCameras] = {};
    size_t seenEvents_[kCameras] = {};
    CallbackArg args_[kCameras] = {};
    // Guards table_ and lifeTotals_, and the change of epoch_ against the receive threads that
    // read it.
    std::mutex frameLock_;
    int epoch_[kCameras] = {};
    // Frames at the callback per life and second of the stream, made whole at the start so that
    // counting them takes no memory as the run goes on.
    int64_t seconds_ = 0;
    std::vector<int> table_[kCameras];
    // The sum of each life's row in table_, raised together with it in onFrame.
    int lifeTotals_[kCameras][kMaxLives] = {};
};

} // namespace

// Returns the run's code, or 1 when the lab could not be made.
int runWinSide(const SideOptions& options, std::atomic<bool>& stop) {
    // Set before an engine exists, so the fault is in force from the first frame.
    g_leak = options.fault == "leak";
    std::unique_ptr<vq::netlab::Lab> lab;
    // Before the engine is built, because a thread inherits the network namespace of the one that
    // creates it: threads started earlier would stay outside the lab.
    if (!enterLab(options, "win", kLabCameras, &lab)) return 1;
    int code = 0;
    {
        // The inner block destroys the engine, with its links into the lab, before the lab itself
        // goes at the end of the function.
        WinEngine engine(options, lab.get());
        code = runSide(engine, options, stop);
    }
    return code;
}

} // namespace soak
