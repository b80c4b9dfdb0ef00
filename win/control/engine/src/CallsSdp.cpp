// The SDP of a call: the offer the INVITE carries with its headers, the reading of the camera's
// answer, and the choice of the local media ports. No state and no network.
#include <arpa/inet.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/BuildPolicy.h"
#include "engine/Calls.h"
#include "engine/SipThread.h"
#include "foundation/Random.h"

namespace {

// snprintf has no defined result for a null %s argument, so WriteOfferSdp passes the texts that
// may be null through here and writes them as empty.
const char* orEmpty(const char* s) {
    return s ? s : "";
}

// A whole unsigned number in base 10 (or, with anyBase, C's 0x / leading-0 forms) within max.
bool readUnsigned(const char* text, unsigned long long max, bool anyBase, unsigned long long* out) {
    // strtoull would skip a leading blank and accept a sign, turning "-1" into the largest
    // unsigned value, so these first characters are refused beforehand.
    if (!text || !*text || *text == '-' || *text == '+' || *text == ' ') return false;
    // strtoull reports an overflow through errno and does not clear it on success, so a value left
    // by an earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(text, &end, anyBase ? 0 : 10);
    // The test on *end refuses trailing text: "5004" passes, "5004x" does not.
    if (errno != 0 || end == text || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

// A whole signed decimal number within the 32-bit range.
bool readInt(const char* text, int32_t* out) {
    // Unlike readUnsigned, a minus sign is let through here; strtoll handles it.
    if (!text || !*text || *text == ' ') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(text, &end, 10);
    // long long is wider than the result, so the range is tested before the cast narrows the
    // value.
    if (errno != 0 || end == text || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// The leading decimal number of text (as far as its digits go), within 32 bits; false when there is none.
bool readLeadingInt(const char* text, int32_t* out) {
    // Room for 15 digits and the NUL, more than a 32-bit number needs; readInt does the range
    // check afterwards.
    char digits[16];
    size_t n = 0;
    while (text && text[n] >= '0' && text[n] <= '9' && n < sizeof digits - 1) {
        digits[n] = text[n];
        ++n;
    }
    digits[n] = '\0';
    // The n == 0 test comes first and also covers a null text, which must not be indexed. For
    // "8000/1" the loop stops at the slash and the result is 8000.
    if (n == 0 || (text[n] >= '0' && text[n] <= '9')) return false; // none, or too long
    return readInt(digits, out);
}

// A media address: a dotted quad and nothing after it, neither the any nor the broadcast address.
bool usableAddress(const char* text) {
    if (!text || !*text || strlen(text) >= kIpTextSize) return false;
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) return false;
    // s_addr is in network byte order, so both constants are converted before the comparison.
    return a.s_addr != htonl(INADDR_ANY) && a.s_addr != htonl(INADDR_BROADCAST);
}

// Port 0, which SDP uses for a declined media, counts as unusable, so readMedia returns its bad
// port code for it.
bool readPort(const char* text, int32_t* port) {
    unsigned long long v = 0;
    if (!readUnsigned(text, 65535, false, &v) || v == 0) return false;
    *port = static_cast<int32_t>(v);
    return true;
}

// The comparison is case-sensitive. Callers that accept two spellings pass both, so "rtpmap" and
// "RTPMAP" match but "Rtpmap" does not.
bool named(const char* field, const char* a, const char* b = nullptr) {
    return field && (strcmp(field, a) == 0 || (b && strcmp(field, b) == 0));
}

// Only the width decides the index. For "96 704-576" the text is cut at the last dash to "96 704",
// the number after the last blank is 704 and the result is 1. A value without a blank, such as
// "640-480", is read from its start. An unreadable or unlisted width gives 2.
int32_t frameSizeIndexOf(const char* value) {
    char text[64];
    // The dash is overwritten below, so the work is done on a copy and the attribute in the parsed
    // SDP stays whole.
    CopyText(text, value);
    if (char* dash = strrchr(text, '-')) *dash = '\0';
    const char* blank = strrchr(text, ' ');
    int32_t width = 0;
    if (!readInt(blank ? blank + 1 : text, &width)) return 2;
    switch (width) {
    case 160:
    case 176:
        return 3;
    case 640:
    case 704:
        return 1;
    case 1280:
    case 1408:
        return 0;
    default:
        return 2;
    }
}

// Only the listed rates pass unchanged, 0 among them; a number between them is not rounded, so 300
// gives 128, just as unreadable text does.
int32_t bitRateOf(const char* value) {
    int32_t v = 0;
    if (!readInt(value, &v)) return 128;
    for (int32_t allowed : {0, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048})
        if (v == allowed) return v;
    return 128;
}

// Both limits are inclusive. The whole && chain is the condition of the ?:, so unreadable text and
// a number out of range both give otherwise.
int32_t inRange(const char* value, int32_t low, int32_t high, int32_t otherwise) {
    int32_t v = 0;
    return readInt(value, &v) && v >= low && v <= high ? v : otherwise;
}

// One rtpmap line taken apart. The codec text keeps its clock rate, which is also held as a number
// in clockRate.
struct Rtpmap {
    int32_t payloadType = -1;
    char codec[kSipTextSize] = {};
    int32_t clockRate = 0;
};

// "<pt> <codec text>": the codec text is all after the first blank, the clock rate the number
// after its last "/".
bool readRtpmap(const char* value, Rtpmap* map) {
    // For "97 H264/90000" the payload type is 97, the codec text "H264/90000" and the clock rate
    // 90000.
    const char* blank = value ? strchr(value, ' ') : nullptr;
    if (!blank) return false;
    char pt[16];
    const size_t n = static_cast<size_t>(blank - value);
    // A value that starts with a blank has no payload type, and one of 16 or more characters would
    // not fit pt with its NUL.
    if (n == 0 || n >= sizeof pt) return false;
    memcpy(pt, value, n);
    pt[n] = '\0';
    if (!readInt(pt, &map->payloadType)) return false;
    CopyText(map->codec, blank + 1);
    const char* slash = strrchr(blank + 1, '/');
    map->clockRate = 0;
    // The result is ignored on purpose of the rule that a missing or unreadable clock rate leaves
    // 0 and does not reject the map.
    if (slash) readLeadingInt(slash + 1, &map->clockRate);
    return true;
}

// The payload type alone decides for video; the codec name is not looked at.
bool usableVideoMap(const Rtpmap& m) {
    return m.payloadType >= 96 && m.payloadType <= 98;
}
// Payload type 8 is the static RTP number for PCMA and needs no name check. With another number
// the codec text must begin with "pcma" or "PCMA".
bool usableAudioMap(const Rtpmap& m) {
    return m.payloadType == 8 || strncmp(m.codec, "pcma", 4) == 0 || strncmp(m.codec, "PCMA", 4) == 0;
}

// These are the values a caller sees when the answer has no matching line. The fres, quality and
// bitrate defaults equal the fallbacks readVideoAttributes uses for unreadable values, so the two
// places must change together. Video starts enabled, while audio stays at 0 until an enable line
// says otherwise. The memset requires AnswerSdp to remain plain data.
void resetAnswer(AnswerSdp* out) {
    memset(out, 0, sizeof *out);
    out->fres = 2;
    out->quality = 3;
    out->bitRate = 128;
    out->videoEnable = 1;
    out->videoPayloadType = -1;
    out->audioPayloadType = -1;
}

// The first media of a kind: its position, or -1.
int firstMedia(sdp_message_t* sdp, const char* kind) {
    for (int pos = 0; !sdp_message_endof_media(sdp, pos); ++pos) {
        const char* m = sdp_message_m_media_get(sdp, pos);
        if (m && osip_strcasecmp(m, kind) == 0) return pos;
        if (pos > 64) break; // a bound on what an answer may hold
    }
    return -1;
}

// Port, connection address and rtpmap of the media at pos, the address defaulting to the session's.
int32_t readMedia(sdp_message_t* sdp, int pos, const char* sessionAddress, bool video, int32_t* port, char* address,
                  size_t addressSize, Rtpmap* chosen, int32_t* enable) {
    // The port is checked before the address and the address before the rtpmap, so with several
    // errors the first in that order sets the code. Results already written stay in place on a
    // later failure.
    if (!readPort(sdp_message_m_port_get(sdp, pos), port)) return video ? ANSWER_BAD_VIDEO_PORT : ANSWER_BAD_AUDIO_PORT;
    const char* c = sdp_message_c_addr_get(sdp, pos, 0);
    if (c && *c) {
        if (!usableAddress(c)) return video ? ANSWER_BAD_VIDEO_ADDRESS : ANSWER_BAD_AUDIO_ADDRESS;
        CopyText(address, addressSize, c);
    } else {
        CopyText(address, addressSize, sessionAddress);
    }
    bool found = false;
    // The loop goes on after a usable rtpmap is found because the enable line may come later. The
    // getter returns null past the last attribute, which normally ends the loop before the bound.
    for (int i = 0; i < 256; ++i) {
        sdp_attribute_t* a = sdp_message_attribute_get(sdp, pos, i);
        if (!a) break;
        const char* value = a->a_att_value;
        if (!value || !*value) continue; // attributes without a value are passed over
        const char* field = a->a_att_field;
        if (named(field, "rtpmap", "RTPMAP")) {
            Rtpmap m;
            // The first usable rtpmap wins. Those before it with an unsuitable payload type or
            // codec are skipped, not treated as errors.
            if (!found && readRtpmap(value, &m) && (video ? usableVideoMap(m) : usableAudioMap(m))) {
                *chosen = m;
                found = true;
            }
        } else if (named(field, "enable")) {
            *enable = video ? inRange(value, 0, 1, 1) : inRange(value, 0, 1, 0);
        }
    }
    if (!found) return video ? ANSWER_NO_VIDEO_RTPMAP : ANSWER_NO_AUDIO_RTPMAP;
    return ANSWER_OK;
}

// Runs only after readMedia has accepted the video media. When an attribute is repeated, the last
// one with a value counts.
void readVideoAttributes(sdp_message_t* sdp, int pos, AnswerSdp* out) {
    for (int i = 0; i < 256; ++i) {
        sdp_attribute_t* a = sdp_message_attribute_get(sdp, pos, i);
        if (!a) break;
        const char* value = a->a_att_value;
        const char* field = a->a_att_field;
        if (!value || !*value) continue;
        if (named(field, "framesize", "FRAMESIZE")) {
            out->frameSizeIndex = frameSizeIndexOf(value);
        } else if (named(field, "framerate", "FRAMERATE")) {
            int32_t v = 0;
            // An unreadable frame rate becomes 0, the same value that remains when the line is
            // absent.
            out->frameRate = readInt(value, &v) ? v : 0;
        } else if (named(field, "fres")) {
            out->fres = inRange(value, 0, 3, 2);
        } else if (named(field, "quality")) {
            out->quality = inRange(value, 1, 5, 3);
        } else if (named(field, "bitrate")) {
            out->bitRate = bitRateOf(value);
        }
    }
}

} // namespace

// Both the SDP body and the Localmode header take their text from here, so the two agree. The
// results are string literals and may be kept as pointers.
const char* OfferLocalMode(const CallBlock& block) {
    if (block.b2b.flag) return "Auto";
    return block.localLinkResult == 0 ? "True" : "False";
}

// The offer holds pointers to the texts, not copies, so the block and the passed strings must
// outlive it and stay unchanged until WriteOfferSdp has run.
OfferSdp OfferFromCall(const CallBlock& block, const char* originAddress, const char* linkId, uint32_t sessionId,
                       const char* mediaFileName) {
    OfferSdp o{};
    o.sessionId = sessionId;
    o.originAddress = originAddress;
    o.mediaAddress = block.mediaAddress;
    o.linkId = linkId;
    o.b2b = block.b2b.flag;
    o.localMode = OfferLocalMode(block);
    o.natType = block.natType;
    o.videoSecurityType = block.videoSecurityType;
    o.videoSecurityText = block.videoSecurityText;
    o.mediaFileName = mediaFileName;
    o.audioPort = block.audioPort;
    o.audioPayloadType = block.audioPayloadType;
    o.audioAddress = block.audioAddress;
    o.audioCodec = block.audioCodecName;
    o.audioClockRate = block.audioClockRate;
    o.videoPort = block.videoPort;
    o.videoPayloadType = block.videoPayloadType;
    o.videoAddress = block.videoAddress;
    o.videoCodec = block.videoCodecName;
    o.videoClockRate = block.videoClockRate;
    FrameSizeToResolution(block.frameSizeIndex, &o.frameWidth, &o.frameHeight);
    o.frameRate = block.frameRate;
    return o;
}

// Returns the body length without the NUL, or -1 with an empty body.
int32_t WriteOfferSdp(const OfferSdp& o, char* body, size_t capacity) {
    if (!body || capacity == 0) return -1;
    body[0] = '\0';
    // The fixed part of the line takes 26 characters, so the extra 40 hold it and the NUL beside
    // the text.
    char security[kSecurityTextSize + 40] = "";
    if (o.videoSecurityType == 1)
        snprintf(security, sizeof security, "a=Video-Security-Info:%d&%s\r\n", 1, orEmpty(o.videoSecurityText));
    char mfile[kMediaFileNameSize + 16] = "";
    int32_t videoPt = o.videoPayloadType;
    if (buildpolicy::Build::kOfferMediaFile && o.mediaFileName && *o.mediaFileName) {
        snprintf(mfile, sizeof mfile, "a=MFile:%s\r\n", o.mediaFileName);
        // An offered media file fixes the payload type at 96 in both the m=video line and its
        // rtpmap; codec name and clock rate still come from the offer.
        videoPt = 96;
    }
    char nat[16];
    snprintf(nat, sizeof nat, "%d", o.natType);
    char frame[64] = "";
    if (buildpolicy::Build::kOfferFrameLines)
        snprintf(frame, sizeof frame, "a=framesize:%d-%d\r\na=framerate:%d\r\n", o.frameWidth, o.frameHeight,
                 o.frameRate);
    // Position gives an SDP attribute its scope: security and mfile stand before the first m= line
    // and apply to the session, while frame follows the video rtpmap and applies to the video. The
    // session id is written twice, as the id and as the version of the o= line.
    const int n =
        snprintf(body, capacity,
                 "v=0\r\no=rq_sip %u %u IN IP4 %s\r\ns=conversation\r\nc=IN IP4 %s\r\nt=0 0\r\n"
                 "a=Link-ID:%s\r\na=Netmode:%s\r\na=Localmode:%s\r\na=Nattype:%s\r\n%s%s"
                 "m=audio %d RTP/AVP %d\r\nc=IN IP4 %s\r\na=rtpmap:%d %s/%d\r\n"
                 "m=video %d RTP/AVP %d\r\nc=IN IP4 %s\r\na=rtpmap:%d %s/%d\r\n%s",
                 o.sessionId, o.sessionId, orEmpty(o.originAddress), orEmpty(o.mediaAddress), orEmpty(o.linkId),
                 o.b2b ? "B2B" : "Normal", orEmpty(o.localMode), nat, security, mfile, o.audioPort, o.audioPayloadType,
                 orEmpty(o.audioAddress), o.audioPayloadType, orEmpty(o.audioCodec), o.audioClockRate, o.videoPort,
                 videoPt, orEmpty(o.videoAddress), videoPt, orEmpty(o.videoCodec), o.videoClockRate, frame);
    // snprintf returns the length it needed, so n >= capacity means the text was cut. A cut offer
    // is emptied, never returned in part.
    if (n < 0 || static_cast<size_t>(n) >= capacity || static_cast<size_t>(n) > kOfferBodyMax) {
        body[0] = '\0';
        return -1;
    }
    return n;
}

// The library appends headers and does not replace them, so a second call on the same message
// would duplicate them. After a failure the message may already carry some of them.
int32_t AddOfferHeaders(osip_message_t* m, const CallBlock& block) {
    if (!m) return -1;
    // The results are combined with |=, so one failure makes the whole call return -1 although the
    // remaining headers are still tried.
    int r = 0;
    if (block.b2b.flag) {
        r |= osip_message_set_header(m, "User-Authorization", block.b2bAuthorization);
        r |= osip_message_set_header(m, "Userext", "Reserved");
    }
    char number[16];
    r |= osip_message_set_header(m, "Localmode", OfferLocalMode(block));
    // libosip2 copies the header value, so the same buffer can be used again for Expires.
    snprintf(number, sizeof number, "%d", block.natType);
    r |= osip_message_set_header(m, "Nattype", number);
    snprintf(number, sizeof number, "%d", block.sessionExpirySec);
    r |= osip_message_set_header(m, "Expires", number);
    r |= osip_message_set_header(m, "OEMID", block.server.oemId[0] ? block.server.oemId : "0");
    r |= osip_message_set_content_type(m, "application/sdp");
    return r == 0 ? 0 : -1;
}

// The first failing check sets the result, in the order connection, session id, version, video,
// audio. On failure out keeps the defaults plus whatever was read up to that point, so its fields
// count only with ANSWER_OK.
int32_t ParseAnswerSdp(const sdp_message_t* answer, AnswerSdp* out) {
    if (!out) return ANSWER_BAD_SESSION_ADDRESS;
    // Done before the null check on answer, so a non-null out holds the defaults on every return.
    resetAnswer(out);
    if (!answer) return ANSWER_BAD_SESSION_ADDRESS;
    auto* sdp = const_cast<sdp_message_t*>(answer); // libosip2's getters take no const
    // Position -1 selects the session level in libosip2. The session's own c= line is required
    // even when each media has one.
    const char* c = sdp_message_c_addr_get(sdp, -1, 0);
    if (!c) return ANSWER_NO_CONNECTION;
    if (!usableAddress(c)) return ANSWER_BAD_SESSION_ADDRESS;
    CopyText(out->sessionAddress, c);
    unsigned long long id = 0;
    // With anyBase the id may be hexadecimal or octal: "0x1F" is read as 31 and "010" as 8. Ids
    // above 32 bits are refused.
    if (!readUnsigned(sdp_message_o_sess_id_get(sdp), UINT32_MAX, true, &id)) return ANSWER_NO_SESSION_ID;
    out->sessionId = static_cast<uint32_t>(id);
    const char* version = sdp_message_o_sess_version_get(sdp);
    if (!version || !*version) return ANSWER_NO_VERSION;
    CopyText(out->version, version);
    for (int i = 0; i < 256; ++i) {
        sdp_attribute_t* a = sdp_message_attribute_get(sdp, -1, i);
        if (!a) break;
        if (!a->a_att_value || !*a->a_att_value) continue;
        if (named(a->a_att_field, "Video-Security-Info")) {
            CopyText(out->videoSecurityInfo, a->a_att_value);
        } else if (buildpolicy::Build::kAnswerReadsPTime && named(a->a_att_field, "PTime")) {
            int32_t v = 0;
            out->pTime = readInt(a->a_att_value, &v) && v > 0 ? v : 0;
        }
    }
    const int video = firstMedia(sdp, "video");
    const int audio = firstMedia(sdp, "audio");
    // One of the two media is enough; the fields of the absent one keep their defaults.
    if (video < 0 && audio < 0) return ANSWER_NO_MEDIA;
    if (video >= 0) {
        Rtpmap map;
        const int32_t r = readMedia(sdp, video, out->sessionAddress, true, &out->videoPort, out->videoAddress,
                                    sizeof out->videoAddress, &map, &out->videoEnable);
        // A media that is present must be usable: a bad video fails the whole answer, even with
        // good audio after it.
        if (r != ANSWER_OK) return r;
        out->videoPayloadType = map.payloadType;
        CopyText(out->videoCodec, map.codec);
        out->videoClockRate = map.clockRate;
        readVideoAttributes(sdp, video, out);
    }
    if (audio >= 0) {
        Rtpmap map;
        const int32_t r = readMedia(sdp, audio, out->sessionAddress, false, &out->audioPort, out->audioAddress,
                                    sizeof out->audioAddress, &map, &out->audioEnable);
        if (r != ANSWER_OK) return r;
        out->audioPayloadType = map.payloadType;
        CopyText(out->audioCodec, map.codec);
        out->audioClockRate = map.clockRate;
    }
    return ANSWER_OK;
}

// The caller owns the result and releases it with sdp_message_free; null means the text was
// refused or did not parse.
sdp_message_t* ParseSdpText(const char* text, size_t length) {
    // The parser gets a C string, so a NUL inside the text would hide everything behind it.
    if (!text || length == 0 || length > kSdpTextMax || memchr(text, '\0', length)) return nullptr;
    // libosip2 reads past the end of its text when a line ends in a bare LF or CR, or the text ends
    // inside a line: every line end (CRLF, LF or CR) reaches it as CRLF, the last one included.
    std::string lines;
    lines.reserve(length + 64);
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines += "\r\n";
            // The LF of a CRLF pair is skipped so that the pair counts as one line end:
            // "a\r\nb\nc" becomes "a\r\nb\r\nc\r\n".
            if (c == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
        } else {
            lines += c;
        }
    }
    // The size test comes first because size() - 2 would wrap around for a text of one character.
    if (lines.size() < 2 || lines.compare(lines.size() - 2, 2, "\r\n") != 0) lines += "\r\n";
    sdp_message_t* sdp = nullptr;
    if (sdp_message_init(&sdp) != 0) return nullptr;
    if (sdp_message_parse(sdp, lines.c_str()) != 0) {
        sdp_message_free(sdp);
        return nullptr;
    }
    return sdp;
}

// Only the first body of the message is read. The result is a separate object that the caller must
// free.
sdp_message_t* MessageSdp(const osip_message_t* message) {
    if (!message) return nullptr;
    osip_body_t* body = nullptr;
    if (osip_message_get_body(const_cast<osip_message_t*>(message), 0, &body) < 0 || !body || !body->body ||
        body->length == 0)
        return nullptr;
    return ParseSdpText(body->body, body->length);
}

// probe returns 0 for a port that can be bound. Each media gets an even port with the one above
// it, the usual RTP and RTCP pair. Both outputs are 0 unless both pairs were found.
int32_t ChooseMediaPorts(int32_t* videoPort, int32_t* audioPort, int32_t (*probe)(int32_t port)) {
    if (!probe) probe = ProbeUdpPort;
    if (videoPort) *videoPort = 0;
    if (audioPort) *audioPort = 0;
    // The draw gives 1 to 255, so the search starts 2 to 510 above the base. A draw of 0 is
    // repeated, and after 64 zeros 1 is used, so the loop cannot run forever.
    uint32_t r = 0;
    for (int i = 0; i < 64 && r == 0; ++i)
        r = vq::random32() & 0xFF;
    if (r == 0) r = 1;
    // The first even candidate from start on whose port and the port above both bind.
    auto search = [probe](int32_t start) {
        int32_t port = start;
        // The loop also ends when it runs out of ports, so the callers compare the result with
        // kMediaPortLimit.
        while (port < kMediaPortLimit && (probe(port) != 0 || probe(port + 1) != 0))
            port += 2;
        return port;
    };
    const int32_t video = search(kMediaPortBase + 2 * static_cast<int32_t>(r));
    if (video >= kMediaPortLimit) return -1;
    // Starts two above the video port so that the audio pair cannot overlap the video pair.
    const int32_t audio = search(video + 2);
    if (audio >= kMediaPortLimit) return -1;
    if (videoPort) *videoPort = video;
    if (audioPort) *audioPort = audio;
    return 0;
}
