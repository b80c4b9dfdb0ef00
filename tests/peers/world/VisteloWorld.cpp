// The Windows application's camera world: the cloud account and the cameras of kind "win" of a
// world file (WorldFile.h; tests/peers/world/vistelo.world: four cameras of the Windows engine's
// kind on 127.0.0.31 to .34), kept running until SIGTERM or SIGINT. kamailio is the
// registrar (digest) and proxy, stund answers on 127.0.0.1 and .2, the gSOAP cloud service answers
// the account's log-in with the cameras and the SIP and STUN servers; per camera a sipp of the
// engine rig answers the engine's INVITE, re-INVITEs and INFOs until our BYE, a second sipp keeps
// the camera registered, and a live media side on the camera's address streams an ffmpeg-made clip
// (its video source through its filter; a camera with sound=1 also its tone) answering the
// engine's traversal packets. Every peer runs in its
// own process group on free ports; once all are up the world writes its state file (KEY=value
// lines) for the script that runs the application against it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CloudService.h"
#include "WinCameraLive.h"
#include "WorldFile.h"
#include "WorldKit.h"
#include "enginerig/EngineRig.h"
#include "mediasender/MediaSender.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/TestData.h"

namespace {

constexpr int kFps = 25;
constexpr int kWidth = 640, kHeight = 480;

std::string clipName(const vq::peers::WorldEntry& c) {
    return "win-" + c.get("serial") + "-" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ".h264";
}

bool makeClip(const vq::peers::WorldEntry& c, const std::string& path) {
    std::vector<std::string> a = {"ffmpeg",
                                  "-nostdin",
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  c.get("video", "testsrc") + "=size=" + std::to_string(kWidth) + "x" +
                                      std::to_string(kHeight) + ":rate=" + std::to_string(kFps)};
    if (!c.get("filter").empty()) a.insert(a.end(), {"-vf", c.get("filter")});
    for (const char* s : {"-frames:v", "250" /* ten seconds, a key frame a second */, "-pix_fmt", "yuv420p", "-g", "25",
                          "-c:v", "libx264", "-profile:v", "baseline", "-bsf:v", "h264_mp4toannexb", "-f", "h264"})
        a.push_back(s);
    a.push_back(path);
    return vq::peers::runProgram(a, 120000);
}

bool makeTone(int hz, const std::string& path) {
    return vq::peers::runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=" + std::to_string(hz) + ":sample_rate=8000:duration=10", "-ac", "1",
                                  "-ar", "8000", "-c:a", "pcm_alaw", "-f", "alaw", path},
                                 60000);
}

bool readBytes(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(f), {});
    return !out.empty();
}

std::string sipServer(int port) {
    return "<SipServer>" + vq::peers::xmlElement("Name", "sip") + vq::peers::xmlElement("Domain", "127.0.0.1") +
           vq::peers::xmlElement("IP", "127.0.0.1") + vq::peers::xmlElement("Port", std::to_string(port)) +
           "</SipServer>";
}

std::string stunServer(const vq::test::Stund& stund) {
    return "<StunServer>" + vq::peers::xmlElement("Server", stund.ip()) +
           vq::peers::xmlElement("Port", std::to_string(stund.port())) + "</StunServer>";
}

// The answer the service gives every request: success, the account's SIP account and servers, and
// the cameras with the online state, platform and SIP fields the cloud device window reads.
std::string worldAnswer(const vq::peers::World& world, const std::vector<const vq::peers::WorldEntry*>& cameras,
                        int sipPort, const vq::test::Stund& stund) {
    std::string a = "<WSResponse><ErrorInfo>" + vq::peers::xmlElement("Code", "0") +
                    vq::peers::xmlElement("Description", "ok") + "</ErrorInfo>" +
                    vq::peers::xmlElement("SessionID", "WIN-DEMO-1") + "<UserConfigInfo>" +
                    vq::peers::xmlElement("Account", world.account.get("sip-user", world.account.get("name"))) +
                    sipServer(sipPort) + stunServer(stund) + "</UserConfigInfo><UserDeviceList>";
    for (const vq::peers::WorldEntry* c : cameras)
        a += "<Item>" + vq::peers::xmlElement("EquipNo", c->get("serial")) +
             vq::peers::xmlElement("Name", c->get("name")) + vq::peers::xmlElement("Account", c->get("sip-user")) +
             vq::peers::xmlElement("Online", c->get("online", "1")) +
             vq::peers::xmlElement("Platform", c->get("platform", "ZEP6930")) +
             vq::peers::xmlElement("CurrentFirmwareVersion", c->get("firmware", "1.2.0")) + sipServer(sipPort) +
             stunServer(stund) + "</Item>";
    return a + "</UserDeviceList></WSResponse>";
}

int fail(const std::string& why) {
    std::fprintf(stderr, "vistelo world: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string stateFile, clipDir, worldFile = vq::test::sourcePath("tests/peers/world/vistelo.world");
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--state") stateFile = argv[i + 1];
        if (k == "--clips") clipDir = argv[i + 1];
        if (k == "--world") worldFile = argv[i + 1];
    }
    if (stateFile.empty() || clipDir.empty()) {
        std::fprintf(stderr, "usage: %s --state FILE --clips DIR [--world FILE]\n", argv[0]);
        return 2;
    }
    vq::peers::world::catchStop();

    vq::peers::World world;
    std::string why;
    if (!vq::peers::readWorld(worldFile, &world, &why)) return fail("bad world file: " + why);
    // The cameras this world plays; each needs its SIP account and its own address.
    std::vector<const vq::peers::WorldEntry*> cams;
    for (const vq::peers::WorldEntry& e : world.cameras) {
        if (e.get("kind") != "win") continue;
        for (const char* key : {"sip-user", "sip-password", "lan"})
            if (e.get(key).empty()) return fail("camera " + e.get("serial") + " has no " + key);
        cams.push_back(&e);
    }
    if (cams.empty()) return fail("no camera of kind win in " + worldFile);
    // The account logs in with its name and password; its SIP account registers with the same
    // unless the file names others.
    const std::string sipUser = world.account.get("sip-user", world.account.get("name"));
    const std::string sipPassword = world.account.get("sip-password", world.account.get("password"));

    // The clips and tones, made once per folder; each camera's media side on its own address.
    std::vector<std::unique_ptr<vq::peers::WinCameraLive>> media;
    for (size_t i = 0; i < cams.size(); ++i) {
        const vq::peers::WorldEntry& c = *cams[i];
        const int hz = std::atoi(c.get("tone", "440").c_str());
        const std::string clip = clipDir + "/" + clipName(c);
        const std::string tone = clipDir + "/win-tone-" + std::to_string(hz) + ".alaw";
        if (!vq::peers::world::makeOnce(clip, [&](const std::string& p) { return makeClip(c, p); }))
            return fail("ffmpeg could not make " + clip);
        if (!vq::peers::world::makeOnce(tone, [&](const std::string& p) { return makeTone(hz, p); }))
            return fail("ffmpeg could not make " + tone);
        std::vector<vq::peers::EncodedFrame> frames;
        std::vector<uint8_t> alaw;
        if (!vq::peers::readFrames(clip, frames)) return fail("cannot read " + clip);
        if (!readBytes(tone, alaw)) return fail("cannot read " + tone);
        auto m = std::make_unique<vq::peers::WinCameraLive>(c.get("lan"), 0x5A5A0031 + uint32_t(i));
        // A camera without its sound on says so in its answers and sends none.
        if (c.get("sound", "0") != "1") alaw.clear();
        if (!m->start(frames, kFps, alaw)) return fail("no media side on " + c.get("lan"));
        media.push_back(std::move(m));
    }

    vq::test::Stund stund;
    if (!stund.start()) return fail("stund did not start");
    // Each camera's SIP side: sipp answering the engine's call on the camera's media addresses.
    std::vector<std::unique_ptr<vq::peers::SippCamera>> cameras;
    for (size_t i = 0; i < cams.size(); ++i) {
        vq::peers::CameraScript script;
        script.acks = 3;
        script.cameraAccount = cams[i]->get("sip-user");
        script.clientAccount = sipUser;
        script.sessionId = media[i]->sessionId();
        script.cameraIp = script.videoIp = script.audioIp = media[i]->ip();
        script.videoPort = media[i]->videoPort();
        script.audioPort = media[i]->audioPort();
        script.framesize = std::to_string(kWidth) + "-" + std::to_string(kHeight);
        script.framerate = std::to_string(kFps);
        script.audioEnable = cams[i]->get("sound", "0") == "1" ? "1" : "0";
        auto sipp = std::make_unique<vq::peers::SippCamera>();
        if (!sipp->start("engine_camera_call", script, {}, 1, 0)) return fail("sipp did not start: " + sipp->log());
        cameras.push_back(std::move(sipp));
    }
    std::string users = vq::peers::world::sipUserLine(sipUser, sipPassword);
    std::string routes;
    for (size_t i = 0; i < cams.size(); ++i) {
        users += vq::peers::world::sipUserLine(cams[i]->get("sip-user"), cams[i]->get("sip-password"));
        routes += "    $sht(cameras=>" + cams[i]->get("sip-user") +
                  ") = \"sip:127.0.0.1:" + std::to_string(cameras[i]->port()) + "\";\n";
    }
    vq::test::Kamailio kamailio("tests/peers/world/vistelo-kamailio.cfg.in", {"@PORT@"},
                                {{"@USERS@", users}, {"@CAMERAS@", routes}});
    if (!kamailio.start()) return fail("kamailio did not start");
    // Each camera registers itself with digest and keeps its registration fresh.
    std::vector<std::unique_ptr<vq::test::Sipp>> registrations;
    for (const vq::peers::WorldEntry* c : cams) {
        // Registered for 60 s, again every 45 s.
        auto sipp = vq::peers::world::startRegistration(kamailio.port(), c->get("sip-user"), c->get("sip-password"), 60,
                                                        45000, &why);
        if (!sipp) return fail("the camera registration did not start: " + why);
        registrations.push_back(std::move(sipp));
    }
    vq::test::CloudService cloud;
    if (!cloud.running()) return fail("the cloud service did not start");
    cloud.setAnswer(worldAnswer(world, cams, kamailio.port(), stund));

    std::vector<pid_t> pids = {stund.pid(), kamailio.pid(), cloud.pid()};
    for (const auto& c : cameras)
        pids.push_back(c->pid());
    for (const auto& r : registrations)
        pids.push_back(r->pid());
    std::string serials;
    std::string addresses;
    for (const vq::peers::WorldEntry* c : cams) {
        serials += (serials.empty() ? "" : " ") + c->get("serial");
        addresses += (addresses.empty() ? "" : " ") + c->get("lan");
    }
    std::ostringstream state;
    state << "VQ_CLOUD_SERVICE_BASE=http://127.0.0.1:" << cloud.port() << "\n"
          << "VQ_CLOUD_SERVICE_HOST=127.0.0.1:" << cloud.port() << "\n"
          << "VQ_CLOUD_NAMESPACE=http://www.example.com/UserService/\n"
          << "WORLD_ACCOUNT=" << world.account.get("name") << "\nWORLD_PASSWORD=" << world.account.get("password")
          << "\n"
          << "WORLD_SERIALS=\"" << serials << "\"\nWORLD_PIDS=\"" << vq::peers::world::pidList(pids)
          << "\"\nSIP_PORT=" << kamailio.port() << "\nSTUN_PORT=" << stund.port() << "\n";
    if (!vq::peers::world::writeStateFile(stateFile, state.str())) return fail("cannot write " + stateFile);
    std::printf("world: up (cloud http://127.0.0.1:%u, SIP 127.0.0.1:%u, cameras on %s)\n", cloud.port(),
                kamailio.port(), addresses.c_str());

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
        std::printf("camera %s: INVITE %d BYE %d sipp %s\n", cams[i]->get("sip-user").c_str(),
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
