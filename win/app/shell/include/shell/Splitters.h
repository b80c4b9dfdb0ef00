// Small readers of the camera's replies ("&"-joined key=value pairs, CRLF-separated lines) and of
// the values the control and the device lists hand over.
#pragma once

#include <cstdint>

// Clears piece, then copies the text before the first occurrence of the whole separator into it
// (at most pieceSize - 1 characters, terminated) and returns the text after the separator; null
// when the separator does not occur (the whole text is then the piece), for an empty or absent
// text, and with an empty or absent separator (the whole text is the piece).
const char* SplitFirstToken(const char* text, const char* separator, char* piece, int32_t pieceSize);

// Clears both buffers. With separators (a set of characters) given: leading separators are passed
// over, the key runs to the next separator and the value is everything after that one character;
// a text of separators only is the key whole. Without separators the whole text is the key. 0, or
// -1 when no working copy can be made. Each buffer gets at most its size - 1 characters.
int32_t SplitKeyValue(const char* text, const char* separators, char* key, int32_t keySize, char* value,
                      int32_t valueSize);

// A capability word "0x" + hexadecimal digits: the two digits after "0x" are passed over, and the
// bits 1, 2, 4 and 8 of the rest set flags[0..3] to 1 or 0. A text not starting with "0x" or "0X"
// leaves the flags and returns 0; an absent or empty text or absent flags give -1.
int32_t ParseFlagWord(const char* text, int32_t flags[4]);

// The control's answer for a field without value: exactly "<NULL>".
bool IsNullMarker(const char* text);

// The item of the video settings' bitrate list for a rate in kbit/s (0 is item 9, an unlisted rate 0).
int32_t BitrateToComboIndex(int32_t kbps);
