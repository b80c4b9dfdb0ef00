// The camera control's raw-frame callbacks for a host's own C++ code. A host asks the control for
// ICtlRawCallbacks (QueryInterface) and installs typed functions that the receive threads call with
// each assembled video frame or received audio frame. Scripts cannot: the dispatch methods of the
// same names only clear.
#pragma once

#include <cstdint>

#include "com/Unknown.h"

// Frame data and length, codec (video: 1 H.264, 0 MPEG-4; audio: the payload type) and key-frame
// flag, width and height, a word kept 0, frame rate, the RTP timestamp, the host's argument. Called
// on a receive thread; it must return quickly and must not call into the control.
typedef void (*CtlRawFrameCallback)(const uint8_t* data, int32_t length, int32_t codec, int32_t keyFrame, int32_t width,
                                    int32_t height, int32_t reserved, int32_t frameRate, uint32_t rtpTimestamp,
                                    void* argument);

inline constexpr IID IID_ICtlRawCallbacks = {
    0xBCAAD0AB, 0x1689, 0x4299, {0xB4, 0x91, 0x9B, 0x04, 0x21, 0x29, 0x05, 0x7A}};

struct ICtlRawCallbacks : IUnknown {
    static constexpr const IID& kIid = IID_ICtlRawCallbacks;
    // A null callback clears it and its argument. 0; -2 when the control is not initialised; -5
    // while another scripting call holds the busy status. The control's UnInit clears both.
    virtual int32_t SetVideoCallback(CtlRawFrameCallback callback, void* argument) = 0;
    virtual int32_t SetAudioCallback(CtlRawFrameCallback callback, void* argument) = 0;
};
