/*
 * Turns three separate families of integer codes into short English texts: the control's results,
 * the results of the debug log and the exception codes. Each family has its own switch and nothing
 * is shared, so a caller has to pick the function that belongs to the code's source. A code
 * outside the family gives "unknown" rather than null. The texts are string literals, so they stay
 * valid for the life of the process and must not be freed.
 */
#include "ctl/CtlResult.h"

const char* ctlResultName(int32_t code) {
    switch (code) {
    case CTL_OK:
        return "ok";
    case CTL_ERROR_FAILED:
        return "failed";
    case CTL_ERROR_NOT_INITIALISED:
        return "not initialised";
    case CTL_ERROR_REGISTERING:
        return "registration in progress";
    case CTL_ERROR_NOT_REGISTERED:
        return "not registered";
    case CTL_ERROR_BUSY:
        return "busy";
    case CTL_ERROR_NO_SERVER_DATA:
        return "no server data";
    case CTL_ERROR_TIMEOUT:
        return "time-out";
    case CTL_ERROR_NO_CALL:
        return "no connected call";
    case CTL_ERROR_ARGUMENT:
        return "bad arguments";
    case CTL_ERROR_MEMORY:
        return "out of memory";
    // One code stands for two situations, so the text names both and the caller has to tell them
    // apart by its own state.
    case CTL_ERROR_B2B:
        return "B2B mode, or nothing to end";
    case CTL_ERROR_UNREGISTER_FAILED:
        return "UNREGISTER failed";
    case CTL_ERROR_INVITE_FAILED:
        return "INVITE failed";
    case CTL_ERROR_BYE_FAILED:
        return "BYE failed";
    case CTL_ERROR_MESSAGE_FAILED:
        return "MESSAGE failed";
    case CTL_ERROR_INFO_FAILED:
        return "INFO failed";
    default:
        return "unknown";
    }
}

const char* ctlDebugLogResultName(int32_t code) {
    switch (code) {
    case CTL_DEBUG_LOG_ON:
        return "logging on";
    case CTL_DEBUG_LOG_BAD_ADDRESS:
        return "bad address";
    case CTL_DEBUG_LOG_OFF:
        return "logging off";
    case CTL_DEBUG_LOG_SOCKET:
        return "socket";
    default:
        return "unknown";
    }
}

const char* ctlExceptionName(int32_t code) {
    switch (code) {
    case CTL_EXCEPTION_CALL_LOST:
        return "call lost";
    case CTL_EXCEPTION_CAMERA_BYE:
        return "camera ended the call";
    case CTL_EXCEPTION_NO_VIDEO:
        return "no video";
    case CTL_EXCEPTION_ENCRYPTED:
        return "encrypted stream";
    case CTL_EXCEPTION_VIDEO_UNUSABLE:
        return "video unusable";
    default:
        return "unknown";
    }
}
