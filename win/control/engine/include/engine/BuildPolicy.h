// The two builds of the camera control and its engine from one set of sources: the control
// module's, and the browser plug-in's earlier one, compiled into the plug-in library with
// VQ_CONTROL_PLUGIN_BUILD defined. Every difference between the two is one trait here; the code
// reads the traits of Build and is otherwise the same.
#pragma once

namespace buildpolicy {

struct ControlModuleBuild {
    static constexpr const char* kClientVersion = "2.3.0";
    // The lowest video payload type SetPayloadType takes (up to 98; others give 97).
    static constexpr int kLowestVideoPayloadType = 96;
    // SetBorder: 0 or 1 only (else -10), redrawn at once, without the idle status.
    static constexpr bool kBorderAnyNonZero = false;
    static constexpr bool kBorderRedrawsAtOnce = true;
    static constexpr bool kBorderTakesIdleStatus = false;
    static constexpr bool kTextColourTakesIdleStatus = false;
    // Without a border the control's area is filled white.
    static constexpr bool kPaintsWhiteWithoutBorder = true;
    // The buffering and RTP-mode methods answer -2 before Init.
    static constexpr bool kSessionTuningBeforeInit = false;
    // GetPluginPath: the library's folder without a trailing separator; empty when unknown.
    static constexpr bool kPluginPathEndsWithSeparator = false;
    static constexpr const char* kPluginPathUnknown = "";
    // The window-creation defaults: applied at every window creation, the B2B mode and the
    // session-state record's payload types among them.
    static constexpr bool kDefaultsOnceAtFirstInit = false;
    // SetRtpTimeout: not in this build (the receive threads' alarm interval stays 10 s).
    static constexpr bool kHasRtpTimeout = false;

    // The engine: the camera's answer's PTime is read; the MESSAGE operations 39 and 40 (media
    // storage listing and information) exist.
    static constexpr bool kAnswerReadsPTime = true;
    static constexpr bool kMediaStorageMessages = true;
    // The offer: an optional a=MFile line (video payload type 96 with it); no frame lines.
    static constexpr bool kOfferMediaFile = true;
    static constexpr bool kOfferFrameLines = false;
    // The receive threads measure their traffic once a second into the session-state record.
    static constexpr bool kMeasuresTraffic = true;
    // Codec detection: 00 00 00 01 and 00 00 01 followed by a NAL header are H.264, 00 00 01 00
    // and B0 to B6 MPEG-4; a call starts as H.264.
    static constexpr bool kCodecFromTwoStartCodes = false;
    static constexpr bool kCallStartsAsMpeg4 = false;
    // Key frames: also a sequence parameter set behind a three-byte start code.
    static constexpr bool kKeyFrameThreeForms = false;
    // Full screen: refused while pane 0 is not displayed, the pane keeps its child style, and
    // the decoder follows the screen's and then the pane's size.
    static constexpr bool kFullScreenKeepsDecoding = false;
    // The own module's file name read for the display's module reference: up to this many
    // characters with the terminator.
    static constexpr unsigned kModulePathLimit = 4096;
    // The control's resources: Chinese (PRC), with the type library.
    static constexpr unsigned short kResourceLanguage = 2052;
    static constexpr bool kHasTypeLibrary = true;
};

struct PluginBuild {
    static constexpr const char* kClientVersion = "2.2.0";
    static constexpr int kLowestVideoPayloadType = 97;
    // Any non-zero mode is on; shown at the next repaint; a busy status refuses it.
    static constexpr bool kBorderAnyNonZero = true;
    static constexpr bool kBorderRedrawsAtOnce = false;
    static constexpr bool kBorderTakesIdleStatus = true;
    static constexpr bool kTextColourTakesIdleStatus = true;
    static constexpr bool kPaintsWhiteWithoutBorder = false;
    static constexpr bool kSessionTuningBeforeInit = true;
    static constexpr bool kPluginPathEndsWithSeparator = true;
    static constexpr const char* kPluginPathUnknown = "/";
    // Applied once, as the first step of the first Init; neither the B2B mode nor the
    // session-state record's payload types are among them.
    static constexpr bool kDefaultsOnceAtFirstInit = true;
    static constexpr bool kHasRtpTimeout = true;

    static constexpr bool kAnswerReadsPTime = false;
    static constexpr bool kMediaStorageMessages = false;
    // Never an a=MFile line; the offer ends with a=framesize and a=framerate of the request.
    static constexpr bool kOfferMediaFile = false;
    static constexpr bool kOfferFrameLines = true;
    static constexpr bool kMeasuresTraffic = false;
    // Only 00 00 00 01 (H.264) and 00 00 01 00 (MPEG-4) are read; a call starts as MPEG-4.
    static constexpr bool kCodecFromTwoStartCodes = true;
    static constexpr bool kCallStartsAsMpeg4 = true;
    // 00 00 01 followed by a sequence parameter set is not a key frame here.
    static constexpr bool kKeyFrameThreeForms = true;
    // Entered also while pane 0 is not displayed; the pane becomes a pop-up without the child
    // style (given none back on leaving); decoding size and rendering stay as they were.
    static constexpr bool kFullScreenKeepsDecoding = true;
    static constexpr unsigned kModulePathLimit = 260;
    // English (US) resources and no type library: the page reaches the control through the
    // plug-in's script objects only.
    static constexpr unsigned short kResourceLanguage = 1033;
    static constexpr bool kHasTypeLibrary = false;
};

#if defined(VQ_CONTROL_PLUGIN_BUILD)
using Build = PluginBuild;
#else
using Build = ControlModuleBuild;
#endif

} // namespace buildpolicy
