// The records whose addresses travel between the control and the engine's threads, field for field
// in the order the engine and the control rely on. Texts are NUL-terminated ANSI byte strings of the
// capacity given (terminator included); every copy into one is bounded to capacity - 1 (CopyText).
// Pointers and handles are pointer-sized; ticks are GetTickCount milliseconds where 0 means "not set".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "w32/windows.h"

struct FifoList;
struct VDecoder; // a VDecode decoder (VDEC_HANDLE)
class CDirectSoundPlayer;
class CDirectSoundCapture;

// ---- Capacities ---------------------------------------------------------------------------------
constexpr size_t kSipTextSize = 256;     // accounts, passwords, OEM ids, server names, domains, Call-IDs
constexpr size_t kIpTextSize = 32;       // dotted addresses of the blocks and the NAT and session records
constexpr size_t kSettingsTextSize = 64; // addresses and names of the media settings record
constexpr size_t kStartTextSize = 256;   // texts of the SIP thread start record
constexpr size_t kStartOemIdSize = 128;  // its OEM id
constexpr size_t kSecurityTextSize = 64; // Video-Security-Info texts
constexpr size_t kLinkIdSize = 128;      // the call's Link-ID (the INVITE's Call-ID)
constexpr size_t kPendingTextSize = 128; // SIP identifiers of a pending request
constexpr size_t kViaBranchMax = 63;     // characters of the Via branch a pending request keeps
constexpr size_t kCseqMethodSize = 64;
constexpr size_t kMediaAddressSize = 256; // camera addresses of the media start record
constexpr size_t kFileNameSize = 4096;    // display thread file and image names
constexpr size_t kDisplayTextSize = 256;
constexpr size_t kMediaFileNameSize = 128;
constexpr size_t kDesKeyBytes = 8;
constexpr size_t kNotifyFieldSize = 64;  // most notification fields
constexpr size_t kNotifyWideSize = 128;  // notification UTC and Message
constexpr size_t kNotifyShortSize = 32;  // notification Zone, Line and Online
constexpr size_t kConfigTextSize = 1500; // remote configuration texts
constexpr size_t kRecordingLinesSize = 2048;
constexpr size_t kRecordingDirSize = 1024;
constexpr size_t kOpTextSize = 64; // short texts of the operation parameters and replies

// Copies src into a text field of the given capacity: cut to capacity - 1, always terminated.
inline void CopyText(char* dst, size_t capacity, const char* src) {
    if (!dst || capacity == 0) return;
    size_t n = src ? strnlen(src, capacity - 1) : 0;
    memcpy(dst, src ? src : "", n);
    dst[n] = '\0';
}
template <size_t N> inline void CopyText(char (&dst)[N], const char* src) {
    CopyText(dst, N, src);
}

// ---- SIP thread start record ------------------------------------------------------------------
// Made on the heap by the first Init and handed to SipProc as its argument; the SIP thread owns it:
// it copies what it needs and frees it (TakeSipThreadStartRecord) before it signals readiness, so an
// Init that stops waiting leaves nothing of its own behind.
struct SipThreadStartRecord {
    HWND controlWindow; // receives NTF_SIP_READY; first reply queue
    char stunServerAddress[kStartTextSize];
    int32_t stunServerPort;
    int32_t b2bMode; // initial back-to-back mode
    int32_t localQueryTimeoutMs;
    int32_t sipServerPort; // remote port of the re-INVITE log lines
    char sipDomain[kStartTextSize];
    char sipServerAddress[kStartTextSize]; // copied into every media start record
    char oemId[kStartOemIdSize];           // initial OEMID header text
};

// A zeroed heap record, or NULL when memory runs out.
SipThreadStartRecord* NewSipThreadStartRecord();
// By the SIP thread: copies the record into *copy and frees it. False for a NULL record.
bool TakeSipThreadStartRecord(SipThreadStartRecord* heapRecord, SipThreadStartRecord* copy);

// ---- Request blocks -------------------------------------------------------------------------------
// Owned by the control, one per kind; the control fills it under its mutex, posts its address and
// waits for the reply. Every block begins with this head.
struct RequestHead {
    HANDLE mutex;          // taken while the block is filled or handled; no mutex: used unlocked
    void* control;         // the owning control object
    HWND replyQueue;       // the control window: every reply of this request goes there
    int32_t sequence;      // raised by 1 when a request of the block has ended
    int32_t replyValid;    // 1 once the request was sent or reply data were written
    uint32_t postingTick;  // ms, set when posted
    int32_t operation;     // registration: notification selection; BYE: 3; INFO/MESSAGE: operation number
    int32_t forcedNat;     // registration and call: forcedNatType replaces the STUN result
    int32_t forcedNatType; // 1-4
    int32_t requestCode;   // registration: REQ_REGISTER or REQ_UNREGISTER; call: REQ_INVITE (REQ_REINVITE in the copy)
};

// The server and account texts that registration, call and MESSAGE blocks carry, in this order.
struct SipServerFields {
    char oemId[kSipTextSize];
    char sipServerName[kSipTextSize];
    char sipDomain[kSipTextSize];
    char sipServerAddress[kIpTextSize];
    int32_t sipServerPort;
    char stunServerAddress[kIpTextSize];
    int32_t stunServerPort;
    char clientAccount[kSipTextSize];
    char clientPassword[kSipTextSize];
};

// Back-to-back mode of a request and its relay credentials.
struct B2BFields {
    int32_t flag;
    char user[kSipTextSize];
    char password[kSipTextSize];
};

// Notification selection bits (registration operation word, session-state record).
constexpr int32_t kNotifyAlarms = 0x1; // alarms and status changes
constexpr int32_t kNotifyAdverts = 0x2;

struct RegistrationBlock {
    RequestHead head;
    int32_t status; // the control's: 1 registered or in progress, 0 failed, -8 timed out
    int32_t expirySec;
    char sipAccount[kSipTextSize];
    char serviceAccount[kSipTextSize]; // account of the device service record
    SipServerFields server;
    int32_t removeImmediately; // un-REGISTER
    // Registration state kept in the registration table; written by the SIP thread.
    int32_t registrationId;
    char registerCallId[kSipTextSize];
};

enum CallState : int32_t { CALL_IDLE = 0, CALL_INVITING = 1, CALL_CONNECTED = 2 };

struct CallBlock {
    RequestHead head;
    int32_t resultWord;       // the control's
    int32_t callState;        // CallState
    int32_t sessionExpirySec; // at least 60; also the re-INVITE period
    char cameraAccount[kSipTextSize];
    char cameraSerial[kSipTextSize];
    SipServerFields server;
    int32_t localQueryTimeoutMs;
    B2BFields b2b;
    char b2bAuthorization[kSipTextSize]; // written: "Basic " and Base64 of user and password
    int32_t videoSecurityType;           // 1 adds the Video-Security-Info line to the offer
    char videoSecurityText[kSecurityTextSize];
    uint32_t offerSessionId; // 0 from the control
    int32_t localVideoPort;  // written
    char videoCodecName[kSipTextSize];
    int32_t videoPayloadType;
    int32_t videoClockRate;
    int32_t frameSizeIndex;
    int32_t frameRate;
    int32_t localAudioPort; // written
    char audioCodecName[kSipTextSize];
    int32_t audioPayloadType;
    int32_t audioClockRate;
    // Written by the SIP thread from here on.
    int32_t dialogId;
    int32_t callId;
    char callIdText[kSipTextSize];
    int32_t localLinkResult; // 0 when the camera was found on the local link
    int32_t natType;         // 1-4
    int32_t cameraNatType;   // the answer's "Nattype" header
    char mediaAddress[kIpTextSize];
    char videoAddress[kIpTextSize];
    int32_t videoPort;
    char audioAddress[kIpTextSize];
    int32_t audioPort;
    // Answer values.
    int32_t forwardMode;
    int32_t videoEncrypted;
    int32_t fres;
    int32_t quality;
    int32_t bitRate;
    int32_t videoEnable;
    int32_t audioEnable;
};

// One per control: two words the SIP thread does not use, then a copy of the call block taken when
// the INVITE was sent. The copy keeps the running call's state; its operation word holds the tick of
// the last reported re-INVITE time-out, and its sequence number rises with each re-INVITE.
struct CallCopyRecord {
    int32_t reserved[2];
    CallBlock call;       // head.postingTick: tick of the last INVITE or re-INVITE; head.operation: tick of
                          // the last reported re-INVITE time-out
    int32_t reinviteOpen; // 1 from sending a re-INVITE until its answer, its failure or the time-out
};

struct ByeBlock {
    RequestHead head;
    int32_t callState;
    char cameraAccount[kSipTextSize];
    char oemId[kSipTextSize];
    int32_t dialogId;
    int32_t callId;
    B2BFields b2b;
};

// ---- Operation parameters and reply areas of the INFO and MESSAGE blocks -----------------------
// One area per block, viewed by each operation in its own way.
struct OpValueStep {
    int32_t value; // -1 selects the step form
    int32_t step;
};
struct OpAlertTimes {
    int32_t enabled;
    char startTime[kOpTextSize];
    char stopTime[kOpTextSize];
};
struct OpMotionAlert {
    int32_t enabled;
    char startTime[kOpTextSize];
    char stopTime[kOpTextSize];
    int32_t interval;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t sensitivity;
};
struct OpFirmwareQuery {
    char manufacturer[kSipTextSize];
    char model[kOpTextSize];
    char latestVersion[kOpTextSize];
};
struct OpFirmwareUpdate {
    int32_t transport;
    char server[kSipTextSize];
    char user[kSipTextSize];
    char password[kSipTextSize];
    char manufacturer[kSipTextSize];
    char model[kOpTextSize];
    char version[kOpTextSize];
    char fileName[kSipTextSize];
};
struct OpDigitalLine {
    int32_t line;
    int32_t value;
    char startTime[kOpTextSize];
    char stopTime[kOpTextSize];
    int32_t interval;
};
struct OpConfigText {
    char text[kConfigTextSize];
    int32_t length;
};
struct OpRecordingList {
    char directory[kRecordingDirSize];
    int32_t firstNumber; // FNR
    int32_t filterAlgorithm;
    char filterContent[kSipTextSize];
    int32_t sort;
};
struct OpPan {
    char action[kOpTextSize];
    int32_t value;
    int32_t speed; // INFO 24 only
};
struct OpLinkStatus {
    char cameraAccount[kOpTextSize];
    char messageId[kPendingTextSize];
    char oemId[kOpTextSize];
    int32_t utcTime;
    int32_t status;
    char charSet[kOpTextSize];
    char type[kOpTextSize];
    char message[kPendingTextSize];
};

union MessageParams {
    int32_t value;
    OpValueStep valueStep; // also type/delay (32) and value/flags (38)
    OpAlertTimes totalAlert;
    OpMotionAlert motionAlert;
    OpFirmwareQuery firmwareQuery;
    OpFirmwareUpdate firmwareUpdate;
    OpDigitalLine digitalLine;
    OpConfigText config;
    OpRecordingList recordingList;
    char storageDummy[kSipTextSize];
};

union InfoParams {
    int32_t value;
    OpValueStep valueStep;
    OpPan pan;
    char visualEffect[kOpTextSize];
    OpLinkStatus linkStatus;
};

struct ReplyFirmware {
    int32_t value;
    char manufacturer[kSipTextSize];
    char model[kOpTextSize];
    char currentVersion[kOpTextSize];
};
struct ReplyRecordingList {
    int32_t code;
    int32_t flags;
    int32_t encoding;
    char itemLines[kRecordingLinesSize];
};
struct ReplyStorage {
    int32_t unit;
    int32_t usedSpace;
    int32_t availableSpace;
};

union MessageReply {
    int32_t value;
    int32_t values[2]; // reboot time: value, time; RTP links: video1, video2
    OpMotionAlert motionAlert;
    ReplyFirmware firmware;
    OpDigitalLine digitalLine;
    char text[kConfigTextSize];
    ReplyRecordingList recordingList;
    ReplyStorage storage;
};

union InfoReply {
    int32_t value;
    char text[kOpTextSize];
};

struct InfoBlock {
    RequestHead head;
    char oemId[kSipTextSize];
    int32_t dialogId; // of the call
    B2BFields b2b;
    InfoParams params;
    InfoReply reply;
};

struct MessageBlock {
    RequestHead head;
    char cameraAccount[kSipTextSize];
    SipServerFields server;
    B2BFields b2b;
    MessageParams params;
    MessageReply reply;
};

// ---- Session-state record -----------------------------------------------------------------------
// One per pane of a control, shared by the control, the SIP thread, the receive threads, the display
// thread, talk and the sound player; every field is read and written with its mutex held. The SIP
// side first, then what only the media side uses.
typedef void (*RawFrameCallback)(const uint8_t* data, int32_t length, int32_t codec, int32_t keyFrame, int32_t width,
                                 int32_t height, int32_t reserved, int32_t frameRate, uint32_t rtpTimestamp,
                                 void* argument);

struct MediaTraffic {
    int32_t instantRate; // bytes per second
    int64_t totalTimeMs;
    int64_t totalBytes;
    int32_t averageRate; // bytes per second
};

struct SessionStateRecord {
    HANDLE mutex;
    int32_t dialogBusy;     // an INFO or re-INVITE awaits its answer
    int32_t reinvitePosted; // the call timer posted REQ_REINVITE
    char cameraSerial[kSipTextSize];
    char cameraAccount[kSipTextSize];
    int32_t b2bMode;
    uint32_t sessionId; // from the answer; the default of the accepted session id
    int32_t frameSizeIndex;
    int32_t frameRate;
    HANDLE videoThread;
    DWORD videoThreadId;
    uint16_t localVideoPort;
    int32_t videoReady;
    HANDLE audioThread;
    DWORD audioThreadId;
    uint16_t localAudioPort;
    int32_t audioReady;
    int32_t audioStarted;
    int32_t decoderReady; // 1 while the display thread may decode this pane
    int32_t lossPercent;
    int32_t forwardMode; // 1 relayed ("Forward-Flags: True"), 2 direct, 0 unknown
    int32_t statistics[2];
    int32_t callActive;
    uint16_t previousVideoPort;
    char previousVideoAddress[kIpTextSize];
    uint16_t videoPort;
    char videoAddress[kIpTextSize];
    uint16_t previousAudioPort;
    char previousAudioAddress[kIpTextSize];
    uint16_t audioPort;
    char audioAddress[kIpTextSize];
    char linkId[kLinkIdSize];
    int32_t keyReady; // 1 when not encrypted or once the control set the key
    int32_t videoEncrypted;
    char securityTexts[3][kSecurityTextSize]; // accepted digest, announced nonce, announced digest
    uint8_t desKey[kDesKeyBytes];
    uint8_t desIv[kDesKeyBytes];
    HANDLE audioSession;          // the audio thread's RTP session (talk sends on its socket)
    int32_t notifySelection;      // kNotifyAlarms, kNotifyAdverts
    uint16_t remoteAudioPortCopy; // first port of the prediction range
    uint16_t remoteVideoPortCopy;
    char mediaFileName[kMediaFileNameSize]; // not empty: the offer carries "a=MFile:" and payload type 96
    int32_t pTime;
    // Media side.
    int32_t noDisplay; // initialised without a video window: frames are freed, not queued
    char backgroundImagePath[kFileNameSize];
    uint8_t videoCodec; // 1 H.264, 0 MPEG-4, as last detected
    int32_t natType;    // 2 asks the traversal sender for port prediction
    int32_t decoderWidth;
    int32_t decoderHeight;
    char overlayText[kDisplayTextSize];
    int32_t rotationMode;
    int32_t rotationAngle;
    int32_t assembleMode; // 0, 1 or 2
    int32_t noVideoTimeoutMs;
    int32_t audioPlaybackOn;
    int32_t videoPlaybackOn;
    RawFrameCallback audioCallback;
    void* audioCallbackArgument;
    RawFrameCallback videoCallback;
    void* videoCallbackArgument;
    int32_t audioBufferingOn;
    int32_t audioBufferingMs; // 500-1500 when on, 0 off
    int32_t videoBufferingOn;
    int32_t videoBufferingMs;
    uint32_t audioLastTimestamp;
    uint32_t audioLastPresentationTick;
    uint32_t videoLastTimestamp;
    uint32_t videoLastPresentationTick;
    int32_t errorCorrectionOn;
    int32_t predictionCount; // 1-256, or 0
    int32_t audioPayloadType;
    int32_t videoPayloadType;
    uint32_t currentSessionId; // what the threads accept
    int32_t traversalCounter;  // counts traversal sends up to 9
    int32_t audioProbeCountdown;
    int32_t videoProbeCountdown;
    MediaTraffic audioTraffic;
    MediaTraffic videoTraffic;
};

// ---- NAT keep-alive, media settings and call records --------------------------------------------
struct NatKeepAliveRecord {
    uint32_t lastTick; // ms
    int32_t active;    // a call prepared through STUN with NAT type 1 to 3; cleared at BYE
    int32_t localVideoPort;
    char mappedVideoAddress[kIpTextSize];
    int32_t mappedVideoPort;
    int32_t localAudioPort;
    char mappedAudioAddress[kIpTextSize];
    int32_t mappedAudioPort;
};

// Filled by the control at Init and posted with REQ_MEDIA_SETTINGS; the SIP thread copies every
// field into a call record of the same layout, found again by its first field.
struct MediaSettingsRecord {
    HWND controlWindow; // the key; target of WM_CAM_EXCEPTION and WM_CAM_NOTIFY
    int32_t sipServerPort;
    char sipServerAddress[kSettingsTextSize];
    char sipDomain[kSettingsTextSize];
    char sipServerName[kSettingsTextSize];
    int32_t stunServerPort;
    char stunServerAddress[kSettingsTextSize];
    char clientAccount[kSipTextSize];
    char clientPassword[kSipTextSize];
    SessionStateRecord* sessionState;
    // The three player references (copied, not used by the SIP thread). Per-pane arrays, indexed
    // by pane: the pane's decoder (made and replaced by the video thread, used by the display
    // thread) and the pane's mutex (guards the pane's frame list as a unit, its decoder and its
    // decoder-ready flag); the third is the player's own.
    VDecoder** paneDecoders;
    HANDLE* paneMutexes;
    void* playerReserved;
    FifoList** videoFrameList; // a list is made here when the slot is empty at call set-up
    FifoList** audioList;
    FifoList** secondAudioList;
    NatKeepAliveRecord* natKeepAlive;
    CallCopyRecord* callCopy;
    CDirectSoundPlayer* soundPlayer;
    CDirectSoundCapture* talkCapture;
};
using CallRecord = MediaSettingsRecord;

// FifoList match function: the call record of a control (key: its control window, as a record).
int CallRecordMatches(void* record, void* key);

// ---- Pending requests ---------------------------------------------------------------------------
struct PendingRequestRecord {
    RequestHead* requestBlock; // NULL once detached (REQ_DETACH_REQUESTS)
    HWND replyQueue;
    uint32_t tick; // posting tick of the block; the record expires 60000 ms after it
    int32_t sequence;
    char viaBranch[kPendingTextSize]; // at most kViaBranchMax characters kept
    char fromTag[kPendingTextSize];
    char toTag[kPendingTextSize]; // empty outside a dialog
    char callId[kPendingTextSize];
    int32_t cseqNumber; // raised when the SIP library repeats the request with credentials
    char cseqMethod[kCseqMethodSize];
    int32_t requestCode;
};

constexpr uint32_t kPendingExpiryMs = 60000;

// FifoList match function: an answer's record (key: a record with its CSeq number and Call-ID).
int PendingRequestMatches(void* record, void* key);

// ---- Media start record -------------------------------------------------------------------------
// Kept by the SIP thread for its whole life (two of them); the receive threads keep the address.
struct MediaStartRecord {
    uint16_t version; // 1 when posted with REQ_VIDEO_START / REQ_AUDIO_START: the traversal version
    uint32_t reserved;
    uint32_t sessionId; // of the camera's answer (o= line)
    char sipServerAddress[kMediaAddressSize];
    char cameraVideoAddress[kMediaAddressSize];
    char cameraAudioAddress[kMediaAddressSize];
    uint16_t cameraVideoPort;
    uint16_t cameraAudioPort;
    uint16_t localVideoPort;
    uint16_t localAudioPort;
    int32_t videoPayloadType;
    int32_t audioPayloadType;
    int32_t* natReady; // set to 1 by the video thread after its first traversal packet, when not NULL
    CallRecord* callRecord;
};

// ---- Display thread requests (heap records the display thread frees) ----------------------------
struct FileRequestRecord {
    int32_t paneIndex; // 0
    char fileName[kFileNameSize];
    int32_t reserved[2]; // -1
};
struct TextRequestRecord {
    int32_t paneIndex;
    int32_t horizontal; // mode (REQ_DISPLAY_TEXT) or position (REQ_DISPLAY_TEXT_AT)
    int32_t vertical;
    char text[kDisplayTextSize];
};
struct BackgroundRequestRecord {
    int32_t paneIndex;
    char imageFileName[kFileNameSize];
};

// ---- Camera notification (heap; the WM_CAM_NOTIFY handler frees it) ------------------------------
struct NotificationRecord {
    char kind[kNotifyFieldSize];
    char msgId[kNotifyFieldSize];
    char reason[kNotifyFieldSize];
    char sn[kNotifyFieldSize];
    char name[kNotifyFieldSize];
    char account[kNotifyFieldSize];
    char oemId[kNotifyFieldSize];
    char utc[kNotifyWideSize];
    char zone[kNotifyShortSize];
    char line[kNotifyShortSize];
    char online[kNotifyShortSize];
    char charSet[kNotifyFieldSize];
    char type[kNotifyFieldSize];
    char message[kNotifyWideSize];
    char netmode[kNotifyFieldSize];
};
static_assert(sizeof(NotificationRecord) == 992, "notification fields are texts only, unpadded");
static_assert(offsetof(CallCopyRecord, call) == 2 * sizeof(int32_t), "two words before the call copy");
static_assert(offsetof(RegistrationBlock, head) == 0 && offsetof(CallBlock, head) == 0 &&
                  offsetof(ByeBlock, head) == 0 && offsetof(InfoBlock, head) == 0 && offsetof(MessageBlock, head) == 0,
              "a block's address is its head's");
