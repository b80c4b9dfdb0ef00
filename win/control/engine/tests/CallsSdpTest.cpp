// The offer, its headers and the reading of the camera's answer, as tables; no network.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/Calls.h"
#include "engine/EngineMessages.h"

namespace {

// Common starting point for the offer tests. The braces zero whatever is not set below, so
// b2b.flag and videoSecurityType begin at 0. The session, video and audio addresses differ, so a
// mix-up between them shows in the body. A localLinkResult of -1 has to come out as Localmode
// False, 0 as True.
CallBlock offerBlock() {
    CallBlock b{};
    b.sessionExpirySec = 120;
    CopyText(b.server.oemId, "OEM7");
    CopyText(b.mediaAddress, "192.0.2.10");
    CopyText(b.videoAddress, "192.0.2.11");
    CopyText(b.audioAddress, "192.0.2.12");
    b.videoPort = 6400;
    b.audioPort = 6402;
    CopyText(b.videoCodecName, "H264");
    b.videoPayloadType = 98;
    b.videoClockRate = 90000;
    CopyText(b.audioCodecName, "PCMA");
    b.audioPayloadType = 8;
    b.audioClockRate = 8000;
    b.natType = 3;
    b.localLinkResult = -1;
    return b;
}

// Fills an offer from the block and writes it as text. The returned count must equal strlen, so it
// leaves out the terminator, for which the array has one byte beyond kOfferBodyMax. A refused
// offer comes back as an empty string, which no expected body matches.
std::string offerText(const CallBlock& b, uint32_t sessionId, const char* mediaFile) {
    const OfferSdp o = OfferFromCall(b, "10.0.0.5", "abc@10.0.0.5", sessionId, mediaFile);
    char body[kOfferBodyMax + 1];
    const int32_t n = WriteOfferSdp(o, body, sizeof body);
    EXPECT_GT(n, 0);
    EXPECT_EQ(static_cast<size_t>(n), strlen(body));
    return n > 0 ? std::string(body) : std::string();
}

// Audio section shared by all wanted bodies. It stands before the video section, so audio is media
// 0 and video media 1 when the body is parsed.
const char* const kTail = "m=audio 6402 RTP/AVP 8\r\nc=IN IP4 192.0.2.12\r\na=rtpmap:8 PCMA/8000\r\n";

// Each row's body is compared character for character and then parsed by libosip2, so the text
// must be both exactly as wanted and acceptable to a real SDP parser.
TEST(CallsOffer, GoldenBodiesParseAsSdp) {
    struct Case {
        const char* name;
        int32_t b2b, security, localLink;
        uint32_t session;
        const char* mediaFile;
        std::string want;
    };
    // %S is this test's own placeholder, not a printf format. It stands twice in the o= line, and
    // both places get the same session number.
    const std::string head = "v=0\r\no=rq_sip %S %S IN IP4 10.0.0.5\r\ns=conversation\r\nc=IN IP4 192.0.2.10\r\n"
                             "t=0 0\r\na=Link-ID:abc@10.0.0.5\r\n";
    // Searches from the start again after each replacement until no placeholder is left, so the
    // inserted text must not itself contain %S or the loop would not end.
    auto withSession = [&](const char* s) {
        std::string h = head;
        for (size_t at; (at = h.find("%S")) != std::string::npos;)
            h.replace(at, 2, s);
        return h;
    };
    // Payload type 98 is the block's videoPayloadType. An offer that names a media file must carry
    // 96 instead, although the block still says 98.
    const std::string video98 = "m=video 6400 RTP/AVP 98\r\nc=IN IP4 192.0.2.11\r\na=rtpmap:98 H264/90000\r\n";
    const std::string video96 = "m=video 6400 RTP/AVP 96\r\nc=IN IP4 192.0.2.11\r\na=rtpmap:96 H264/90000\r\n";
    // The rows vary one setting or two against the plain offer. A null media file and an empty one
    // must both leave out the MFile line, and b2b must give Localmode Auto although
    // localLinkResult is -1, which otherwise gives False.
    const Case cases[] = {
        {"plain", 0, 0, -1, 0, "",
         withSession("0") + "a=Netmode:Normal\r\na=Localmode:False\r\na=Nattype:3\r\n" + kTail + video98},
        {"local link", 0, 0, 0, 0, nullptr,
         withSession("0") + "a=Netmode:Normal\r\na=Localmode:True\r\na=Nattype:3\r\n" + kTail + video98},
        {"b2b", 1, 0, -1, 0, "",
         withSession("0") + "a=Netmode:B2B\r\na=Localmode:Auto\r\na=Nattype:0\r\n" + kTail + video98},
        {"security", 0, 1, -1, 1515870721u, "",
         withSession("1515870721") +
             "a=Netmode:Normal\r\na=Localmode:False\r\na=Nattype:3\r\n"
             "a=Video-Security-Info:1&0123456789abcdef0123456789abcdef\r\n" +
             kTail + video98},
        {"media file", 0, 1, -1, 7, "rec/0001.264",
         withSession("7") +
             "a=Netmode:Normal\r\na=Localmode:False\r\na=Nattype:3\r\n"
             "a=Video-Security-Info:1&0123456789abcdef0123456789abcdef\r\na=MFile:rec/0001.264\r\n" +
             kTail + video96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallBlock b = offerBlock();
        b.b2b.flag = c.b2b;
        // The b2b row wants Nattype:0, so the block is given 0 here; the row does not test whether
        // a 3 would be turned into 0.
        if (c.b2b) b.natType = 0;
        b.localLinkResult = c.localLink;
        b.videoSecurityType = c.security;
        // Set for every row, also those with security type 0. Their wanted bodies have no
        // Video-Security-Info line, which proves that the type and not the presence of text
        // decides.
        CopyText(b.videoSecurityText, "0123456789abcdef0123456789abcdef");
        const std::string body = offerText(b, c.session, c.mediaFile);
        EXPECT_EQ(body, c.want);
        sdp_message_t* sdp = nullptr;
        ASSERT_EQ(sdp_message_init(&sdp), 0);
        ASSERT_EQ(sdp_message_parse(sdp, body.c_str()), 0);
        EXPECT_STREQ(sdp_message_o_sess_id_get(sdp), std::to_string(c.session).c_str());
        EXPECT_STREQ(sdp_message_m_media_get(sdp, 0), "audio");
        EXPECT_STREQ(sdp_message_m_media_get(sdp, 1), "video");
        // Reads the number in the m= line itself, which has to agree with the rtpmap line: 96 with
        // a non-empty media file, else 98.
        EXPECT_STREQ(sdp_message_m_payload_get(sdp, 1, 0), c.mediaFile && *c.mediaFile ? "96" : "98");
        sdp_message_free(sdp);
    }
}

// Two different limits are tried: the greatest length of an offer, with a buffer that has room to
// spare, and then the size of the caller's buffer with an ordinary offer.
TEST(CallsOffer, TooLongIsRefusedNotCut) {
    CallBlock b = offerBlock();
    // One character less than the field size, the longest text that still leaves room for the
    // terminator.
    std::string codec(kSipTextSize - 1, 'X');
    CopyText(b.videoCodecName, codec.c_str());
    CopyText(b.audioCodecName, codec.c_str());
    CopyText(b.server.oemId, codec.c_str());
    std::string link(1000, 'L');
    const OfferSdp o = OfferFromCall(b, "10.0.0.5", link.c_str(), 0, "");
    // Far larger than the 1499 characters allowed, so the refusal comes from the offer's own limit
    // and not from a full buffer.
    char body[4096];
    EXPECT_EQ(WriteOfferSdp(o, body, sizeof body), -1) << "over 1499 characters";
    // After a refusal the buffer must hold an empty string, so a caller that overlooks the -1
    // cannot send half an offer.
    EXPECT_STREQ(body, "");
    const CallBlock plain = offerBlock();
    const OfferSdp small = OfferFromCall(plain, "10.0.0.5", "x", 0, "");
    // Too small for even the first four lines, which take 72 characters with this block.
    char tiny[64];
    EXPECT_EQ(WriteOfferSdp(small, tiny, sizeof tiny), -1);
}

// The headers after the stack's own, in the table's order.
std::vector<std::string> headerNames(const CallBlock& b) {
    osip_message_t* m = nullptr;
    EXPECT_EQ(osip_message_init(&m), 0);
    // The message owns its method string and osip_message_free releases it, so it needs a heap
    // copy and not the literal.
    osip_message_set_method(m, osip_strdup("INVITE"));
    EXPECT_EQ(AddOfferHeaders(m, b), 0);
    std::vector<std::string> names;
    // This list holds the headers for which libosip2 has no field of its own, in the order they
    // were added.
    for (int i = 0; i < osip_list_size(&m->headers); ++i) {
        auto* h = static_cast<osip_header_t*>(osip_list_get(&m->headers, i));
        names.push_back(std::string(h->hname) + "=" + h->hvalue);
    }
    // libosip2 keeps Content-Type apart from the general list, so it is fetched separately. It is
    // therefore last in the result wherever AddOfferHeaders set it.
    osip_content_type_t* ct = osip_message_get_content_type(m);
    EXPECT_TRUE(ct && ct->type && ct->subtype);
    if (ct) names.push_back(std::string("content-type=") + ct->type + "/" + ct->subtype);
    osip_message_free(m);
    return names;
}

TEST(CallsOffer, HeadersInOrder) {
    CallBlock plain = offerBlock();
    // An empty OEM id must still give a header, with the value 0.
    CopyText(plain.server.oemId, "");
    EXPECT_EQ(headerNames(plain), (std::vector<std::string>{"Localmode=False", "Nattype=3", "Expires=120", "OEMID=0",
                                                            "content-type=application/sdp"}));
    // With the flag set, two more headers come first, User-Authorization and Userext, and
    // Localmode turns from False to Auto.
    CallBlock b2b = offerBlock();
    b2b.b2b.flag = 1;
    b2b.natType = 0;
    CopyText(b2b.b2bAuthorization, "Basic dTpw");
    EXPECT_EQ(headerNames(b2b),
              (std::vector<std::string>{"User-Authorization=Basic dTpw", "Userext=Reserved", "Localmode=Auto",
                                        "Nattype=0", "Expires=120", "OEMID=OEM7", "content-type=application/sdp"}));
}

// ---- The answer ---------------------------------------------------------------------------------

const char* const kSession = "v=0\r\no=cam %s 1 IN IP4 192.0.2.2\r\ns=-\r\nc=IN IP4 %s\r\nt=0 0\r\n";

// Puts an answer together in SDP order: the session lines, further session attributes, then the
// media sections. Only the id and the address pass through the fixed buffer, so a long attribute,
// such as the 600-character security text below, is not cut here.
std::string answer(const std::string& session, const std::string& media, const std::string& id = "7",
                   const std::string& address = "192.0.2.2") {
    char head[512];
    snprintf(head, sizeof head, kSession, id.c_str(), address.c_str());
    return head + session + media;
}

// Has no c= line of its own, so the audio address falls back to the session's.
const std::string kAudio = "m=audio 7078 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
// The port is text so that a row can give one that is no number, such as 90x. The m= line says 96
// whatever the rtpmap says; a row with rtpmap 100 thus shows that the rtpmap line decides.
std::string video(const std::string& attributes, const std::string& rtpmap = "a=rtpmap:96 H264/90000\r\n",
                  const std::string& port = "9078") {
    return "m=video " + port + " RTP/AVP 96\r\nc=IN IP4 192.0.2.3\r\n" + rtpmap + attributes;
}

// Feeds the text straight to libosip2, without the line-end handling of ParseSdpText. 99 and 98
// mean that ParseAnswerSdp was not reached, so a row failing with them points at its text and not
// at the reading of the answer.
int32_t parse(const std::string& text, AnswerSdp* out) {
    sdp_message_t* sdp = nullptr;
    if (sdp_message_init(&sdp) != 0) return 99;
    if (sdp_message_parse(sdp, text.c_str()) != 0) {
        sdp_message_free(sdp);
        return 98; // libosip2 itself refused it
    }
    const int32_t r = ParseAnswerSdp(sdp, out);
    sdp_message_free(sdp);
    return r;
}

TEST(CallsAnswer, ResultCodes) {
    // Rows near a limit sit just past it: session id 4294967296 is 2^32, one more than 32 bits
    // hold, and video port 65536 is one above the highest port.
    struct Case {
        const char* name;
        std::string text;
        int32_t want;
    } cases[] = {
        {"usable", answer("", kAudio + video("")), ANSWER_OK},
        {"address 0.0.0.0", answer("", kAudio, "7", "0.0.0.0"), ANSWER_BAD_SESSION_ADDRESS},
        {"address 255.255.255.255", answer("", kAudio, "7", "255.255.255.255"), ANSWER_BAD_SESSION_ADDRESS},
        {"address 0", answer("", kAudio, "7", "0"), ANSWER_BAD_SESSION_ADDRESS},
        {"address a name", answer("", kAudio, "7", "camera.example"), ANSWER_BAD_SESSION_ADDRESS},
        {"address with more", answer("", kAudio, "7", "192.0.2.2x"), ANSWER_BAD_SESSION_ADDRESS},
        {"no c= line", "v=0\r\no=cam 7 1 IN IP4 192.0.2.2\r\ns=-\r\nt=0 0\r\n" + kAudio, ANSWER_NO_CONNECTION},
        {"session id not a number", answer("", kAudio, "x7"), ANSWER_NO_SESSION_ID},
        {"session id beyond 32 bits", answer("", kAudio, "4294967296"), ANSWER_NO_SESSION_ID},
        {"video port 0", answer("", kAudio + video("", "a=rtpmap:96 H264/90000\r\n", "0")), ANSWER_BAD_VIDEO_PORT},
        {"video port 65536", answer("", kAudio + video("", "a=rtpmap:96 H264/90000\r\n", "65536")),
         ANSWER_BAD_VIDEO_PORT},
        {"video port text", answer("", kAudio + video("", "a=rtpmap:96 H264/90000\r\n", "90x")), ANSWER_BAD_VIDEO_PORT},
        {"audio port 70000", answer("", "m=audio 70000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n"), ANSWER_BAD_AUDIO_PORT},
        {"video PT 100 only", answer("", kAudio + video("", "a=rtpmap:100 H264/90000\r\n")), ANSWER_NO_VIDEO_RTPMAP},
        {"video without rtpmap", answer("", kAudio + video("", "")), ANSWER_NO_VIDEO_RTPMAP},
        {"audio PT 0 PCMU", answer("", "m=audio 7078 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n"), ANSWER_NO_AUDIO_RTPMAP},
        {"no media", answer("", ""), ANSWER_NO_MEDIA},
        {"video address bad", answer("", "m=video 9078 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 H264/90000\r\n"),
         ANSWER_BAD_VIDEO_ADDRESS},
        {"audio address bad", answer("", "m=audio 7078 RTP/AVP 8\r\nc=IN IP4 300.1.1.1\r\na=rtpmap:8 PCMA/8000\r\n"),
         ANSWER_BAD_AUDIO_ADDRESS},
    };
    for (const Case& c : cases) {
        AnswerSdp out;
        EXPECT_EQ(parse(c.text, &out), c.want) << c.name;
    }
    // -1 also without SDP or out record; -4 for an origin without version (libosip2 refuses such
    // text, so the record is made by hand).
    AnswerSdp out;
    EXPECT_EQ(ParseAnswerSdp(nullptr, &out), ANSWER_BAD_SESSION_ADDRESS);
    sdp_message_t* sdp = nullptr;
    ASSERT_EQ(sdp_message_init(&sdp), 0);
    ASSERT_EQ(sdp_message_parse(sdp, answer("", kAudio).c_str()), 0);
    EXPECT_EQ(ParseAnswerSdp(sdp, nullptr), ANSWER_BAD_SESSION_ADDRESS);
    // Each string is freed and its pointer set to null, since sdp_message_free at the end would
    // otherwise free it a second time.
    osip_free(sdp->o_sess_version);
    sdp->o_sess_version = nullptr;
    EXPECT_EQ(ParseAnswerSdp(sdp, &out), ANSWER_NO_VERSION);
    // The version is still missing at this point, so getting ANSWER_NO_SESSION_ID shows that the
    // id is checked before the version.
    osip_free(sdp->o_sess_id);
    sdp->o_sess_id = nullptr;
    EXPECT_EQ(ParseAnswerSdp(sdp, &out), ANSWER_NO_SESSION_ID);
    sdp_message_free(sdp);
}

// The first row gives the defaults: size index 0, frame rate 0, fres 2, quality 3, bit rate 128,
// enabled. A value that is refused must leave its default. Bit rate 300, for instance, reads as
// 128 while 2048 and 0 are taken, and fres 7 reads as 2 while 0 and 1 are taken.
TEST(CallsAnswer, VideoValues) {
    // Frame sizes map to an index: 704-576 to 1, 352-288 to 2, 176-144 to 3, and 1408-1152 to 0
    // like a missing line. The value "96 176-144" must still give 3, so a number ahead of the size
    // does no harm. Attribute names match in either case.
    struct Case {
        std::string attributes;
        int32_t frameSize, frameRate, fres, quality, bitRate, enable;
    } cases[] = {
        {"", 0, 0, 2, 3, 128, 1},
        {"a=framesize:704-576\r\n", 1, 0, 2, 3, 128, 1},
        {"a=FRAMESIZE:352-288\r\n", 2, 0, 2, 3, 128, 1},
        {"a=framesize:1280\r\n", 0, 0, 2, 3, 128, 1},
        {"a=framesize:160\r\n", 3, 0, 2, 3, 128, 1},
        {"a=framesize:96 176-144\r\n", 3, 0, 2, 3, 128, 1},
        {"a=framesize:1408-1152\r\na=framerate:25\r\na=fres:1\r\na=quality:5\r\na=bitrate:2048\r\na=enable:0\r\n", 0,
         25, 1, 5, 2048, 0},
        {"a=bitrate:300\r\na=quality:9\r\na=fres:7\r\na=enable:2\r\n", 0, 0, 2, 3, 128, 1},
        {"a=bitrate:0\r\na=quality:0\r\na=fres:0\r\na=FRAMERATE:99999999999\r\n", 0, 0, 0, 3, 0, 1},
        {"a=bitrate\r\na=fres\r\n", 0, 0, 2, 3, 128, 1}, // no values: passed over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // A new record for every row, so no value can carry over from the row before.
        AnswerSdp out;
        ASSERT_EQ(parse(answer("", kAudio + video(c.attributes)), &out), ANSWER_OK);
        EXPECT_EQ(out.frameSizeIndex, c.frameSize);
        EXPECT_EQ(out.frameRate, c.frameRate);
        EXPECT_EQ(out.fres, c.fres);
        EXPECT_EQ(out.quality, c.quality);
        EXPECT_EQ(out.bitRate, c.bitRate);
        EXPECT_EQ(out.videoEnable, c.enable);
    }
}

TEST(CallsAnswer, MediaSessionAndSecurity) {
    // One record serves all the parses of this test on purpose: values left from an earlier answer
    // would show up in the later checks.
    AnswerSdp out;
    // Empty media addresses take the session's; the first usable rtpmap of each media is kept.
    const std::string media = "m=audio 7078 RTP/AVP 0 8\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 pcma/8000\r\n"
                              "a=rtpmap:8 PCMA/16000\r\na=enable:1\r\n"
                              "m=video 9078 RTP/AVP 100 97\r\na=rtpmap:100 VP8/90000\r\na=rtpmap:97 MP4V-ES/90000\r\n"
                              "a=rtpmap:98 H264/90000\r\n";
    ASSERT_EQ(parse(answer("a=Video-Security-Info:None\r\na=PTime:40\r\n", media, "0x5A5A0001"), &out), ANSWER_OK);
    // The id was sent as 0x5A5A0001, so hexadecimal has to be understood.
    EXPECT_EQ(out.sessionId, 0x5A5A0001u);
    EXPECT_STREQ(out.version, "1");
    EXPECT_STREQ(out.sessionAddress, "192.0.2.2");
    EXPECT_STREQ(out.videoAddress, "192.0.2.2");
    EXPECT_STREQ(out.audioAddress, "192.0.2.2");
    EXPECT_EQ(out.videoPort, 9078);
    EXPECT_EQ(out.audioPort, 7078);
    // Payload 100 with VP8 is passed over, 97 is the first usable one, and the H264 line for 98
    // after it must not replace it.
    EXPECT_EQ(out.videoPayloadType, 97);
    EXPECT_STREQ(out.videoCodec, "MP4V-ES/90000");
    EXPECT_EQ(out.videoClockRate, 90000);
    EXPECT_EQ(out.audioPayloadType, 8);
    // The codec text is kept as the camera wrote it, in lower case and with its clock rate. The
    // second line for payload 8, with 16000, is ignored.
    EXPECT_STREQ(out.audioCodec, "pcma/8000");
    EXPECT_EQ(out.audioClockRate, 8000);
    EXPECT_EQ(out.audioEnable, 1);
    EXPECT_STREQ(out.videoSecurityInfo, "None");
    EXPECT_EQ(out.pTime, 40);

    // The prefix sets the base, as with strtoul and base 0: 0x1F is 31, and 017 is octal, 1 * 8 +
    // 7 = 15. 4294967295 is the largest id accepted, and 0 is a valid id too.
    struct Id {
        const char* text;
        uint32_t want;
    } ids[] = {{"7", 7}, {"0x1F", 31}, {"017", 15}, {"4294967295", 4294967295u}, {"0", 0}};
    for (const Id& id : ids) {
        ASSERT_EQ(parse(answer("a=PTime:-5\r\n", kAudio, id.text), &out), ANSWER_OK) << id.text;
        EXPECT_EQ(out.sessionId, id.want) << id.text;
        // A negative packet time counts as none, and the 40 of the earlier parse must be gone.
        EXPECT_EQ(out.pTime, 0);
        EXPECT_EQ(out.videoPort, 0) << "no video media";
        // Without an enable line the defaults differ: audio is 0, while video is 1 even when the
        // answer has no video at all.
        EXPECT_EQ(out.audioEnable, 0);
        EXPECT_EQ(out.videoEnable, 1);
    }
    // The security text is cut to its field, never beyond.
    const std::string longInfo(600, 'k');
    ASSERT_EQ(parse(answer("a=Video-Security-Info:" + longInfo + "\r\n", kAudio), &out), ANSWER_OK);
    EXPECT_EQ(strlen(out.videoSecurityInfo), sizeof out.videoSecurityInfo - 1);
    // A failure leaves the outs reset.
    ASSERT_EQ(parse(answer("a=PTime:40\r\n", kAudio + video("", "", "9078")), &out), ANSWER_NO_VIDEO_RTPMAP);
    EXPECT_EQ(out.bitRate, 128);
}

// ---- Media ports ----------------------------------------------------------------------------------

std::set<int32_t> g_busy;
std::vector<int32_t> g_probed;
// Takes the place of the real port probe: -1 for a port in g_busy, 0 for a free one. The set is
// global, so each step of the test has to clear or refill it before choosing ports.
int32_t fakeProbe(int32_t port) {
    g_probed.push_back(port);
    return g_busy.count(port) ? -1 : 0;
}

TEST(CallsPorts, EvenPairsFromTheRandomStart) {
    std::set<int32_t> starts;
    // With nothing busy the first candidate is taken, so v is the drawn start itself: an even
    // offset from 2 to 510, which makes 255 possible starts.
    for (int i = 0; i < 40; ++i) {
        g_busy.clear();
        g_probed.clear();
        int32_t v = 0, a = 0;
        ASSERT_EQ(ChooseMediaPorts(&v, &a, fakeProbe), 0);
        EXPECT_EQ((v - kMediaPortBase) % 2, 0);
        EXPECT_GE(v, kMediaPortBase + 2);
        EXPECT_LE(v, kMediaPortBase + 510);
        // Each medium takes two neighbouring ports, so audio begins two above video.
        EXPECT_EQ(a, v + 2);
        starts.insert(v);
    }
    // Forty draws spread over 255 starts give far more than ten different ones; a fixed start
    // would give exactly one.
    EXPECT_GT(starts.size(), 10u) << "the start is drawn, not fixed";

    // Busy ports are passed over in steps of 2 (the draw cannot be forced, so every candidate it
    // may give is made busy).
    int32_t v = 0, a = 0;
    g_busy.clear();
    for (int32_t p = kMediaPortBase; p < kMediaPortBase + 522; ++p)
        g_busy.insert(p);
    g_busy.insert(kMediaPortBase + 523); // the pair 522/523 has its upper port busy
    // Whatever start is drawn, the search climbs to offset 522, which is free but has 523 busy.
    // The next pair, 524 and 525, is free, and audio follows at 526.
    ASSERT_EQ(ChooseMediaPorts(&v, &a, fakeProbe), 0);
    EXPECT_EQ(v, kMediaPortBase + 524);
    EXPECT_EQ(a, kMediaPortBase + 526);

    // 30000 or above: -1, outs 0.
    for (int32_t p = kMediaPortBase; p <= kMediaPortLimit + 2; ++p)
        g_busy.insert(p);
    EXPECT_EQ(ChooseMediaPorts(&v, &a, fakeProbe), -1);
    // Both variables still held the pair found before, so the zeros show that a failure resets
    // them.
    EXPECT_EQ(v, 0);
    EXPECT_EQ(a, 0);
    g_busy.clear();
    for (int32_t p = kMediaPortBase; p < kMediaPortLimit - 4; ++p)
        g_busy.insert(p);
    // The video pair fits just below the limit, the audio pair would reach it.
    g_busy.erase(kMediaPortLimit - 4);
    g_busy.erase(kMediaPortLimit - 3);
    // Video could take limit - 4 and limit - 3, but the audio port two above it is busy and the
    // next step would be the limit itself. A video pair without an audio pair must count as
    // failure.
    g_busy.insert(kMediaPortLimit - 2);
    EXPECT_EQ(ChooseMediaPorts(&v, &a, fakeProbe), -1);
    g_busy.clear();
}

} // namespace

namespace {

// The same answer is given with CRLF, with LF only and with CR only, and all three must yield the
// same values, so the line ends are made uniform before libosip2 sees the text.
TEST(CallsAnswer, TextReachesTheParserWithCrlfLineEnds) {
    const std::string crlf = answer("a=PTime:40\r\n", kAudio + video("a=framesize:704-576\r\n"));
    std::string lf, cr;
    for (char c : crlf)
        if (c != '\r') lf += c;
    for (char c : crlf)
        if (c != '\n') cr += c;
    // The casts give all three pointers the type const std::string*. The address of the non-const
    // strings has another type, and the list's element type could not be deduced from a mixture.
    for (const std::string* text :
         {&crlf, static_cast<const std::string*>(&lf), static_cast<const std::string*>(&cr)}) {
        sdp_message_t* sdp = ParseSdpText(text->data(), text->size());
        ASSERT_NE(sdp, nullptr);
        AnswerSdp out;
        EXPECT_EQ(ParseAnswerSdp(sdp, &out), ANSWER_OK);
        EXPECT_EQ(out.frameSizeIndex, 1);
        EXPECT_EQ(out.pTime, 40);
        EXPECT_EQ(out.videoPort, 9078);
        sdp_message_free(sdp);
    }
    // Ends that made libosip2 read past its text: a media line stopping after its protocol, the
    // text stopping inside a line.
    for (const std::string& tail : {std::string("m=audio 40000 RTP/AVP\n"), std::string("m=video 9078 RTP/AVP 96\r")}) {
        const std::string text = answer("", tail);
        // Both a null result and a parsed message are accepted, and the answer's code is not
        // checked. What matters is that neither call runs past the end of such text.
        if (sdp_message_t* sdp = ParseSdpText(text.data(), text.size())) {
            AnswerSdp out;
            ParseAnswerSdp(sdp, &out);
            sdp_message_free(sdp);
        }
    }
    // The part before the NUL is a valid answer, yet the whole text must be refused and not cut at
    // the NUL. The length has to be passed along for this, as a C string would end there.
    const std::string withNul = crlf + std::string(1, '\0') + "x";
    EXPECT_EQ(ParseSdpText(withNul.data(), withNul.size()), nullptr);
    // One character above the greatest length accepted.
    const std::string huge(kSdpTextMax + 1, 'a');
    EXPECT_EQ(ParseSdpText(huge.data(), huge.size()), nullptr);
    EXPECT_EQ(ParseSdpText(nullptr, 0), nullptr);
}

} // namespace

// ---- The re-INVITE's wait while the dialog is busy (no stack is reached) -------------------------

namespace {

TEST(CallsReinvite, DueWhileTheDialogIsBusyComesBackIn500Ms) {
    // Zeroed, so the context has no SIP stack behind it; the handler can change its records but
    // cannot send.
    SipThreadContext sip{};
    sip.callList = ListCreate();
    ASSERT_NE(sip.callList, nullptr);
    HWND control = W32CreateWindowHandle();
    SessionStateRecord session{};
    session.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    session.dialogBusy = 1;
    session.reinvitePosted = 1;
    CallCopyRecord copy{};
    NatKeepAliveRecord nat{};
    // The record points to session, copy and nat on this function's stack, so the list must be
    // emptied before they go. calloc leaves its other pointers null.
    auto* call = static_cast<CallRecord*>(calloc(1, sizeof(CallRecord)));
    call->controlWindow = control;
    call->sessionState = &session;
    call->callCopy = &copy;
    call->natKeepAlive = &nat;
    ASSERT_NE(ListAppend(sip.callList, call, sizeof *call), nullptr);
    copy.call.head.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    copy.call.head.replyQueue = control;
    // Must equal the last argument of OnCallRequest for the request to be acted on; the final step
    // passes 4 to show the opposite.
    copy.call.head.sequence = 5;
    copy.call.head.requestCode = REQ_REINVITE;
    copy.call.sessionExpirySec = 60;
    copy.call.dialogId = 3;
    // Ticks are read on both sides of the call, since the handler takes its own time somewhere
    // between them; the due time is then checked against that span.
    const DWORD before = GetTickCount();
    EngineCallHandler().OnCallRequest(sip, REQ_REINVITE, reinterpret_cast<WPARAM>(&copy.call.head), 5);
    const DWORD after = GetTickCount();
    // The call timer's next look (tick + expiry) is 500 ms from now.
    const DWORD due = copy.call.head.postingTick + 60u * 1000u;
    EXPECT_GE(due, before + kReinviteBusyRetryMs);
    EXPECT_LE(due, after + kReinviteBusyRetryMs);
    // The posted mark is taken back although the request was only put off, while dialogBusy stays
    // set, as the exchange that holds the dialog is not over.
    EXPECT_EQ(session.reinvitePosted, 0);
    EXPECT_EQ(session.dialogBusy, 1);
    EXPECT_EQ(copy.reinviteOpen, 0) << "nothing was sent";
    // A free dialog is busy while the re-INVITE goes out; one that could not be built frees it.
    session.dialogBusy = 0;
    session.reinvitePosted = 1;
    EngineCallHandler().OnCallRequest(sip, REQ_REINVITE, reinterpret_cast<WPARAM>(&copy.call.head), 5);
    EXPECT_EQ(session.reinvitePosted, 0);
    EXPECT_EQ(session.dialogBusy, 0) << "no stack: nothing went out";
    EXPECT_EQ(copy.reinviteOpen, 0);
    // A copy with another sequence number is dropped untouched.
    copy.call.head.postingTick = 77;
    EngineCallHandler().OnCallRequest(sip, REQ_REINVITE, reinterpret_cast<WPARAM>(&copy.call.head), 4);
    EXPECT_EQ(copy.call.head.postingTick, 77u);
    // The list is emptied while its mutex still exists; only then are the mutex and the list's own
    // memory released.
    ListClear(sip.callList);
    CloseHandle(sip.callList->mutex);
    free(sip.callList);
    CloseHandle(copy.call.head.mutex);
    CloseHandle(session.mutex);
    DestroyWindow(control);
}

} // namespace
