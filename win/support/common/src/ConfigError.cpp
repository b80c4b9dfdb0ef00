/*
 * Turns a last-error code into a fixed string literal through one switch, so the result stays
 * valid for as long as the library is loaded and must not be freed.
 */
#include "config/ConfigError.h"

const char* configErrorName(int32_t code) {
    switch (code) {
    case CONFIG_OK:
        return "ok";
    case CONFIG_ERROR_REFUSED:
        return "refused";
    case CONFIG_ERROR_ARGUMENT:
        return "bad argument";
    case CONFIG_ERROR_NO_REPLY:
        return "no reply";
    case CONFIG_ERROR_SOCKET:
        return "socket";
    case CONFIG_ERROR_MEMORY:
        return "out of memory";
    case CONFIG_ERROR_EXISTS:
        return "already present";
    case CONFIG_ERROR_NOT_FOUND:
        return "not found";
    case CONFIG_ERROR_UNSUPPORTED:
        return "not supported";
    default:
        return "unknown";
    }
}
