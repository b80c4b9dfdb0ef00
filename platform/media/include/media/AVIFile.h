// AVIFile: the Video for Windows file calls that write an AVI file, over a RIFF writer of our
// own. One file holds the streams in the order they were created (00dc for video, 01wb for audio,
// ...), an idx1 index, and headers whose sizes and lengths are patched when the last reference
// to the file goes. The file never reaches 2 GiB: a write that would take it (index included)
// past the limit is refused, and the file still closes valid. After a failed write every further
// write is refused.
#pragma once

#include <w32/windows.h>
#include <w32/wintypes.h>

#define AVIFILE_API extern "C" __attribute__((visibility("default")))

#ifndef mmioFOURCC
#define mmioFOURCC(a, b, c, d)                                                                                         \
    ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))
#endif
#ifndef OF_WRITE
#define OF_READ 0x0000u
#define OF_WRITE 0x0001u
#define OF_READWRITE 0x0002u
#define OF_CREATE 0x1000u
#endif

#define streamtypeVIDEO mmioFOURCC('v', 'i', 'd', 's')
#define streamtypeAUDIO mmioFOURCC('a', 'u', 'd', 's')
#define AVIIF_KEYFRAME 0x00000010u

#define AVIERR_OK 0
#define MAKE_AVIERR(error) ((HRESULT)(0x80040000u | (0x4000u + (error))))
#define AVIERR_UNSUPPORTED MAKE_AVIERR(101)
#define AVIERR_BADFORMAT MAKE_AVIERR(102)
#define AVIERR_MEMORY MAKE_AVIERR(103)
#define AVIERR_BADFLAGS MAKE_AVIERR(105)
#define AVIERR_BADPARAM MAKE_AVIERR(106)
#define AVIERR_BADSIZE MAKE_AVIERR(107)
#define AVIERR_BADHANDLE MAKE_AVIERR(108)
#define AVIERR_FILEWRITE MAKE_AVIERR(110)
#define AVIERR_FILEOPEN MAKE_AVIERR(111)

typedef struct _AVISTREAMINFOA {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale;
    DWORD dwRate; // dwRate / dwScale = samples per second
    DWORD dwStart;
    DWORD dwLength; // in samples; counted by the writer
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize; // 0: one chunk per sample; else bytes per sample
    RECT rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    CHAR szName[64];
} AVISTREAMINFOA;

typedef struct AviFile* PAVIFILE;
typedef struct AviStream* PAVISTREAM;

AVIFILE_API void AVIFileInit(void);
AVIFILE_API void AVIFileExit(void);
// Creates (or empties) the file; mode must hold OF_WRITE and OF_CREATE; handler must be NULL.
AVIFILE_API HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR fileName, UINT mode, LPCLSID handler);
// A new stream; streams can be added until the first sample is written. The stream holds a
// reference to the file.
AVIFILE_API HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info);
// The stream's format (BITMAPINFOHEADER, WAVEFORMATEX, ...), at position 0; set, or set again,
// before the file's first sample.
AVIFILE_API HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG formatSize);
// This layer's own: the stream's handler code (AVISTREAMINFOA's fccHandler), replaced before the
// file's first sample. The stream headers go into the file with that sample, so until then the
// handler names nothing written yet and may be settled by what the first sample turns out to be,
// as the format may. AVIERR_UNSUPPORTED once a sample is written.
AVIFILE_API HRESULT W32AVIStreamSetHandler(PAVISTREAM stream, DWORD handler);
// Appends one chunk. For a stream with a sample size the chunk holds size / sample size samples,
// else samples samples; AVIIF_KEYFRAME in flags marks it in the index.
AVIFILE_API HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPVOID data, LONG size, DWORD flags,
                                   LONG* samplesWritten, LONG* bytesWritten);
// Drop a reference; the count left. The file is completed when its last reference goes.
AVIFILE_API ULONG AVIStreamRelease(PAVISTREAM stream);
AVIFILE_API ULONG AVIFileRelease(PAVIFILE file);

// This layer's own: the size no file may reach (default and upper bound 2 GiB less 1 byte);
// returns the previous limit. For tests of the limit without writing gigabytes.
AVIFILE_API DWORD W32AVISetFileSizeLimit(DWORD bytes);
// Likewise the number of streams a file opened from now on may take (default and upper bound 100;
// 0 restores it); returns the previous limit. For tests of a stream that cannot be created.
AVIFILE_API DWORD W32AVISetStreamLimit(DWORD streams);
AVIFILE_API const char* AVIFileErrorName(HRESULT code);
