// The engine rig end to end: our SIP user agent invites a sipp camera the way the engine does and
// reads its answer; RtpCore sessions exchange traversal packets with the Windows camera streamer,
// learn its address from its answers, see its probes in the hooks only, and receive video that,
// decrypted and joined at the marker, decodes to the source's framemd5, and ffmpeg's audio.
#include "RigTestUtil.h"

#include "crypto/Crypto.h"
#include "rtpcore/RtpCore.h"
#include "rtpwire/RtpWire.h"
#include "sip/eXosip.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Udp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace vq::peers;
using namespace rigt;
namespace rtp = vq::sdk::rtp;

namespace {

constexpr std::uint32_t kCameraIp = 0x7F000002;

// An RtpCore session as a receive thread holds it, with its hook's findings.
struct Media {
    // A base port of 0 lets the system choose, and getsockname reads the choice back for use in
    // the offer. If the session can't be created port stays 0, which tests can check. The hook is
    // given this object's address, so a Media must stay where it was built.
    explicit Media(double unit, int configuredPayloadType) : configured(configuredPayloadType) {
        session = InitRTPsessionEx();
        if (session && CreateRTPsession(session, unit, 0) == 0) {
            sockaddr_in a{};
            socklen_t l = sizeof a;
            getsockname(GetRTPSocketEx(session), reinterpret_cast<sockaddr*>(&a), &l);
            port = ntohs(a.sin_port);
        }
        SetReceiveHook(session, hook, this);
    }
    // Runs before the members are destroyed, so the session that holds the hook and its pointer
    // goes first.
    ~Media() { UnInitRTPsessionEx(session); }
    // Counts each packet the session hands it before any check, so refused ones show in hookCalls
    // too. A matching probe is recorded with its source address. Returning 0 lets the packet go on
    // to the session, where pass() can read the camera's answers.
    static std::int32_t hook(RTPPACKET p, void* arg) {
        auto* m = static_cast<Media*>(arg);
        ++m->hookCalls;
        const std::uint8_t* d = QueryPacketDataContent(p);
        const auto n = static_cast<std::size_t>(QueryPacketDataLength(p));
        if (IsRTPPacket(p) && rtp::isPortPredictionProbe(d, n, m->configured, m->sessionId, m->linkId.c_str())) {
            ++m->probes;
            RTPADDRESS a = QueryPacketSourceAddr(p);
            m->probeIp = GetRTPIP(a);
            m->probePort = GetPort(a);
        }
        return 0;
    }
    // Sends a traversal packet and then a single keep-alive byte, both from the RTP session's own
    // socket, so that the source address the camera sees is the one the session receives on. Set
    // sessionId and linkId first, as both are written into the packet.
    bool sendTraversal(const std::string& ip, std::uint16_t toPort) const {
        std::uint8_t out[rtp::kTraversalPacketSize];
        // inet_addr already gives network byte order, so addr goes unconverted into both the
        // packet and the socket address, while the session id and port need htonl and htons.
        const std::uint32_t addr = inet_addr(ip.c_str());
        const std::size_t n =
            rtp::writeTraversalPacket(out, sizeof out, htonl(sessionId), 1, htons(toPort), addr, linkId.c_str());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = addr;
        to.sin_port = htons(toPort);
        const std::uint8_t keepAlive = rtp::kKeepAliveByte;
        const int fd = GetRTPSocketEx(session);
        return sendto(fd, out, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(n) &&
               sendto(fd, &keepAlive, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 1;
    }
    RTPSESSION session = nullptr;
    std::uint16_t port = 0;
    // Used by the hook's probe check only; pass() is told separately which payload type to
    // deliver.
    int configured;
    std::uint32_t sessionId = 0;
    std::string linkId;
    int hookCalls = 0, probes = 0;
    std::uint32_t probeIp = 0;
    std::uint16_t probePort = 0;
    std::uint32_t answerIp = 0; // learned from the camera's traversal answers
    std::uint16_t answerPort = 0;
};

// Reads one pass of packets the way a receive thread does: traversal answers teach the camera's
// address, packets of payloadType and the session id go to take.
void pass(Media& m, int payloadType, const std::function<void(RTPPACKET)>& take) {
    WaitForIncomingDataNotification(m.session, 10);
    // Sources and packets are walked only between this call and the matching EndRTPDataAccess, so
    // take must not leave by an exception.
    BeginRTPDataAccess(m.session);
    for (int more = GotoFirstRTPSourceWithDataEx(m.session); more; more = GotoNextRTPSourceWithDataEx(m.session)) {
        // The address is the one the session holds for the current source, read once and used for
        // the source's packets below.
        RTPADDRESS from = GetRTPAddressEx(m.session, GetRTPCurrentSourceInfoEx(m.session));
        for (RTPPACKET p = GetNextRTPPacketEx(m.session); p; p = GetNextRTPPacketEx(m.session)) {
            const std::uint8_t* d = QueryPacketDataContent(p);
            const auto n = static_cast<std::size_t>(QueryPacketDataLength(p));
            // Control packets must also match the session id and Link-ID before they teach an
            // address. Packets that fit neither branch, such as media with a foreign SSRC, are
            // dropped without a count.
            if (GetRTPPayloadType(p) == rtp::kPayloadControl &&
                rtp::isCameraProbe(d, n, 1, m.sessionId, m.linkId.c_str())) {
                m.answerIp = GetRTPIPEx(from);
                m.answerPort = GetPortEx(from);
            } else if (GetRTPPayloadType(p) == payloadType && GetRTPSSRC(p) == m.sessionId) {
                take(p);
            }
            // The packet is freed whether or not it was used, so take must copy out what it wants
            // to keep.
            DeleteRTPPacket(m.session, p);
        }
    }
    EndRTPDataAccess(m.session);
}

} // namespace

// Runs one whole call: SIP offer and answer, traversal on both streams, encrypted video checked by
// its decoded pictures, audio checked byte for byte, then the BYE. The order matters, since the
// session id, ports and security text used for media are those read from the camera's answer.
TEST(EngineRig, InviteAnswerTraversalEncryptedVideoAndFfmpegAudio) {
    TempDir dir("vq-enginerig");
    const std::string clip = dir.file("clip.h264");
    ASSERT_TRUE(makeClip(clip, Codec::H264, 16, 8));
    std::vector<EncodedFrame> frames;
    ASSERT_TRUE(readFrames(clip, frames));
    std::vector<std::string> sourceMd5;
    ASSERT_TRUE(sourceFrameMd5s(clip, sourceMd5));
    const std::string alawPath = dir.file("tone.al");
    ASSERT_TRUE(makeAlawTone(alawPath, 1.0));
    const std::vector<std::uint8_t> alaw = [&] {
        const std::string t = vq::test::readFile(alawPath);
        return std::vector<std::uint8_t>(t.begin(), t.end());
    }();
    ASSERT_FALSE(alaw.empty());

    const std::string password = "s3cret-stream", nonce = "5a0c1e";
    WinCameraOptions o;
    o.sessionId = 0x3C5A7E01;
    o.password = password;
    o.probesPerTraversal = 1;
    WinCameraStreamer camera(o);
    ASSERT_TRUE(camera.open());
    // The video is queued before our sessions exist, so no client address is given here; our
    // sessions make themselves known later through sendTraversal.
    camera.start(camera.packetiseVideo(frames));

    // The units are seconds per timestamp tick: 90000 a second for video and 8000 for audio.
    // Payload type 96 is the dynamic one used for H.264 here, and 8 is the static type for A-law.
    Media video(1.0 / 90000, 96), audio(1.0 / 8000, 8);
    ASSERT_NE(video.port, 0);
    ASSERT_NE(audio.port, 0);
    CameraScript script;
    // Comes after open(), when the streamer's ports can be copied. The id must equal the
    // streamer's, because pass() drops media whose SSRC differs from the id in the SDP answer.
    script.mediaFrom(camera, o.sessionId);
    script.ringing = true;
    script.security = videoSecurityInfo(password, nonce);
    SippCamera sippCamera;
    ASSERT_TRUE(sippCamera.start("engine_camera_call", script)) << sippCamera.log();

    // The INVITE and the camera's answer.
    Sip sip;
    std::string linkId;
    const int cid = invite(sip, sippCamera, audio.port, video.port, &linkId);
    ASSERT_GT(cid, 0);
    Event answered = sip.waitType(EXOSIP_CALL_ANSWERED);
    ASSERT_TRUE(answered) << sippCamera.log();
    EXPECT_NE(std::find(sip.seen.begin(), sip.seen.end(), "EXOSIP_CALL_RINGING"), sip.seen.end());
    const int did = answered->did;
    Answer a;
    ASSERT_TRUE(readAnswer(sip, did, &a));
    sip.ack(did);
    EXPECT_EQ(a.sessionId, o.sessionId);
    EXPECT_EQ(a.videoIp, "127.0.0.2");
    EXPECT_EQ(a.videoPort, camera.videoPort());
    EXPECT_EQ(a.audioPort, camera.audioPort());
    EXPECT_EQ(a.security, script.security);

    // The stream password against the announced nonce and digest; the key from the password.
    std::vector<std::string> fields;
    // Splits at '&' and keeps empty fields: "a&" gives "a" and "". Replacing npos by the size
    // makes the last step go to size + 1, which ends the loop instead of wrapping round to 0.
    for (std::size_t at = 0, amp; at <= a.security.size(); at = amp + 1) {
        amp = a.security.find('&', at);
        if (amp == std::string::npos) amp = a.security.size();
        fields.push_back(a.security.substr(at, amp - at));
    }
    ASSERT_EQ(fields.size(), 4u);
    // The third field is the nonce and the fourth the MD5 of "password:nonce", so the password can
    // be checked without being sent.
    EXPECT_EQ(vq::crypto::md5Hex(password + ":" + fields[2]), fields[3]);
    // The key comes from the MD5 of the password alone; the nonce plays no part in it. The raw
    // digest bytes are used, not their hex text.
    const vq::crypto::Md5Digest digest = vq::crypto::md5(password);
    const vq::crypto::DesKey key(digest.data());

    // Traversal both ways; video joined at the marker, decrypted, decoded.
    for (Media* m : {&video, &audio}) {
        // Both values must be in place before traversal starts, as the hook and pass() compare
        // incoming packets with them.
        m->sessionId = a.sessionId;
        m->linkId = linkId;
    }
    ASSERT_TRUE(video.sendTraversal(a.videoIp, a.videoPort));
    ASSERT_TRUE(audio.sendTraversal(a.audioIp, a.audioPort));
    ASSERT_TRUE(camera.startFfmpegAudio(audio.port, 1.0));
    PictureDecoder decoder(Codec::H264);
    ASSERT_TRUE(decoder.ok());
    std::vector<std::uint8_t> frame;
    bool startBitSeen = false, everyFrameStarted = true;
    std::int64_t joined = 0;
    std::vector<std::uint8_t> audioBytes;
    // The limit turns a lost packet into failed comparisons below instead of an endless loop.
    const std::int64_t until = vq::test::nowMs() + 30000;
    // Both streams have to be complete: the loop goes on while either frames or audio bytes are
    // missing.
    while ((joined < static_cast<std::int64_t>(frames.size()) || audioBytes.size() < alaw.size()) &&
           vq::test::nowMs() < until) {
        // An ASSERT inside this function leaves only the function, not the test. The failure is
        // recorded, pass() still frees the packet and the loop continues.
        pass(video, 96, [&](RTPPACKET p) {
            // A copy, so that decrypting in place leaves the session's own packet unchanged.
            std::vector<std::uint8_t> payload(GetRTPPayloadData(p), GetRTPPayloadData(p) + GetRTPPayloadLength(p));
            // Whether the header is encrypted is decided by the payload's length alone. Decryption
            // has to come before the header check, which expects plain bytes.
            if (rtp::winHeaderEncrypted(payload.size())) {
                ASSERT_TRUE(rtp::decryptWinVideoHeader(key, payload.data(), payload.size()));
            }
            ASSERT_TRUE(rtp::hasStrictPrivateHeader(payload.data(), payload.size()));
            // An empty buffer means that this is the first packet of a frame, which must have the
            // bit set. One frame without it leaves everyFrameStarted false for good.
            if (frame.empty()) {
                startBitSeen = rtp::privateHeaderKeyFrame(payload.data(), payload.size());
                everyFrameStarted = everyFrameStarted && startBitSeen;
            }
            // The first 8 bytes are the private header and are not part of the H.264 stream; left
            // in, they would corrupt the joined frame.
            frame.insert(frame.end(), payload.begin() + 8, payload.end());
            if (CheckRTPHasMark(p)) {
                // joined serves both as the picture's index for the decoder and as the count of
                // finished frames, so it grows only at a marker.
                decoder.decode(frame.data(), frame.size(), joined++);
                frame.clear();
            }
        });
        pass(audio, 8, [&](RTPPACKET p) {
            audioBytes.insert(audioBytes.end(), GetRTPPayloadData(p), GetRTPPayloadData(p) + GetRTPPayloadLength(p));
        });
    }
    // Brings out pictures the decoder may still hold back; without it the list of digests could be
    // short at the end.
    decoder.flush();
    EXPECT_EQ(joined, static_cast<std::int64_t>(frames.size()));
    EXPECT_TRUE(everyFrameStarted);
    std::vector<std::string> decoded;
    for (const auto& [index, md5] : decoder.pictures())
        decoded.push_back(md5);
    EXPECT_EQ(decoded, sourceMd5);
    EXPECT_EQ(decoder.errors(), 0);
    EXPECT_EQ(audioBytes, alaw); // ffmpeg's A-law, carrying the session id
    EXPECT_TRUE(camera.waitFfmpegAudio(10000));

    // The camera's address came from its answers; its probes reached the hooks only.
    EXPECT_EQ(video.answerIp, kCameraIp);
    EXPECT_EQ(video.answerPort, camera.videoPort());
    EXPECT_EQ(audio.answerPort, camera.audioPort());
    EXPECT_EQ(video.probes, 1);
    EXPECT_EQ(audio.probes, 1);
    EXPECT_EQ(video.probePort, camera.videoProbePort());
    EXPECT_EQ(audio.probePort, camera.audioProbePort());
    // One packet of another RTP version was counted on the video session, in line with the single
    // probe its hook saw.
    RtpCoreStats vs{};
    QueryRTPSessionStats(video.session, &vs);
    EXPECT_EQ(vs.otherVersion, 1u);
    // One byte for each of the two sendTraversal calls, video and audio.
    EXPECT_EQ(camera.keepAliveBytes.load(), 2);

    // Our BYE ends the call; the scenario's checks of our INVITE passed and it kept our Link-ID.
    ASSERT_EQ(eXosip_call_terminate(sip.ctx, cid, did), 0);
    EXPECT_TRUE(sip.waitFor([](const eXosip_event_t* e) {
        return e->type == EXOSIP_CALL_MESSAGE_ANSWERED && e->response && e->response->status_code == 200;
    }));
    // captured() is read after this wait, when the scenario has finished logging. It is an ASSERT
    // because the values below mean little if the scenario itself failed.
    ASSERT_EQ(sippCamera.wait(10), 0) << sippCamera.log();
    auto got = sippCamera.captured();
    EXPECT_EQ(got["linkid"], linkId);
    EXPECT_EQ(got["callid"], linkId);
    EXPECT_EQ(got["nattype"], "4");
    EXPECT_EQ(got["localmode"], "False");
    EXPECT_EQ(got["expires"], "60");
    EXPECT_EQ(got["oemid"], "0");
    EXPECT_EQ(got["o_session"], "0");
    EXPECT_EQ(got["netmode"], "Normal");
    EXPECT_EQ(got["video_port"], std::to_string(video.port));
    EXPECT_EQ(got["audio_port"], std::to_string(audio.port));
}

TEST(EngineRig, TraversalAnswerAndProbeKnobs) {
    // Each knob makes the camera's answers (or its probes) fail the engine's test in one way.
    struct Case {
        const char* name;
        NatReply answers, probes;
        int datagrams; // reaching the session
        bool answerAccepted, probeAccepted;
    };
    // The datagram count includes refused packets, as the hook counts before it checks. A wrong
    // answer and a wrong probe therefore still make 2, while a missing answer with a correct probe
    // makes 1.
    const Case cases[] = {
        {"correct", NatReply::Correct, NatReply::Correct, 2, true, true},
        {"wrong link id", NatReply::WrongLinkId, NatReply::WrongLinkId, 2, false, false},
        {"wrong session id", NatReply::WrongSessionId, NatReply::WrongSessionId, 2, false, false},
        {"wrong version", NatReply::WrongVersion, NatReply::WrongVersion, 2, false, false},
        {"short", NatReply::Short, NatReply::Short, 2, false, false},
        {"no answer, correct probe", NatReply::None, NatReply::Correct, 1, false, true},
        {"neither", NatReply::None, NatReply::None, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinCameraOptions o;
        o.sessionId = 0x0BADCAFE;
        o.answers = c.answers;
        o.probes = c.probes;
        WinCameraStreamer camera(o);
        ASSERT_TRUE(camera.open());
        camera.start({});
        Media video(1.0 / 90000, 96);
        video.sessionId = o.sessionId;
        // The streamer's options are not given this id; it can learn it only from the traversal
        // packet, so a correct answer shows that the packet was read.
        video.linkId = "77-engine@127.0.0.1";
        ASSERT_TRUE(video.sendTraversal(camera.ip(), camera.videoPort()));
        const std::int64_t until = vq::test::nowMs() + 10000;
        // The first condition matters for the "neither" case: with 0 datagrams expected the second
        // is false at once, and only the traversal count shows that the camera has received our
        // packet.
        while ((camera.traversalPackets.load() < 1 || video.hookCalls < c.datagrams) && vq::test::nowMs() < until)
            pass(video, 96, [](RTPPACKET) {});
        pass(video, 96, [](RTPPACKET) {}); // whatever else came
        EXPECT_EQ(camera.traversalPackets.load(), 1);
        EXPECT_EQ(camera.keepAliveBytes.load(), 1);
        EXPECT_EQ(video.hookCalls, c.datagrams);
        // Port 0 means that pass() accepted no answer, as answerPort is set only there.
        EXPECT_EQ(video.answerPort != 0, c.answerAccepted);
        EXPECT_EQ(video.probes, c.probeAccepted ? 1 : 0);
        if (c.probeAccepted) {
            EXPECT_EQ(video.probePort, camera.videoProbePort());
        }
    }
}

TEST(EngineRig, ANewSessionIdReachesTheAnswers) {
    // After a re-INVITE with a new session id the camera answers with that one.
    WinCameraOptions o;
    o.sessionId = 0x0BADCAFE;
    WinCameraStreamer camera(o);
    ASSERT_TRUE(camera.open());
    // Set before start, so the id from the options is already replaced when the first traversal
    // packet is answered.
    camera.setSessionId(0x0BADCAFF);
    camera.start({});
    // Two clients, one for each id, send their traversal to the same camera. Both get an answer
    // and a probe, but these carry the new id, so the client that still uses the old one accepts
    // neither.
    for (const std::uint32_t id : {0x0BADCAFEu, 0x0BADCAFFu}) {
        SCOPED_TRACE(id);
        Media video(1.0 / 90000, 96);
        video.sessionId = id;
        video.linkId = "88-engine@127.0.0.1";
        ASSERT_TRUE(video.sendTraversal(camera.ip(), camera.videoPort()));
        const std::int64_t until = vq::test::nowMs() + 10000;
        // Waits for arrival, not acceptance; waiting for an accepted answer would run the old id's
        // turn to the time limit.
        while (video.hookCalls < 2 && vq::test::nowMs() < until)
            pass(video, 96, [](RTPPACKET) {});
        EXPECT_EQ(video.hookCalls, 2);
        EXPECT_EQ(video.answerPort != 0, id == 0x0BADCAFFu);
        EXPECT_EQ(video.probes, id == 0x0BADCAFFu ? 1 : 0);
    }
}

TEST(EngineRig, StreamersOwnAudioPacketsJoinAtTheMarker) {
    TempDir dir("vq-enginerig");
    const std::string path = dir.file("tone.al");
    ASSERT_TRUE(makeAlawTone(path, 0.5));
    const std::string text = vq::test::readFile(path);
    const std::vector<std::uint8_t> alaw(text.begin(), text.end());
    // Half a second of A-law at 8000 one-byte samples a second. The packet and frame counts below
    // rest on this size.
    ASSERT_EQ(alaw.size(), 4000u);
    WinCameraOptions o;
    o.sessionId = 0x0A0D1001;
    WinCameraStreamer camera(o);
    ASSERT_TRUE(camera.open());
    // 4000 / 160 gives the 25 packets and 4 * 160 the 640 bytes. As 25 is 6 * 4 + 1, there are six
    // full frames and a seventh holding one packet of 160 bytes.
    camera.start({}, camera.packetiseAudio(alaw, 160, 4)); // 25 packets, frames of 640 bytes
    Media audio(1.0 / 8000, 8);
    audio.sessionId = o.sessionId;
    audio.linkId = "audio-link@127.0.0.1";
    ASSERT_TRUE(audio.sendTraversal(camera.ip(), camera.audioPort()));
    // The last element is the frame being filled, so the list starts with one empty frame and each
    // marker adds the next.
    std::vector<std::vector<std::uint8_t>> joined(1);
    std::size_t bytes = 0;
    const std::int64_t until = vq::test::nowMs() + 10000;
    while (bytes < alaw.size() && vq::test::nowMs() < until)
        pass(audio, 8, [&](RTPPACKET p) {
            joined.back().insert(joined.back().end(), GetRTPPayloadData(p),
                                 GetRTPPayloadData(p) + GetRTPPayloadLength(p));
            bytes += static_cast<std::size_t>(GetRTPPayloadLength(p));
            if (CheckRTPHasMark(p)) joined.emplace_back();
        });
    // If no audio came at all this check would pass too, but the list would then be empty after
    // pop_back and the count of 7 would fail.
    ASSERT_TRUE(joined.back().empty()); // the last packet carried a marker
    joined.pop_back();
    ASSERT_EQ(joined.size(), 7u);
    std::vector<std::uint8_t> all;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        EXPECT_EQ(joined[i].size(), i < 6 ? 640u : 160u);
        all.insert(all.end(), joined[i].begin(), joined[i].end());
    }
    // The sizes alone would not show packets out of order or changed; joining the frames again and
    // comparing them with the source does.
    EXPECT_EQ(all, alaw);
}
