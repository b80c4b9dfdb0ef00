// SIP request and response records: the accessor table over SIP and SDP text, the queue
// operations and the session record defaults.
#include <gtest/gtest.h>

#include "session/Queue.h"
#include "session/SipMsg.h"

using namespace vq::sdk;

namespace {

// Feeds fixed SIP and SDP text to SipRespMsg and compares what its accessors return. One complete
// answer runs through a table of accessors first; later tests change or remove single pieces of
// the same text to show which fields are lost and which stay. Missing or unreadable text has to
// give none, not an error. The last two tests cover the queue helpers and the values that new
// session and message records start with.
const char* kAnswer = "SIP/2.0 200 OK\r\n"
                      "Via: SIP/2.0/UDP 127.0.0.1:4321;branch=z9hG4bK1234\r\n"
                      "From: <sip:alice@example.com:4321>;tag=111\r\n"
                      "To: <sip:cam@example.com:5060>;tag=222\r\n"
                      "Call-ID: 0a1b2c3d-00000000-11111111-22222222@127.0.0.1\r\n"
                      "CSeq: 21 INVITE\r\n"
                      "Forward-Flags: True\r\n"
                      "X-Extra: one\r\n"
                      "Expires: 3600\r\n"
                      "X-Extra: two\r\n"
                      "Content-Type: application/sdp; charset=utf-8\r\n"
                      "Content-Length: 4\r\n"
                      "\r\n"
                      "v=0\n";

// The order of the lines matters, because attributes are also read by position. Session attributes
// count from 0 at Link-ID, so Nattype is 3; in the video section rtpmap is 0, framesize 1 and
// bitrate 5. The three c= lines differ, so a test can tell whether an address came from the
// session or from its media section.
const char* kSdp = "v=0\r\n"
                   "o=camera 778899 1 IN IP4 10.0.0.5\r\n"
                   "s=conversation\r\n"
                   "c=IN IP4 10.0.0.5\r\n"
                   "t=0 0\r\n"
                   "a=Link-ID:link-42\r\n"
                   "a=Netmode:Normal\r\n"
                   "a=Localmode:False\r\n"
                   "a=Nattype:3\r\n"
                   "a=Video-Security-Info:1&00ff\r\n"
                   "m=audio 20000 RTP/AVP 8\r\n"
                   "c=IN IP4 10.0.0.6\r\n"
                   "a=rtpmap:8 PCMA/8000\r\n"
                   "a=audio:1\r\n"
                   "m=video 20002 RTP/AVP 96\r\n"
                   "c=IN IP4 10.0.0.7\r\n"
                   "a=rtpmap:96 MPEG-4/90000\r\n"
                   "a=framesize:320-240\r\n"
                   "a=framerate:15\r\n"
                   "a=fres:2\r\n"
                   "a=quality:5\r\n"
                   "a=bitrate:512\r\n";

using Getter = std::optional<std::string> (*)(const SipRespMsg&);
// get is a plain function pointer, so the lambdas in the tables cannot capture anything and work
// only on the record passed in. A want of std::nullopt means that the accessor must return none.
struct Case {
    const char* what;
    Getter get;
    std::optional<std::string> want;
};

// The SIP text and the SDP text are set separately: the body inside kAnswer is only "v=0\n", and
// the media fields come from kSdp.
SipRespMsg answer() {
    SipRespMsg r;
    r.setSipMsgStr(kAnswer);
    r.setSdpMsgStr(kSdp);
    return r;
}

} // namespace

TEST(SipRespMsg, AccessorTable) {
    // A header search ignores case and starts at the given index, counted over the headers
    // libosip2 has no field of its own for: Forward-Flags 0, X-Extra 1, Expires 2, X-Extra 3.
    // Searching X-EXTRA from 2 therefore finds "two", while Expires from 3 finds nothing. For
    // attributes, media -1 is the session part, 0 audio and 1 video; anything outside that range
    // gives none.
    const Case cases[] = {
        {"callId", [](const SipRespMsg& r) { return r.callId(); }, "0a1b2c3d-00000000-11111111-22222222@127.0.0.1"},
        {"cseq", [](const SipRespMsg& r) { return r.cseq(); }, "21"},
        {"method", [](const SipRespMsg& r) { return r.method(); }, "INVITE"},
        {"expires lower case", [](const SipRespMsg& r) { return r.headAttributeForName("expires"); }, "3600"},
        {"first of two", [](const SipRespMsg& r) { return r.headAttributeForName("x-extra"); }, "one"},
        {"from index 0", [](const SipRespMsg& r) { return r.headAttributeForName("Expires", 0); }, "3600"},
        {"at its own index", [](const SipRespMsg& r) { return r.headAttributeForName("Expires", 2); }, "3600"},
        {"past the only match", [](const SipRespMsg& r) { return r.headAttributeForName("Expires", 3); }, std::nullopt},
        {"second of two", [](const SipRespMsg& r) { return r.headAttributeForName("X-EXTRA", 2); }, "two"},
        {"negative index", [](const SipRespMsg& r) { return r.headAttributeForName("Expires", -1); }, std::nullopt},
        {"index past end", [](const SipRespMsg& r) { return r.headAttributeForName("X-Extra", 99); }, std::nullopt},
        {"absent header", [](const SipRespMsg& r) { return r.headAttributeForName("Subject"); }, std::nullopt},
        {"bodyType", [](const SipRespMsg& r) { return r.bodyType(); }, "application/sdp; charset=utf-8"},
        {"body", [](const SipRespMsg& r) { return r.body(); }, "v=0\n"},
        {"audioIp", [](const SipRespMsg& r) { return r.audioIp(); }, "10.0.0.6"},
        {"audioPort", [](const SipRespMsg& r) { return r.audioPort(); }, "20000"},
        {"videoIp", [](const SipRespMsg& r) { return r.videoIp(); }, "10.0.0.7"},
        {"videoPort", [](const SipRespMsg& r) { return r.videoPort(); }, "20002"},
        {"rtpSesionId", [](const SipRespMsg& r) { return r.rtpSesionId(); }, "778899"},
        {"session field 1", [](const SipRespMsg& r) { return r.attributeFieldInMedia(-1, 1); }, "Netmode"},
        {"session value 3", [](const SipRespMsg& r) { return r.attributeValueInMedia(-1, 3); }, "3"},
        {"video field 0", [](const SipRespMsg& r) { return r.attributeFieldInMedia(1, 0); }, "rtpmap"},
        {"video value 0", [](const SipRespMsg& r) { return r.attributeValueInMedia(1, 0); }, "96 MPEG-4/90000"},
        {"media 2 absent", [](const SipRespMsg& r) { return r.attributeValueInMedia(2, 0); }, std::nullopt},
        {"media -2", [](const SipRespMsg& r) { return r.attributeValueInMedia(-2, 0); }, std::nullopt},
        {"attr past end", [](const SipRespMsg& r) { return r.attributeValueInMedia(0, 9); }, std::nullopt},
        {"expire", [](const SipRespMsg& r) { return r.expire(); }, "3600"},
        {"forwardFlags", [](const SipRespMsg& r) { return r.forwardFlags(); }, "True"},
        {"linkId", [](const SipRespMsg& r) { return r.linkId(); }, "link-42"},
        {"securityInfo", [](const SipRespMsg& r) { return r.securityInfo(); }, "1&00ff"},
        {"audioState", [](const SipRespMsg& r) { return r.audioState(); }, "1"},
        {"videoWidth", [](const SipRespMsg& r) { return r.videoWidth(); }, "320"},
        {"videoHeight", [](const SipRespMsg& r) { return r.videoHeight(); }, "240"},
        {"framerate", [](const SipRespMsg& r) { return r.framerate(); }, "15"},
        {"fres", [](const SipRespMsg& r) { return r.fres(); }, "2"},
        {"quality", [](const SipRespMsg& r) { return r.quality(); }, "5"},
        {"bitrate", [](const SipRespMsg& r) { return r.bitrate(); }, "512"},
    };
    const SipRespMsg r = answer();
    for (const auto& c : cases)
        EXPECT_EQ(c.get(r), c.want) << c.what;
    // Checked apart from the table because it returns a bool, not an optional string.
    EXPECT_TRUE(r.audioOn());
}

// Variations of the answer SDP: what a changed line does to the position-read fields.
TEST(SipRespMsg, SdpVariants) {
    // Each row replaces the first occurrence of from in kSdp by to, then reads one field.
    struct V {
        const char* what;
        std::string from, to;
        Getter get;
        std::optional<std::string> want;
    };
    // A framesize without a hyphen gives neither width nor height, while 640-480-2 still gives
    // height 480 and the third part is ignored. Dropping the bitrate line leaves five video
    // attributes, positions 0 to 4: bitrate at 5 is gone, but quality at 4 is still read.
    const V variants[] = {
        {"size without hyphen: no width", "a=framesize:320-240", "a=framesize:320",
         [](const SipRespMsg& r) { return r.videoWidth(); }, std::nullopt},
        {"size without hyphen: no height", "a=framesize:320-240", "a=framesize:320",
         [](const SipRespMsg& r) { return r.videoHeight(); }, std::nullopt},
        {"three parts: first two", "a=framesize:320-240", "a=framesize:640-480-2",
         [](const SipRespMsg& r) { return r.videoHeight(); }, "480"},
        {"five video attributes: no bitrate", "a=bitrate:512\r\n", "", [](const SipRespMsg& r) { return r.bitrate(); },
         std::nullopt},
        {"five video attributes: quality kept", "a=bitrate:512\r\n", "",
         [](const SipRespMsg& r) { return r.quality(); }, "5"},
    };
    for (const auto& v : variants) {
        std::string sdp = kSdp;
        // The text in from must occur in kSdp; if it does not, find returns npos and replace
        // throws.
        sdp.replace(sdp.find(v.from), v.from.size(), v.to);
        SipRespMsg r;
        r.setSdpMsgStr(sdp);
        EXPECT_EQ(v.get(r), v.want) << v.what;
    }

    // One media section only: every video field is none.
    std::string single = kSdp;
    // Cuts everything from the video section to the end, so the audio port must survive while all
    // the video fields turn to none.
    single.erase(single.find("m=video"));
    SipRespMsg r;
    r.setSdpMsgStr(single);
    EXPECT_EQ(r.audioPort(), "20000");
    for (auto v : {r.videoIp(), r.videoPort(), r.videoWidth(), r.videoHeight(), r.framerate(), r.fres(), r.quality(),
                   r.bitrate()})
        EXPECT_EQ(v, std::nullopt);
}

TEST(SipRespMsg, AudioOnOnlyForExactOne) {
    // The value is compared as exact text, not as a number or a prefix: "11" and " 1" both count
    // as off.
    for (auto [value, on] : {std::pair{"1", true}, {"0", false}, {"11", false}, {" 1", false}, {"true", false}}) {
        std::string sdp = kSdp;
        // 9 is the length of "a=audio:1", so the digit is replaced along with the name.
        sdp.replace(sdp.find("a=audio:1"), 9, std::string("a=audio:") + value);
        SipRespMsg r;
        r.setSdpMsgStr(sdp);
        EXPECT_EQ(r.audioOn(), on) << value;
    }
    // A record without any SDP counts as audio off.
    SipRespMsg none;
    EXPECT_FALSE(none.audioOn());
}

TEST(SipRespMsg, MissingOrBrokenTextGivesNone) {
    // A record that was never given text answers none from SIP and SDP accessors alike.
    SipRespMsg empty;
    EXPECT_EQ(empty.callId(), std::nullopt);
    EXPECT_EQ(empty.cseq(), std::nullopt);
    EXPECT_EQ(empty.audioIp(), std::nullopt);
    EXPECT_EQ(empty.linkId(), std::nullopt);

    // Without SIP text the call-id comes from the parameters.
    SipRespMsg fromAttr;
    fromAttr.attrDict()["callid"] = "abc@10.0.0.1";
    EXPECT_EQ(fromAttr.callId(), "abc@10.0.0.1");
    // Text that cannot be parsed counts as no text: callId still falls back to the parameter, and
    // method, which has no value there, gives none.
    fromAttr.setSipMsgStr("this is not SIP");
    EXPECT_EQ(fromAttr.callId(), "abc@10.0.0.1");
    EXPECT_EQ(fromAttr.method(), std::nullopt);
    // The fallback accepts only a string, so a number is not converted to "5".
    fromAttr.attrDict()["callid"] = 5; // not text
    EXPECT_EQ(fromAttr.callId(), std::nullopt);

    SipRespMsg badSdp;
    badSdp.setSdpMsgStr("garbage\r\n");
    EXPECT_EQ(badSdp.audioPort(), std::nullopt);
    EXPECT_EQ(badSdp.rtpSesionId(), std::nullopt);

    // A body that is not UTF-8 is not handed out.
    std::string sip = kAnswer;
    // Three bytes that are not valid UTF-8 and a newline replace the four bytes of the old body,
    // so Content-Length: 4 stays right. Only the encoding is wrong, and the CSeq of the same
    // message must still be readable.
    sip.replace(sip.find("v=0\n"), 4, "\xff\xfe\xfd\n");
    SipRespMsg bin;
    bin.setSipMsgStr(sip);
    EXPECT_EQ(bin.body(), std::nullopt);
    EXPECT_EQ(bin.cseq(), "21");
}

// libosip2 reports every parse error of what it reads unless told not to; answers are the peer's,
// so reading a broken one prints nothing.
TEST(SipRespMsg, BrokenTextPrintsNothing) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    SipRespMsg r;
    // Two kinds of damage are tried: a first line that is not SIP, and below it a valid start with
    // Content-Length 99 but only the five bytes of "short" as body. The second must give no body
    // at all, not the part that is there.
    r.setSipMsgStr("this is not SIP\r\n\r\n");
    EXPECT_EQ(r.method(), std::nullopt);
    r.setSipMsgStr("SIP/2.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 99\r\n\r\nshort");
    EXPECT_EQ(r.body(), std::nullopt);
    // Both captures are ended before the comparison, so that a failure reported by it reaches the
    // real output.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out + err, "");
}

TEST(SipRespMsg, CallIdWithoutHost) {
    std::string sip = kAnswer;
    // 45 is the length of the whole Call-ID: 35 characters of number, the @ and 9 for 127.0.0.1.
    // libosip2 keeps number and host apart, so without a host the accessor must return the number
    // alone, with no @ added.
    sip.replace(sip.find("0a1b2c3d-00000000-11111111-22222222@127.0.0.1"), 45, "plainnumber");
    SipRespMsg r;
    r.setSipMsgStr(sip);
    EXPECT_EQ(r.callId(), "plainnumber");
}

TEST(Queue, RemoveHeadAndGetHead) {
    // On an empty queue both helpers return null and leave it empty. getHead only looks, so the
    // size stays 2 after it; removeHead takes entries out in the order they were added. The
    // comparisons are between pointers, so the very same records must come back.
    std::vector<SipCmdMsgRef> q;
    EXPECT_EQ(removeHead(q), nullptr);
    EXPECT_EQ(getHead(q), nullptr);
    EXPECT_TRUE(q.empty());
    auto a = std::make_shared<SipCmdMsg>(kSipCmdRegister, Dict{});
    auto b = std::make_shared<SipCmdMsg>(kSipCmdInvite, Dict{});
    q.push_back(a);
    q.push_back(b);
    EXPECT_EQ(getHead(q), a);
    EXPECT_EQ(q.size(), 2u);
    EXPECT_EQ(removeHead(q), a);
    EXPECT_EQ(removeHead(q), b);
    EXPECT_EQ(removeHead(q), nullptr);
}

TEST(SessionRecords, Defaults) {
    InviteSession s;
    // The re-INVITE period is the one number here that does not start at zero.
    EXPECT_EQ(s.reInvitePeriod(), 60);
    EXPECT_EQ(s.did(), 0);
    EXPECT_EQ(s.cid(), 0);
    EXPECT_EQ(s.connectionState(), 0);
    EXPECT_EQ(s.lastRefreshTimestamp(), 0);
    RegisterSession r;
    EXPECT_EQ(r.rid(), 0);
    EXPECT_TRUE(r.attr().empty());

    SipRespMsg m;
    EXPECT_EQ(m.error(), 0);
    EXPECT_EQ(m.cmdType(), 0);
    EXPECT_EQ(m.sipCode(), 0);
    EXPECT_EQ(m.cmdMsg(), nullptr);

    SipCmdMsg c(kSipCmdInfo, Dict{{"callid", "x@y"}});
    // Asserted, not just expected, because the next line dereferences the pointer.
    ASSERT_NE(c.param("callid"), nullptr);
    EXPECT_EQ(*c.param("callid"), "x@y");
    // With the dictionary taken away, paramDict returns null, and param must return null as well
    // instead of reading from a missing dictionary.
    c.setParamDict(std::nullopt);
    EXPECT_EQ(c.paramDict(), nullptr);
    EXPECT_EQ(c.param("callid"), nullptr);
}
