#pragma once
// The camera as the Windows engine's tests meet it, in one header: its SIP side as sipp scenarios
// (tests/peers/sipp/engine_camera_*.xml) with every value given per test by -key, and its media
// side as the Windows camera streamer with its knobs.
//
//   WinCameraStreamer media(options);      media.open();
//   CameraScript script;                   script.mediaFrom(media); script.ringing = true;
//   SippCamera camera;                     camera.start("engine_camera_call", script);
//   ... the engine invites camera.uri(script.cameraAccount) ...
//   camera.wait(10) == 0; camera.captured()["linkid"] is the Link-ID the INVITE carried.
#include "mediasender/WinCamera.h"
#include "testsupport/Sipp.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vq::peers {

// Every -key the engine camera scenarios read, each with a usable default.
struct CameraScript {
    // engine_camera_call: how the INVITE is answered (sdp, nosdp, 486, 503, 603, silence, 407:
    // challenged first, cancel_late: 180, and a 200 after our CANCEL), whether
    // 180 comes first, and who ends the call ("client": the camera waits for our BYE, answering
    // re-INVITEs and INFOs meanwhile; "camera": it sends BYE hangupMs after the ACK).
    std::string answer = "sdp";
    bool ringing = false;
    std::string hangup = "client";
    int acks = 1;                 // ACKs the camera takes for its 2xx (1 or 3)
    std::string reinvite = "200"; // how re-INVITEs are answered: 200, 488 or silence
    int reinviteDelayMs = 0;      // before a re-INVITE is answered
    int infoDelayMs = 0;          // before an INFO is answered
    int hangupMs = 200;
    int silenceMs = 3000;

    std::string cameraAccount = "camera";
    std::string clientAccount = "client";

    // The answer's SDP.
    std::uint32_t sessionId = 0x5A5A0001;
    std::string cameraIp = "127.0.0.2"; // session c= line
    std::string videoIp = "127.0.0.2";
    std::string audioIp = "127.0.0.2";
    std::uint16_t videoPort = 9078;
    std::uint16_t audioPort = 7078;
    int videoPayloadType = 96;
    int audioPayloadType = 8;
    std::string videoRtpmap = "96 H264/90000";
    std::string audioRtpmap = "8 PCMA/8000";
    std::string framesize = "640-480";
    std::string framerate = "25";
    std::string fres = "2";
    std::string quality = "3";
    std::string bitrate = "512";
    std::string videoEnable = "1";
    std::string audioEnable = "1";
    std::string security = "None"; // or videoSecurityInfo(password, nonce)
    std::string ptime = "40";
    // The answer's headers.
    std::string nattype = "4";
    std::string localmode = "False";
    std::string forwardFlags = "False";
    std::string userext = "Reserved";

    // The a=MFile: value the INVITE must carry; empty: none. Another value fails the scenario.
    std::string mediaFile;

    // The re-INVITE's answer: 0 / empty keep the first answer's values.
    std::uint32_t reSessionId = 0;
    std::string reSecurity;

    // INFO (engine_camera_call) and MESSAGE (engine_camera_message) answers: xml (200 with
    // replyBody), 404, or 407 (challenge in realm, then 200 with replyBody).
    std::string reply = "xml";
    std::string replyBody = "<ipcam><operation><method>get</method><name>framerate</name></operation>"
                            "<value>25</value></ipcam>";
    std::string realm = "camera";

    // engine_camera_notify and engine_camera_notice: the body of the camera's notification MESSAGE;
    // engine_camera_notice: one header line of it (a header no one reads stands for none).
    std::string notifyHeader = "CType: Notify";
    std::string notifyBody = "<ipcam><operation><method>notify</method><name>alarm</name></operation></ipcam>";

    // engine_camera_offer: the names the answer gives its frame size and rate (another name: an
    // answer without them), and what the INVITE's and the re-INVITE's last two lines must carry.
    std::string framesizeAttribute = "framesize";
    std::string framerateAttribute = "framerate";
    std::string offerFramesize = "320-240";
    std::string offerFramerate = "15";
    std::string reofferFramesize = "640-480";
    std::string reofferFramerate = "25";

    // Takes the camera's media addresses and session id from the streamer.
    void mediaFrom(const WinCameraStreamer& streamer, std::uint32_t sessionId);
    // The -key arguments for sipp.
    std::vector<std::string> keyArgs() const;
};

// sipp playing the camera's SIP side on a free loopback port, stopped by pid when it goes away.
class SippCamera {
public:
    SippCamera() = default;
    // scenario: "engine_camera_call", "engine_camera_message" (calls = the MESSAGEs to answer) or
    // "engine_camera_notify" (remote = "127.0.0.1:<client's SIP port>").
    bool start(const std::string& scenario, const CameraScript& script, const std::string& remote = {}, int calls = 1,
               double timeoutSec = 30);
    std::uint16_t port() const { return sipp_.port(); }
    // "sip:<account>@127.0.0.1:<port>"
    std::string uri(const std::string& account) const;
    // sipp's exit code (0: the scenario passed, every ereg check included), -1 on time-out.
    int wait(double maxSec) { return sipp_.wait(maxSec); }
    pid_t pid() const { return sipp_.pid(); }
    void stop() { sipp_.stop(); }
    // sipp's output, errors, messages and log, for failure messages.
    std::string log() const;
    // What the scenario logged as "captured name=value ..." lines: the values our requests carried
    // (callid, linkid, localmode, nattype, expires, oemid, o_session, audio_port, video_port,
    // security, reinvite_session, info_body, message_body, ...). Later lines win.
    std::map<std::string, std::string> captured() const;

    // One message of sipp's message trace: a request (method set) or an answer (status set).
    struct TracedMessage {
        bool received = false;    // false: sipp sent it
        std::string method;       // requests: "INVITE", "ACK", "INFO", ...
        int status = 0;           // answers: 200, 488, ...
        std::string callId, cseq; // the header values ("2 INVITE")
    };
    // Every message sipp received or sent so far, in its order (the trace is written as they go).
    std::vector<TracedMessage> trace() const;
    // The requests of method sipp received, each transaction once (a retransmission carries the
    // same Call-ID and CSeq).
    int receivedRequests(const std::string& method) const;

private:
    vq::test::Sipp sipp_;
};

} // namespace vq::peers
