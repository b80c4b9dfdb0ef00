// What the camera command bodies and reply readers share: a field of a request block named by its
// offset and kind, and the one line formatter that fills a debug line's placeholders from fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/EngineRecords.h"

enum CommandFieldKind : uint8_t {
    FIELD_NONE = 0,  // no field (ends a list)
    FIELD_INT = 1,   // int32_t
    FIELD_TEXT = 2,  // NUL-terminated text of the capacity given
    FIELD_FLAGS = 3, // int32_t read with base detection (replies only)
};

// A field of an area of a block (the operation parameters or the reply area), from the area's start.
struct CommandField {
    CommandFieldKind kind;
    size_t offset;
    size_t capacity; // texts: bytes, terminator included
};

inline int32_t FieldInt(const void* block, const CommandField& f) {
    int32_t v;
    __builtin_memcpy(&v, static_cast<const char*>(block) + f.offset, sizeof v);
    return v;
}
inline const char* FieldText(const void* block, const CommandField& f) {
    return static_cast<const char*>(block) + f.offset;
}

// A debug line: the first "%s" is the log prefix, each further "%s" or "%d" the next field's text
// or number (a text bounded by its capacity). Fields beyond count read as empty.
std::string FormatCommandLine(const char* format, const char* prefix, const void* block, const CommandField* fields,
                              size_t count);

// The log prefix of the SIP thread while it handles a request of the account ("SipProc-<account>:"),
// or its own ("SipProc-<thread id>:") for NULL. Both run on the SIP thread only.
std::string CommandLogPrefix(const char* account);

// The readers the operation tables carry: ParseCameraReply, then the answer's debug line.
int32_t ParseMessageForSip(RequestHead* block, const char* body, size_t length);
int32_t ParseInfoForSip(RequestHead* block, const char* body, size_t length);
