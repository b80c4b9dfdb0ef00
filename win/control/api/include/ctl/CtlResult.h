// The long results of the control's scripting methods. Methods that read a number answer the
// number instead of CTL_OK; any other negative value the SIP thread reports (a negated SIP status,
// say) reaches the caller unchanged. -6 and -13 are not used.
#pragma once

#include <cstdint>

enum CtlResultCode : int32_t {
    CTL_OK = 0,
    CTL_ERROR_FAILED = -1,          // the other thread answered a failure, a request was refused, a library call failed
    CTL_ERROR_NOT_INITIALISED = -2, // not initialised, the SIP thread not ready, or Init failed
    CTL_ERROR_REGISTERING = -3,     // Register: this control's registration is in process or established
    CTL_ERROR_NOT_REGISTERED = -4,  // a MESSAGE or INFO request without registration (outside B2B mode)
    CTL_ERROR_BUSY = -5,            // another scripting call holds the busy status, or the dialog stayed busy
    CTL_ERROR_NO_SERVER_DATA = -7,  // neither the account's service record nor the default configuration
    CTL_ERROR_TIMEOUT = -8,         // no reply within the wait
    CTL_ERROR_NO_CALL = -9,         // no connected call
    CTL_ERROR_ARGUMENT = -10,       // invalid arguments
    CTL_ERROR_MEMORY = -11,         // out of memory
    CTL_ERROR_B2B = -12,            // not allowed in B2B mode, or no valid registration or call to end
    CTL_ERROR_UNREGISTER_FAILED = -14, // the SIP thread's UNREGISTER failed
    CTL_ERROR_INVITE_FAILED = -15,     // the SIP thread's INVITE failed
    CTL_ERROR_BYE_FAILED = -16,        // the SIP thread's BYE failed
    CTL_ERROR_MESSAGE_FAILED = -17,    // the SIP thread's MESSAGE failed
    CTL_ERROR_INFO_FAILED = -18,       // the SIP thread's INFO failed
};

// UnRegister and Bye answer the B2B code too when there is no valid registration or call to end.
constexpr CtlResultCode CTL_ERROR_NOTHING_TO_END = CTL_ERROR_B2B;

// SetDebugMessage has results of its own.
enum CtlDebugLogResult : int32_t {
    CTL_DEBUG_LOG_ON = 0,
    CTL_DEBUG_LOG_BAD_ADDRESS = -1, // not four dotted numbers below 256, a bad port, or a host not listed
    CTL_DEBUG_LOG_OFF = -2,         // a level of 0 or less: logging stays off
    CTL_DEBUG_LOG_SOCKET = -4,      // the socket could not be created
};

// The OpCommand of OnExceptionNotify.
enum CtlExceptionCode : int32_t {
    CTL_EXCEPTION_CALL_LOST = -1,      // the call was lost or closed (OpStatus the status)
    CTL_EXCEPTION_CAMERA_BYE = -2,     // the camera ended the call
    CTL_EXCEPTION_NO_VIDEO = -3,       // no video in time, or a failed re-INVITE
    CTL_EXCEPTION_ENCRYPTED = -4,      // the stream is encrypted (OpStatus the encryption type)
    CTL_EXCEPTION_VIDEO_UNUSABLE = -5, // the video cannot be shown
};

// Short names for logs and test messages; "unknown" for anything else.
const char* ctlResultName(int32_t code);
const char* ctlDebugLogResultName(int32_t code);
const char* ctlExceptionName(int32_t code);
