// Load and unload of the library: Windows Sockets 2.2 for the whole time DevSetup is loaded,
// and TextCodec's Base64, which DevSetup exports under the same names.
#include "DevSetup/DevSetup.h"
#include "w32/winsock2.h"

namespace {

typedef int (*Base64DecodeProc)(void*, const char*, int);
typedef char* (*Base64EncodeProc)(const void*, int);
typedef int (*Base64ReleaseProc)(char*);

// TextCodec's own entries, bound by ordinal: a call by name would find these exports again.
struct TextCodecBase64 {
    HMODULE module = nullptr;
    Base64DecodeProc decode = nullptr;
    Base64EncodeProc encode = nullptr;
    Base64ReleaseProc release = nullptr;
} gTextCodec;

void bindTextCodec() {
    gTextCodec.module = LoadLibraryA("TextCodec");
    if (!gTextCodec.module) return;
    gTextCodec.decode = reinterpret_cast<Base64DecodeProc>(GetProcAddress(gTextCodec.module, MAKEINTRESOURCE(1)));
    gTextCodec.encode = reinterpret_cast<Base64EncodeProc>(GetProcAddress(gTextCodec.module, MAKEINTRESOURCE(2)));
    gTextCodec.release = reinterpret_cast<Base64ReleaseProc>(GetProcAddress(gTextCodec.module, MAKEINTRESOURCE(3)));
}

void unbindTextCodec() {
    if (gTextCodec.module) FreeLibrary(gTextCodec.module);
    gTextCodec = TextCodecBase64{};
}

BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        bindTextCodec();
    } else if (reason == DLL_PROCESS_DETACH) {
        unbindTextCodec();
        WSACleanup();
    }
    return TRUE;
}

} // namespace

W32_DLL_ENTRY(DllMain)

DEVSETUP_API char* Base64Encode(const void* data, int length) {
    return gTextCodec.encode ? gTextCodec.encode(data, length) : nullptr;
}

DEVSETUP_API int Base64Release(char* text) {
    return gTextCodec.release ? gTextCodec.release(text) : -1;
}

DEVSETUP_API int Base64Decode(void* dst, const char* text, int dstSize) {
    return gTextCodec.decode ? gTextCodec.decode(dst, text, dstSize) : 0;
}
