// What crosses between the camera control and the engine's threads: the PostBox queue codes, the
// Win32 window messages posted to the control window, and the result words of the SIP replies.
#pragma once

#include <cstdint>

#include "w32/windows.h"

// Queue codes (PostBox). Requests of the control carry the block's sequence number in lParam and in
// the first extra word; every other message leaves the extra words and the data block empty.
// 10, 16, 18, 19 and 21 are free.
enum EngineQueueCode : uint32_t {
    REQ_REGISTER = 1,            // control -> SIP thread: registration block, seq
    REQ_INVITE = 2,              // control -> SIP thread: call block, seq
    REQ_BYE = 3,                 // control -> SIP thread: BYE block, seq
    REQ_INFO = 4,                // control -> SIP thread: INFO block, seq
    REQ_MESSAGE = 5,             // control -> SIP thread: MESSAGE block, seq
    REQ_SIP_EXIT = 6,            // control -> SIP thread: the thread ends
    REQ_SNAPSHOT = 7,            // control -> display thread: file request record
    REQ_RECORD_START = 8,        // control -> display thread: file request record
    REQ_RECORD_STOP = 9,         // control -> display thread
    RPL_REGISTER = 11,           // SIP thread -> control: result, 0 or seq
    RPL_INVITE = 12,             // likewise
    RPL_BYE = 13,                // likewise
    RPL_INFO = 14,               // likewise
    RPL_MESSAGE = 15,            // likewise
    REQ_REINVITE = 17,           // SIP thread -> itself: the call copy's block, its seq
    RPL_UNREGISTER = 20,         // SIP thread -> control: result, 0 or seq
    REQ_DISPLAY_EXIT = 22,       // control -> display thread
    REQ_VIDEO_EXIT = 23,         // SIP thread -> video receive thread
    REQ_AUDIO_EXIT = 24,         // SIP thread -> audio receive thread
    REQ_VIDEO_SESSION_ID = 25,   // SIP thread -> video receive thread: new session id
    REQ_AUDIO_SESSION_ID = 26,   // SIP thread -> audio receive thread: new session id
    REQ_VIDEO_START = 27,        // SIP thread -> video receive thread: media start record
    REQ_AUDIO_START = 28,        // SIP thread -> audio receive thread: media start record
    NTF_SIP_READY = 29,          // SIP thread -> control window of the start record: hidden window
    REQ_DISPLAY_TEXT = 30,       // control -> display thread: text request record (alignment modes)
    REQ_DISPLAY_TEXT_AT = 31,    // control -> display thread: text request record (position)
    REQ_DISPLAY_BACKGROUND = 32, // control -> display thread: background request record
    REQ_DETACH_REQUESTS = 33,    // control (UnInit) -> SIP thread: control window
    RPL_DETACH_REQUESTS = 34,    // SIP thread -> control
    REQ_MEDIA_SETTINGS = 35,     // control (Init) -> SIP thread: media settings record
    REQ_UNREGISTER = 36,         // control -> SIP thread: registration block, seq
    REQ_DETACH_CONTROL = 37,     // control (UnInit) -> SIP thread: control window
    RPL_DETACH_CONTROL = 38,     // SIP thread -> control: 0 removed / -1 none; lParam call records left
    RPL_MEDIA_SETTINGS = 39,     // SIP thread -> control: 0 stored / -1 no memory
    RPL_RECORD = 40,             // display thread -> control: 0 recording started
    RPL_SNAPSHOT = 41,           // display thread -> control: 0 picture written
};

// The SIP thread reads only codes up to this one, addressed to its hidden window.
constexpr uint32_t kSipQueueCodeMax = 512;

// Window messages posted (WM_CAM_TOGGLE_FULLSCREEN: sent) to the control window.
enum EngineWindowMessage : UINT {
    WM_CAM_TOGGLE_FULLSCREEN = 0x401, // wParam pane index
    WM_CAM_ZOOM_IN = 0x403,
    WM_CAM_ZOOM_OUT = 0x404,
    WM_CAM_ZOOM_RESET = 0x405,
    WM_CAM_EXCEPTION = 0x501, // wParam an exception event, lParam its detail
    WM_CAM_NOTIFY = 0x502,    // wParam a notification record the handler frees
    WM_CAM_ENCRYPTED = 0x503, // wParam 1: a re-INVITE answer announced a changed, encrypted stream
};

// wParam of WM_CAM_EXCEPTION.
enum CamExceptionEvent : int32_t {
    CAM_EXCEPTION_CALL_LOST = -1,      // lParam: -8 for an unanswered re-INVITE, else its result
    CAM_EXCEPTION_CAMERA_ENDED = -2,   // lParam 0
    CAM_EXCEPTION_NO_VIDEO = -3,       // lParam 0
    CAM_EXCEPTION_VIDEO_UNUSABLE = -5, // lParam 0
};

// Result word of RPL_REGISTER, RPL_INVITE, RPL_BYE, RPL_INFO, RPL_MESSAGE and RPL_UNREGISTER.
// A transaction that failed with a final status reports its negation (SipStatusResult).
enum SipResult : int32_t {
    SIP_RESULT_DONE = 1,             // registered, connected, ended, answered and understood, unregistered
    SIP_RESULT_NO_SDP = 0,           // RPL_INVITE: the 2xx carried no session description
    SIP_RESULT_FAILED = -1,          // failed without a status code
    SIP_RESULT_REGISTER_UNSENT = -4, // the REGISTER could not be built or sent
    SIP_RESULT_DIALOG_BUSY = -5,     // RPL_INFO: another request is open in the call dialog
    SIP_RESULT_NO_ANSWER = -8,       // no answer at all (time-out reported by the SIP library)
    SIP_RESULT_UNREGISTER_UNSENT = -14,
    SIP_RESULT_INVITE_FAILED = -15,  // prepare, build, send, receive threads, answer SDP or traversal
    SIP_RESULT_BYE_FAILED = -16,     // no call record, or the BYE could not be built or sent
    SIP_RESULT_MESSAGE_FAILED = -17, // build or send, or the answer body missing or unreadable
    SIP_RESULT_INFO_FAILED = -18,    // no body, build or send, or the answer body missing or unreadable
};

constexpr int32_t SipStatusResult(int32_t finalStatus) {
    return -finalStatus;
}

// RPL_DETACH_CONTROL and RPL_MEDIA_SETTINGS.
constexpr int32_t kEngineReplyOk = 0;
constexpr int32_t kEngineReplyNone = -1; // no call record of the control / no memory
