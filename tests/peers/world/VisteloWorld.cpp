// The Windows application's camera world: a cloud account with four cameras of the Windows
// engine's kind on 127.0.0.31 to .34, kept running until SIGTERM or SIGINT. kamailio is the
// registrar (digest) and proxy, stund answers on 127.0.0.1 and .2, the gSOAP cloud service answers
// the account's log-in with the four cameras and the SIP and STUN servers; per camera a sipp of the
// engine rig answers the engine's INVITE, re-INVITEs and INFOs until our BYE, a second sipp keeps
// the camera registered, and a live media side on the camera's address streams an ffmpeg-made clip
// (its own test pattern; the first camera, the only one with its sound on, also its tone)
// answering the engine's traversal packets. Every peer runs in its
// own process group on free ports; once all are up the world writes its state file (KEY=value
// lines) for the script that runs the application against it.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CloudService.h"
#include "WinCameraLive.h"
#include "WorldKit.h"
#include "enginerig/EngineRig.h"
#include "mediasender/MediaSender.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"

namespace {

constexpr int kFps = 25;
constexpr int kClipFrames = 250; // ten seconds, a key frame a second
constexpr int kWidth = 640, kHeight = 480;

// The account the demo logs in with; its SIP account registers with the same password.
constexpr const char* kAccount = "demo";
constexpr const char* kPassword = "demo-pass";

struct WinCameraLook {
    const char* serial;
    const char* name;
    const char* account;
    const char* ip;
    const char* source; // the lavfi source
    const char* filter; // applied to it ("" for none)
    int toneHz;
};
constexpr WinCameraLook kCameras[] = {
    {"VQW0000031", "Porch", "wcam-porch", "127.0.0.31", "testsrc", "", 440},
    {"VQW0000032", "Garden", "wcam-garden", "127.0.0.32", "testsrc2", "", 660},
    {"VQW0000033", "Garage", "wcam-garage", "127.0.0.33", "testsrc", "negate", 880},
    {"VQW0000034", "Attic", "wcam-attic", "127.0.0.34", "testsrc2", "hue=h=120", 1100},
};

std::string clipName(const WinCameraLook& c) {
    return std::string("win-") + c.serial + "-" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ".h264";
}

bool makeClip(const WinCameraLook& c, const std::string& path) {
    std::vector<std::string> a = {"ffmpeg",
                                  "-nostdin",
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  std::string(c.source) + "=size=" + std::to_string(kWidth) + "x" +
                                      std::to_string(kHeight) + ":rate=" + std::to_string(kFps)};
    if (*c.filter) a.insert(a.end(), {"-vf", c.filter});
    for (const char* s : {"-frames:v", "250", "-pix_fmt", "yuv420p", "-g", "25", "-c:v", "libx264", "-profile:v",
                          "baseline", "-bsf:v", "h264_mp4toannexb", "-f", "h264"})
        a.push_back(s);
    a.push_back(path);
    return vq::peers::runProgram(a, 120000);
}

bool makeTone(const WinCameraLook& c, const std::string& path) {
    return vq::peers::runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=" + std::to_string(c.toneHz) + ":sample_rate=8000:duration=10", "-ac",
                                  "1", "-ar", "8000", "-c:a", "pcm_alaw", "-f", "alaw", path},
                                 60000);
}

bool readBytes(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(f), {});
    return !out.empty();
}

std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

std::string sipServer(int port) {
    return "<SipServer>" + element("Name", "sip") + element("Domain", "127.0.0.1") + element("IP", "127.0.0.1") +
           element("Port", std::to_string(port)) + "</SipServer>";
}

std::string stunServer(const vq::test::Stund& stund) {
    return "<StunServer>" + element("Server", stund.ip()) + element("Port", std::to_string(stund.port())) +
           "</StunServer>";
}

// The answer the service gives every request: success, the account's SIP account and servers, and
// the four cameras online with the platform and SIP fields the cloud device window reads.
std::string worldAnswer(int sipPort, const vq::test::Stund& stund) {
    std::string a = "<WSResponse><ErrorInfo>" + element("Code", "0") + element("Description", "ok") + "</ErrorInfo>" +
                    element("SessionID", "WIN-DEMO-1") + "<UserConfigInfo>" + element("Account", kAccount) +
                    sipServer(sipPort) + stunServer(stund) + "</UserConfigInfo><UserDeviceList>";
    for (const WinCameraLook& c : kCameras)
        a += "<Item>" + element("EquipNo", c.serial) + element("Name", c.name) + element("Account", c.account) +
             element("Online", "1") + element("Platform", "ZEP6930") + element("CurrentFirmwareVersion", "1.2.0") +
             sipServer(sipPort) + stunServer(stund) + "</Item>";
    return a + "</UserDeviceList></WSResponse>";
}

int fail(const std::string& why) {
    std::fprintf(stderr, "vistelo world: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string stateFile, clipDir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--state") stateFile = argv[i + 1];
        if (k == "--clips") clipDir = argv[i + 1];
    }
    if (stateFile.empty() || clipDir.empty()) {
        std::fprintf(stderr, "usage: %s --state FILE --clips DIR\n", argv[0]);
        return 2;
    }
    vq::peers::world::catchStop();

    // The clips and tones, made once per folder; each camera's media side on its own address.
    std::vector<std::unique_ptr<vq::peers::WinCameraLive>> media;
    for (size_t i = 0; i < std::size(kCameras); ++i) {
        const WinCameraLook& c = kCameras[i];
        const std::string clip = clipDir + "/" + clipName(c);
        const std::string tone = clipDir + "/win-tone-" + std::to_string(c.toneHz) + ".alaw";
        if (!vq::peers::world::fileExists(clip) && !makeClip(c, clip)) return fail("ffmpeg could not make " + clip);
        if (!vq::peers::world::fileExists(tone) && !makeTone(c, tone)) return fail("ffmpeg could not make " + tone);
        std::vector<vq::peers::EncodedFrame> frames;
        std::vector<uint8_t> alaw;
        if (!vq::peers::readFrames(clip, frames)) return fail("cannot read " + clip);
        if (!readBytes(tone, alaw)) return fail("cannot read " + tone);
        auto m = std::make_unique<vq::peers::WinCameraLive>(c.ip, 0x5A5A0031 + uint32_t(i));
        // Only the first camera has its sound on (the others' answers say so and send none).
        if (i != 0) alaw.clear();
        if (!m->start(frames, kFps, alaw)) return fail(std::string("no media side on ") + c.ip);
        media.push_back(std::move(m));
    }

    vq::test::Stund stund;
    if (!stund.start()) return fail("stund did not start");
    // Each camera's SIP side: sipp answering the engine's call on the camera's media addresses.
    std::vector<std::unique_ptr<vq::peers::SippCamera>> cameras;
    for (size_t i = 0; i < std::size(kCameras); ++i) {
        vq::peers::CameraScript script;
        script.acks = 3;
        script.cameraAccount = kCameras[i].account;
        script.clientAccount = kAccount;
        script.sessionId = media[i]->sessionId();
        script.cameraIp = script.videoIp = script.audioIp = media[i]->ip();
        script.videoPort = media[i]->videoPort();
        script.audioPort = media[i]->audioPort();
        script.framesize = std::to_string(kWidth) + "-" + std::to_string(kHeight);
        script.framerate = std::to_string(kFps);
        script.audioEnable = i == 0 ? "1" : "0";
        auto sipp = std::make_unique<vq::peers::SippCamera>();
        if (!sipp->start("engine_camera_call", script, {}, 1, 0)) return fail("sipp did not start: " + sipp->log());
        cameras.push_back(std::move(sipp));
    }
    std::string users = vq::peers::world::sipUserLine(kAccount, kPassword);
    std::string routes;
    for (size_t i = 0; i < std::size(kCameras); ++i) {
        users += vq::peers::world::sipUserLine(kCameras[i].account, std::string("pw-") + kCameras[i].serial);
        routes += "    $sht(cameras=>" + std::string(kCameras[i].account) +
                  ") = \"sip:127.0.0.1:" + std::to_string(cameras[i]->port()) + "\";\n";
    }
    vq::test::Kamailio kamailio("tests/peers/world/vistelo-kamailio.cfg.in", {"@PORT@"},
                                {{"@USERS@", users}, {"@CAMERAS@", routes}});
    if (!kamailio.start()) return fail("kamailio did not start");
    // Each camera registers itself with digest and keeps its registration fresh.
    std::vector<std::unique_ptr<vq::test::Sipp>> registrations;
    for (const WinCameraLook& c : kCameras) {
        auto sipp = std::make_unique<vq::test::Sipp>("tests/peers/world");
        vq::test::Sipp::Run run;
        run.remote = "127.0.0.1:" + std::to_string(kamailio.port());
        run.calls = 1;
        run.timeoutSec = 0;
        run.extra = {"-key", "user", c.account, "-key", "expires",
                     "60",   "-au",  c.account, "-ap",  std::string("pw-") + c.serial};
        if (!sipp->startWith("win_camera_register", run)) return fail("the camera registration did not start");
        registrations.push_back(std::move(sipp));
    }
    vq::test::CloudService cloud;
    if (!cloud.running()) return fail("the cloud service did not start");
    cloud.setAnswer(worldAnswer(kamailio.port(), stund));

    std::vector<pid_t> pids = {stund.pid(), kamailio.pid(), cloud.pid()};
    for (const auto& c : cameras)
        pids.push_back(c->pid());
    for (const auto& r : registrations)
        pids.push_back(r->pid());
    std::string serials;
    for (const WinCameraLook& c : kCameras)
        serials += (serials.empty() ? "" : " ") + std::string(c.serial);
    std::ostringstream state;
    state << "VQ_CLOUD_SERVICE_BASE=http://127.0.0.1:" << cloud.port() << "\n"
          << "VQ_CLOUD_SERVICE_HOST=127.0.0.1:" << cloud.port() << "\n"
          << "VQ_CLOUD_NAMESPACE=http://www.example.com/UserService/\n"
          << "WORLD_ACCOUNT=" << kAccount << "\nWORLD_PASSWORD=" << kPassword << "\n"
          << "WORLD_SERIALS=\"" << serials << "\"\nWORLD_PIDS=\"" << vq::peers::world::pidList(pids)
          << "\"\nSIP_PORT=" << kamailio.port() << "\nSTUN_PORT=" << stund.port() << "\n";
    if (!vq::peers::world::writeStateFile(stateFile, state.str())) return fail("cannot write " + stateFile);
    std::printf("world: up (cloud http://127.0.0.1:%u, SIP 127.0.0.1:%u, cameras on 127.0.0.31-.34)\n", cloud.port(),
                kamailio.port());

    int status = 0;
    while (!vq::peers::world::stopAsked()) {
        // A camera's call sipp ends by itself after our BYE; the others must keep running.
        bool down = !kamailio.running() || !stund.running() || !cloud.running();
        for (const auto& r : registrations)
            down = down || !r->running();
        if (down) {
            std::fprintf(stderr, "vistelo world: a peer ended by itself\n");
            status = 1;
            break;
        }
        usleep(100000);
    }
    // What the peers saw, for the person and the checks after the end.
    std::printf("world: frames sent");
    for (const auto& m : media)
        std::printf(" %ld", m->framesSent.load());
    std::printf("\nworld: audio packets sent");
    for (const auto& m : media)
        std::printf(" %ld", m->audioPacketsSent.load());
    std::printf("\n");
    for (size_t i = 0; i < cameras.size(); ++i) {
        const int rc = cameras[i]->wait(0.1);
        std::printf("camera %s: INVITE %d BYE %d sipp %s\n", kCameras[i].account,
                    cameras[i]->receivedRequests("INVITE"), cameras[i]->receivedRequests("BYE"),
                    rc == 0  ? "passed"
                    : rc < 0 ? "still waiting"
                             : "failed");
    }
    // The service answers every request alike: a request counts by the transaction it names.
    vq::peers::world::printServerSummary(kamailio, cloud, [](const auto& r, const std::string& name) {
        return r.raw.find("<TransactionName>" + name + "<") != std::string::npos;
    });
    media.clear();
    return status;
}
