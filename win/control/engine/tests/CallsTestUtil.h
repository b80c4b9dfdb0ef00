// What the calls tests share: address services that offer the local address, the control's records
// of one pane as it posts them with REQ_MEDIA_SETTINGS, the call and BYE blocks, and bounded waits
// for the control window's messages. Include it last: the media address header's socket names are
// macros.
#pragma once

#include "SipThreadTestUtil.h"

#include "enginerig/EngineRig.h"

#include "engine/Calls.h"
#include "engine/ReceiveThreads.h"
#include "engine/SipThreadParts.h"

#include "engine/MediaAddresses.h"
#include "testsupport/Wait.h"

namespace sipt {

// Neither the device table nor the link probe knows the camera, and there is no STUN server: the
// local address is offered.
class NoNatServices : public MediaAddressServices {
public:
    int32_t QueryDeviceTable(const CameraLinkKeys&, char*, int32_t) override { return -1; }
    int32_t ProbeLocalLink(const char*, const CameraLinkKeys&, int32_t, char*, int32_t) override { return -1; }
    int32_t QueryStun(const char*, int32_t, const char*, int32_t, int32_t, int32_t* natType, char*, int32_t,
                      int32_t* port) override {
        *natType = 0;
        *port = 0;
        return 0;
    }
};

// ---- The control's side -----------------------------------------------------------------------

struct ControlRecords {
    SessionStateRecord session{};
    CallCopyRecord copy{};
    NatKeepAliveRecord nat{};
    FifoList* frames = nullptr;
    FifoList* audio = nullptr;
    FifoList* audio2 = nullptr;
    MediaSettingsRecord settings{};
    explicit ControlRecords(HWND window) {
        session.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        // What the control sets for its pane before a call: no display (frames are freed), playback
        // on, the call's payload types.
        session.noDisplay = 1;
        session.audioPlaybackOn = 1;
        session.videoPlaybackOn = 1;
        session.videoPayloadType = 96;
        session.audioPayloadType = 8;
        settings.controlWindow = window;
        settings.sessionState = &session;
        settings.callCopy = &copy;
        settings.natKeepAlive = &nat;
        settings.videoFrameList = &frames;
        settings.audioList = &audio;
        settings.secondAudioList = &audio2;
    }
    ~ControlRecords() {
        TakeSlotList(&settings, ReceiveSlot::kFrameList);
        TakeSlotList(&settings, ReceiveSlot::kAudioPlayList);
        TakeSlotList(&settings, ReceiveSlot::kAudioRecordingList);
        CloseHandle(session.mutex);
    }
    ReceiveStats stats(ReceiveStream stream) {
        ReceiveStats st{};
        if (!QueryReceiveStats(&session, stream, &st)) return ReceiveStats{};
        return st;
    }
    template <typename T> T read(T SessionStateRecord::*field) {
        WaitForSingleObject(session.mutex, INFINITE);
        T v = session.*field;
        ReleaseMutex(session.mutex);
        return v;
    }
};

inline CallBlock callBlock(uint16_t serverPort) {
    CallBlock b{};
    b.head.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    b.head.sequence = 1;
    b.head.requestCode = REQ_INVITE;
    b.sessionExpirySec = 60;
    CopyText(b.cameraAccount, "camera");
    CopyText(b.cameraSerial, "VQCAM0001");
    loopbackServer(b.server, serverPort);
    CopyText(b.server.oemId, "OEM7");
    CopyText(b.videoCodecName, "H264");
    b.videoPayloadType = 96;
    b.videoClockRate = 90000;
    CopyText(b.audioCodecName, "PCMA");
    b.audioPayloadType = 8;
    b.audioClockRate = 8000;
    return b;
}

inline ByeBlock byeBlock(const CallBlock& call) {
    ByeBlock b{};
    b.head.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    b.head.sequence = 1;
    b.head.operation = REQ_BYE;
    WaitForSingleObject(call.head.mutex, INFINITE);
    b.callState = call.callState;
    b.dialogId = call.dialogId;
    b.callId = call.callId;
    ReleaseMutex(call.head.mutex);
    CopyText(b.cameraAccount, "camera");
    return b;
}

// The control's BYE of the call through the SIP thread: the reply's result word (see request()).
inline int32_t requestBye(const TestControl& control, HWND sip, const CallBlock& call) {
    ByeBlock b = byeBlock(call);
    const int32_t r = control.request(sip, REQ_BYE, &b.head, RPL_BYE);
    CloseHandle(b.head.mutex);
    return r;
}

// What a calls test holds: the control and its log, the call settings, the camera (its media and
// sipp), the SIP thread, the control's records and the call block.
struct CallParts {
    int32_t bye() { return requestBye(control, run->window, call); }
    // The engine's log tells what went wrong.
    void printLogIfFailed() {
        if (testing::Test::HasFailure())
            for (const auto& line : log.take())
                printf("engine log: %s\n", line.c_str());
    }

    TestControl control;
    LogReceiver log;
    CallSettings settings;
    std::unique_ptr<vq::peers::WinCameraStreamer> media;
    vq::peers::SippCamera camera;
    std::unique_ptr<SipThreadRun> run;
    std::unique_ptr<ControlRecords> records;
    CallBlock call{};
};

// The control's records posted to the SIP thread with REQ_MEDIA_SETTINGS; true when it replied.
inline bool postMediaSettings(const TestControl& control, HWND sip, ControlRecords& records) {
    LocalMessage m{};
    LocalPostMessage(sip, REQ_MEDIA_SETTINGS, reinterpret_cast<WPARAM>(&records.settings), 0, nullptr, 0, 0, 0);
    return control.await(RPL_MEDIA_SETTINGS, &m);
}

// A window message of the control window (WM_CAM_*) within boundMs.
inline bool awaitWindowMessage(HWND window, UINT message, MSG* out, DWORD boundMs = kReplyBoundMs) {
    const int64_t end = vq::test::nowMs() + boundMs;
    while (!PeekMessageA(out, window, message, message, PM_REMOVE)) {
        if (vq::test::nowMs() > end) return false;
        Sleep(2);
    }
    return true;
}

// The SIP thread's WM_CAM_EXCEPTION of event code within boundMs; the receive threads' own notices
// (-3 no video in time, -5 video not usable: the test frames are no real pictures) are passed over.
inline bool awaitException(HWND window, int32_t event, MSG* out, DWORD boundMs = kReplyBoundMs) {
    const int64_t end = vq::test::nowMs() + boundMs;
    for (;;) {
        const int64_t left = end - vq::test::nowMs();
        if (left < 0 || !awaitWindowMessage(window, WM_CAM_EXCEPTION, out, static_cast<DWORD>(left))) return false;
        const auto code = static_cast<int32_t>(out->wParam);
        if (code == event) return true;
        if (code != CAM_EXCEPTION_NO_VIDEO && code != CAM_EXCEPTION_VIDEO_UNUSABLE) return false;
    }
}

// Waits (bounded) for a condition of the stand-ins or records.
template <typename F> bool eventually(F condition, DWORD boundMs = kReplyBoundMs) {
    return vq::test::WaitUntil(vq::test::realClock(), std::chrono::milliseconds(boundMs), std::chrono::milliseconds(5),
                               condition);
}

} // namespace sipt
