// TextCodec: UTF-16 <-> UTF-8 with its own coder, the ANSI code page <-> UTF-8, a check and a
// repair of UTF-8 text, the local character set's name, and Base64 (standard alphabet, padding,
// no line breaks). Exported by name and by ordinal (1 Base64Decode ... 10 UnicodeToUTF8).
#pragma once

#include "w32/windows.h"

#define TEXTCODEC_API extern "C" __attribute__((visibility("default")))

// Destinations of the two coders carry no size: the caller gives room for 3 bytes per unit
// (UnicodeToUTF8) or 1 unit per byte (UTF8ToUnicode), terminator included.
TEXTCODEC_API int UnicodeToUTF8(const WCHAR* src, char* dst, int count);
TEXTCODEC_API int UTF8ToUnicode(const char* src, WCHAR* dst, int count);

// Return the full length of the converted text; the copy is cut to dstSize - 1 and terminated.
TEXTCODEC_API int LocalCharSetToUTF8(const char* local, char* dst, int dstSize, int* usedDefault);
TEXTCODEC_API int UTF8ToLocalCharSet(const char* utf8, char* dst, int dstSize, int* usedDefault);

TEXTCODEC_API const char* IsUTF8CharSet(const char* text);
TEXTCODEC_API char* EnsureUTF8CharSet(char* text);
TEXTCODEC_API int QueryDefaultLocalCharSet(int codePage, char* dst, int dstSize);

TEXTCODEC_API char* Base64Encode(const void* data, int length);
TEXTCODEC_API int Base64Release(char* text);
TEXTCODEC_API int Base64Decode(void* dst, const char* text, int dstSize);
