// The last-error codes of every handle of the device configuration libraries (DevSetup's
// families and DevProbe's tests). 2 is not used.
#pragma once

#include <cstdint>

enum ConfigErrorCode : int32_t {
    CONFIG_OK = 0,
    CONFIG_ERROR_REFUSED = 1,     // a valid reply whose result is not "0" (or a failed factory test)
    CONFIG_ERROR_ARGUMENT = 3,    // bad argument or value, no such item, a reply item without a valid reply
    CONFIG_ERROR_NO_REPLY = 4,    // no valid reply within the time-out
    CONFIG_ERROR_SOCKET = 5,      // the socket could not be opened, or no send succeeded
    CONFIG_ERROR_MEMORY = 6,      // out of memory
    CONFIG_ERROR_EXISTS = 7,      // an entry that is already there, with replace not asked
    CONFIG_ERROR_NOT_FOUND = 8,   // the entry or record asked for is not there
    CONFIG_ERROR_UNSUPPORTED = 9, // the operation is not one of the handle's type
};

// A short name for logs and test messages; "unknown" for anything else.
const char* configErrorName(int32_t code);
