// Records and types that headers of several layers above this one take in their calls (COM, GDI,
// the sound and AVI file layers): defined here once, so any mix of those headers can be included.
#pragma once

#include "w32/windows.h"

typedef LONG HRESULT;

typedef struct _GUID {
    DWORD Data1;
    WORD Data2, Data3;
    BYTE Data4[8];
} GUID, CLSID;
typedef const CLSID* LPCLSID;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

// The 18-byte record of a wave format, packed as in files.
#pragma pack(push, 1)
typedef struct tWAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec; // nSamplesPerSec * nBlockAlign
    WORD nBlockAlign;      // nChannels * wBitsPerSample / 8
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX, *LPWAVEFORMATEX;
#pragma pack(pop)
#define WAVE_FORMAT_ALAW 6
