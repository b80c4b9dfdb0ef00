// The return codes of FwUpdate's exports. Each export family has its own table; the numbers
// overlap between tables, so a code is named together with the export that returned it.
#pragma once

#include <cstdint>

// QueryFirmwareUpdateFileInfo and QueryFirmwareUpdateFileInfoEx.
enum FwImageCode : int32_t {
    FW_IMAGE_OK = 0,
    FW_IMAGE_NO_PATH = -1,
    FW_IMAGE_CANNOT_OPEN = -2,    // the file cannot be opened or mapped
    FW_IMAGE_BAD_SIZE = -3,       // too short, empty, or not the header's size plus its data length
    FW_IMAGE_BAD_CHECK = -4,      // a check value does not match
    FW_IMAGE_BAD_NEW_HEADER = -5, // Ex: header format after "1.0.0", or the new-layout mark not 0
};

// DoFirmwareUpdate.
enum FwUpdateCode : int32_t {
    FW_UPDATE_OK = 0,
    FW_UPDATE_ARGUMENT = -1,    // no camera address or file path, or a host name with CR or LF
    FW_UPDATE_CANNOT_OPEN = -2, // the file cannot be opened or mapped
    FW_UPDATE_BAD_SIZE = -3,    // empty, size unreadable, or too large for a signed 32-bit body length
    FW_UPDATE_NO_CONNECTION = -4,
    FW_UPDATE_SEND_FAILED = -5,
    FW_UPDATE_NO_ANSWER = -6,
    FW_UPDATE_BAD_ANSWER = -7,   // the answer cannot be parsed
    FW_UPDATE_STATUS = -8,       // the camera answered another status than 200
    FW_UPDATE_NOT_FIRMWARE = -9, // the file fails the image check; nothing was sent
};

// CheckFirmwareUpdateStatus; -1 to -4 are DoHTTPRequest's, passed on.
enum FwStatusCode : int32_t {
    FW_STATUS_UPDATING = 1,
    FW_STATUS_DONE = 0,
    FW_STATUS_BAD_ANSWER = -5,
    FW_STATUS_NOT_OK = -6, // the status is not 200 or the body is empty
};

// DoHTTPRequest. The connection exports return 0 or -1.
enum HttpRequestCode : int32_t {
    HTTP_REQUEST_OK = 0,
    HTTP_REQUEST_ARGUMENT =
        -1, // no address or path, a text with CR or LF, no memory, no socket, or a connect that failed at once
    HTTP_REQUEST_CONNECT = -2, // the connection failed or did not complete within its time-out
    HTTP_REQUEST_SEND = -3,
    HTTP_REQUEST_NO_ANSWER = -4,
};

enum class FwExport { kImageCheck, kUpdate, kStatus, kRequest };

// A short name for test messages and logs; "unknown" for a code the export does not return.
inline const char* fwUpdateCodeName(FwExport which, int32_t code) {
    switch (which) {
    case FwExport::kImageCheck: {
        static const char* const names[] = {"ok", "no path", "cannot open", "bad size", "bad check", "bad new header"};
        return code <= 0 && code >= -5 ? names[-code] : "unknown";
    }
    case FwExport::kUpdate: {
        static const char* const names[] = {"ok",          "argument",  "cannot open", "bad size", "no connection",
                                            "send failed", "no answer", "bad answer",  "status",   "not firmware"};
        return code <= 0 && code >= -9 ? names[-code] : "unknown";
    }
    case FwExport::kStatus:
        if (code == 1) return "updating";
        if (code == -5) return "bad answer";
        if (code == -6) return "not ok";
        if (code == 0) return "done";
        return fwUpdateCodeName(FwExport::kRequest, code);
    case FwExport::kRequest: {
        static const char* const names[] = {"ok", "argument", "connect", "send", "no answer"};
        return code <= 0 && code >= -4 ? names[-code] : "unknown";
    }
    }
    return "unknown";
}
