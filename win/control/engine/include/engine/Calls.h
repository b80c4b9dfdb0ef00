// Calls: the INVITE with its SDP offer, the camera's answer, the periodic re-INVITE and the
// teardown, as the SIP thread's call handler (SipHandlers.h). The offer builder, the headers and
// the reading of the answer are plain functions (no network); the handler drives them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sip/eXosip.h"

#include "engine/EngineRecords.h"
#include "engine/EngineUtil.h" // FrameSizeToResolution
#include "engine/SipHandlers.h"

class MediaAddressServices;

// ---- Defaults --------------------------------------------------------------------------------
constexpr int32_t kMediaPortBase = 6200;   // the first candidate is kMediaPortBase + 2 r, r from 1 to 255
constexpr int32_t kMediaPortLimit = 30000; // a port at or above it is refused
constexpr size_t kOfferBodyMax = 1499;     // characters of an offer
constexpr size_t kCallUriMax = 575;        // characters of each URI of the INVITE
constexpr const char* kCallSubject = "Vistelo";
constexpr DWORD kThreadReadyWaitMs = 15000; // 1500 x 10 ms for each receive thread
constexpr DWORD kNatReadyWaitMs = 5000;     // 100 x 50 ms for the first traversal
constexpr DWORD kMediaThreadJoinMs = 3000;  // 30 x 100 ms for a receive thread to end
constexpr DWORD kReinviteBusyRetryMs = 500; // a re-INVITE due while the dialog is busy waits this long
constexpr int32_t kAckCopies = 3;           // the 2xx of a first INVITE is acknowledged three times

// ---- The SDP offer -------------------------------------------------------------------------------
// What the offer says; texts may be NULL (empty).
struct OfferSdp {
    uint32_t sessionId;        // o= session id and version: 0, or the camera's on a re-INVITE
    const char* originAddress; // the machine's local address
    const char* mediaAddress;  // session c= line
    const char* linkId;        // the INVITE's Call-ID
    int32_t b2b;               // Netmode "B2B" / "Normal"
    const char* localMode;     // "Auto", "True" or "False"
    int32_t natType;
    int32_t videoSecurityType; // 1 adds "a=Video-Security-Info:1&<text>"
    const char* videoSecurityText;
    const char* mediaFileName; // not empty: "a=MFile:" and video payload type 96
    int32_t audioPort;
    int32_t audioPayloadType;
    const char* audioAddress;
    const char* audioCodec;
    int32_t audioClockRate;
    int32_t videoPort;
    int32_t videoPayloadType;
    const char* videoAddress;
    const char* videoCodec;
    int32_t videoClockRate;
    // The plug-in's build ends the offer with the request's frame size and rate.
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t frameRate;
};

// The Localmode text of a call block: "Auto" in B2B mode, "True" when the camera was found on the
// local link, else "False".
const char* OfferLocalMode(const CallBlock& block);
// The offer of a call block (its offer addresses, ports, codecs, security) with the given origin
// address, Link-ID, session id and media file name. The texts point into block and the arguments.
OfferSdp OfferFromCall(const CallBlock& block, const char* originAddress, const char* linkId, uint32_t sessionId,
                       const char* mediaFileName);
// The offer's text into body; its length, or -1 when it is longer than kOfferBodyMax or does not
// fit capacity (nothing usable is left in body then).
int32_t WriteOfferSdp(const OfferSdp& offer, char* body, size_t capacity);
// The INVITE's own headers in their order (User-Authorization and Userext in B2B mode, Localmode,
// Nattype, Expires, OEMID, Content-Type) and the body. 0, or -1 when a header cannot be set.
int32_t AddOfferHeaders(osip_message_t* invite, const CallBlock& block);

// ---- The camera's answer ---------------------------------------------------------------------------
struct AnswerSdp {
    uint32_t sessionId;
    char sessionAddress[kIpTextSize];
    char version[kSipTextSize];
    int32_t videoPort;
    char videoAddress[kIpTextSize];
    int32_t videoPayloadType;
    char videoCodec[kSipTextSize];
    int32_t videoClockRate;
    int32_t frameSizeIndex;
    int32_t frameRate;
    int32_t fres;
    int32_t quality;
    int32_t bitRate;
    int32_t videoEnable;
    int32_t audioPort;
    char audioAddress[kIpTextSize];
    int32_t audioPayloadType;
    char audioCodec[kSipTextSize];
    int32_t audioClockRate;
    int32_t audioEnable;
    char videoSecurityInfo[kSipTextSize];
    int32_t pTime;
};

// Result codes of ParseAnswerSdp (-5 and -7 are not used).
enum AnswerSdpResult : int32_t {
    ANSWER_OK = 0,
    ANSWER_BAD_SESSION_ADDRESS = -1, // also: no SDP or no out record
    ANSWER_NO_CONNECTION = -2,
    ANSWER_NO_SESSION_ID = -3, // missing, not a number, or beyond 32 bits
    ANSWER_NO_VERSION = -4,
    ANSWER_BAD_VIDEO_PORT = -6,
    ANSWER_BAD_AUDIO_PORT = -8,
    ANSWER_NO_VIDEO_RTPMAP = -9,
    ANSWER_NO_AUDIO_RTPMAP = -10,
    ANSWER_NO_MEDIA = -11,
    ANSWER_BAD_VIDEO_ADDRESS = -12,
    ANSWER_BAD_AUDIO_ADDRESS = -13,
};

// Reads the answer libosip2 parsed. Every out is reset first (the defaults: frame-size index 0,
// frame rate 0, fres 2, quality 3, bit rate 128, video enable 1, audio enable 0, PTime 0).
// Addresses must be dotted quads other than 0.0.0.0 and 255.255.255.255; numbers are read whole
// and within their range; every text is cut to its field.
int32_t ParseAnswerSdp(const sdp_message_t* sdp, AnswerSdp* out);
// SDP text as libosip2 parses it (at most kSdpTextMax bytes, no NUL, every line ended by CRLF); NULL
// when it is not SDP. The caller frees it with sdp_message_free.
constexpr size_t kSdpTextMax = 65536;
sdp_message_t* ParseSdpText(const char* text, size_t length);
// The SDP body of a SIP message (any body that parses as SDP, as ParseSdpText); NULL when there is
// none.
sdp_message_t* MessageSdp(const osip_message_t* message);

// ---- Media ports ------------------------------------------------------------------------------------
// The local video and audio ports of a call: the video port from kMediaPortBase + 2 r (r from 1 to
// 255, from the CSPRNG) on, the first even candidate whose port and the port above can both be
// bound (probe: 0 bindable); the audio port likewise from the video port + 2. 0, or -1 when a port
// reaches kMediaPortLimit.
int32_t ChooseMediaPorts(int32_t* videoPort, int32_t* audioPort, int32_t (*probe)(int32_t port) = nullptr);

// ---- The handler and its settings -------------------------------------------------------------------
// How the receive threads are started: their procs (the SIP thread posts REQ_*_START, _SESSION_ID
// and _EXIT to their ids and reads their ready flags in the session-state record).
struct CallSettings {
    LPTHREAD_START_ROUTINE videoProc = nullptr; // NULL: RecvVideoProc and RecvAudioProc
    LPTHREAD_START_ROUTINE audioProc = nullptr;
    int32_t (*probePort)(int32_t port) = nullptr;    // NULL: ProbeUdpPort
    MediaAddressServices* addressServices = nullptr; // NULL: the system's
    DWORD threadReadyWaitMs = kThreadReadyWaitMs;
    DWORD natReadyWaitMs = kNatReadyWaitMs;
    DWORD threadJoinMs = kMediaThreadJoinMs;
};
// Read by the handler at each request; set before calls are made.
void SetCallSettings(const CallSettings& settings);

// The call handler of the SIP thread (install it with SetSipCallHandler before the thread starts).
SipCallHandler& EngineCallHandler();

// Stops the receive threads of a call: posts REQ_VIDEO_EXIT and REQ_AUDIO_EXIT, waits for each
// ready flag to fall (settings' join bound; a thread still running is left to end by itself and
// logged, never killed), clears the media fields of the session state, switches talk off and frees
// the audio lists (each taken out of its slot under the session-state mutex first).
void StopMediaThreads(CallRecord* call);
