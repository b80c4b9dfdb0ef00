// Each stream's own rules: video packets to the frame assembly and the no-video watch; audio
// joining, presentation ticks, the raw audio callback and the audio lists; the receive hooks.
#include <cstring>

#include "ReceiveInternal.h"
#include "engine/EngineMessages.h"
#include "rtpwire/RtpWire.h"

namespace receive_detail {

// Describes the packet to the frame assembly, which decides whether it counts as accepted. Payload
// bytes are not copied, so the view is good only while the packet exists.
void MediaReceiver::HandleVideo(RTPPACKET packet, uint32_t ssrc, int32_t payloadType, const uint8_t* payload,
                                int32_t payloadLength) {
    VideoPacketView view;
    view.sessionId = ssrc;
    view.payloadType = uint8_t(payloadType);
    view.sequence = uint16_t(GetRTPRecvSequenceNumber(packet));
    view.timestamp = GetRTPTimestamp(packet);
    view.marker = CheckRTPHasMark(packet) == 1;
    // The bytes are the taken packet's, ours until it is deleted; decryption works on them in place.
    view.payload = const_cast<uint8_t*>(payload);
    view.payloadLength = size_t(payloadLength);
    view.packetLength = size_t(GetRTPPacketLength(packet));
    const uint32_t now = seams_.clock.NonZeroNow();
    // Only an accepted packet leads to the traversal check; for a refused one the timer is not
    // even asked.
    if (assembly_->AcceptPacket(view, now) && traversal_.Due(now)) SendTraversal(now);
}

// Reads what the assembly has seen so far and lets the watch decide. The watch returns each notice
// at most once, so this can be called on every pass without flooding the control window.
void MediaReceiver::WatchVideo(uint32_t nowTick, bool decodable) {
    const bool seen = assembly_->PacketSeen();
    const bool keyFrame = assembly_->KeyFrameSeen();
    const int32_t notice = watch_.Check(nowTick, seen, keyFrame, decodable);
    if (notice == 0) return;
    HWND window = call_->controlWindow;
    if (notice == CAM_EXCEPTION_NO_VIDEO)
        ++stats_.noVideoNotices;
    else
        ++stats_.unusableNotices;
    // Going through intptr_t keeps the sign, should the notice be a negative number.
    PostMessageA(window, WM_CAM_EXCEPTION, WPARAM(intptr_t(notice)), 0);
}

// Feeds one packet to the joiner and delivers a frame once the marker packet completes it. The
// frame carries the timestamp of that last packet.
void MediaReceiver::HandleAudio(RTPPACKET packet, const uint8_t* payload, int32_t payloadLength) {
    const uint32_t now = seams_.clock.NonZeroNow();
    if (!decodable_) {
        ++stats_.noKeyDropped; // the audio payload is never decrypted
    } else {
        uint8_t* frame = nullptr;
        int32_t frameLength = 0;
        const AudioJoiner::Result r =
            joiner_.Add(payload, size_t(payloadLength), CheckRTPHasMark(packet) == 1, &frame, &frameLength);
        stats_.fragmentsDropped = joiner_.FragmentsDropped();
        if (r == AudioJoiner::kJoined) {
            ++stats_.framesJoined;
            // Ownership of the frame passes on here, and RouteAudioFrame finally queues or frees
            // it.
            DeliverAudioFrame(frame, frameLength, GetRTPTimestamp(packet), now);
        }
    }
    // Runs for dropped packets as well, so traversal goes on while the audio cannot be decoded.
    if (traversal_.Due(now)) SendTraversal(now);
}

// Works in two locked steps: the clock and callback under the record's mutex, then the lists under
// theirs. The first mutex is released before the others are taken, so it is not held while the
// frame is copied and queued.
void MediaReceiver::DeliverAudioFrame(uint8_t* frame, int32_t length, uint32_t rtpTimestamp, uint32_t nowTick) {
    bool discard;
    uint32_t presentation;
    {
        // The callback runs under this (recursive) mutex, so it may read the record itself.
        StateLock hold(state_->mutex);
        // With buffering off the delay passed is 0, whatever audioBufferingMs holds.
        presentation = clock_.Next(rtpTimestamp, nowTick, state_->audioBufferingOn ? state_->audioBufferingMs : 0);
        state_->audioLastTimestamp = clock_.LastTimestamp();
        state_->audioLastPresentationTick = clock_.LastPresentation();
        if (state_->audioCallback) {
            // The callback sees the frame before it is routed, even when it will be discarded for
            // playback. The pointer is good only during the call, since the frame may be freed
            // straight afterwards.
            state_->audioCallback(frame, length, 0, 1, 0, 0, 0, 0, rtpTimestamp, state_->audioCallbackArgument);
            ++stats_.callbacks;
        }
        // Kept in a local because the decision is used after the mutex is released.
        discard = state_->noDisplay || !state_->audioPlaybackOn;
    }
    // Recording mutex, then play mutex (the same one twice when both are the record's).
    StateLock recordingHold(ReceiveSlotMutex(call_, ReceiveSlot::kAudioRecordingList));
    StateLock playHold(ReceiveSlotMutex(call_, ReceiveSlot::kAudioPlayList));
    // The list pointers are read only with both mutexes held. A missing play list arrives as null,
    // which RouteAudioFrame treats as a discard.
    FifoList** playSlot = ReceiveSlotOf(call_, ReceiveSlot::kAudioPlayList);
    FifoList** recordingSlot = ReceiveSlotOf(call_, ReceiveSlot::kAudioRecordingList);
    RouteAudioFrame(frame, length, nowTick, presentation, playSlot ? *playSlot : nullptr,
                    recordingSlot ? *recordingSlot : nullptr, discard, &routes_);
    stats_.queued = routes_.queued;
    stats_.playListFull = routes_.playListFull;
    stats_.discarded = routes_.discarded;
    stats_.recordingCopies = routes_.recordingCopies;
}

} // namespace receive_detail

namespace {

using receive_detail::StateLock;

// The camera's port-prediction probe, read only through the shared wire reader.
int32_t ReceiveHook(RTPPACKET packet, void* argument, ReceiveStream stream) {
    // Gives -1 for a null argument or a packet that is not RTP, and 0 in all other cases, whether
    // or not a probe was recognised.
    auto* state = static_cast<SessionStateRecord*>(argument);
    if (!packet || !state || IsRTPPacket(packet) != 1) return -1;
    const uint8_t* data = QueryPacketDataContent(packet);
    const int32_t length = QueryPacketDataLength(packet);
    // Cheap tests first: every media packet passes here.
    if (!data || length < int32_t(vq::sdk::rtp::kTraversalPacketSize) || (data[0] & 0xC0) != 0x40) return 0;
    const bool video = stream == ReceiveStream::kVideo;
    int32_t configured;
    uint32_t sessionId;
    char linkId[kLinkIdSize];
    {
        // The values are copied out so that the probe check itself runs without the mutex.
        StateLock hold(state->mutex);
        configured = video ? state->videoPayloadType : state->audioPayloadType;
        // The current session id wins; sessionId serves only while the current one is zero.
        sessionId = state->currentSessionId ? state->currentSessionId : state->sessionId;
        CopyText(linkId, state->linkId);
    }
    if (!vq::sdk::rtp::isPortPredictionProbe(data, size_t(length), configured, sessionId, linkId)) return 0;
    RTPADDRESS source = QueryPacketSourceAddr(packet);
    char address[kIpTextSize];
    FormatIpv4(GetRTPIP(source), address, sizeof address);
    bool moved;
    {
        // The countdown restarts for every recognised probe, even when the address is the known
        // one. Countdown and address change under one lock, so other holders of the mutex see both
        // or neither.
        StateLock hold(state->mutex);
        (video ? state->videoProbeCountdown : state->audioProbeCountdown) = kProbeCountdownStart;
        moved =
            MoveCameraAddress(video ? VideoAddressFields(state) : AudioAddressFields(state), address, GetPort(source));
    }
    receive_detail::CountHookProbe(state, stream, moved);
    return 0;
}

} // namespace

// No exception may pass into the RTP library that calls the hook, so one ends as 0, the result of
// an ordinary packet.
int32_t VideoReceiveHook(RTPPACKET packet, void* sessionState) {
    try {
        return ReceiveHook(packet, sessionState, ReceiveStream::kVideo);
    } catch (...) {
        return 0;
    }
}

// The audio counterpart works on the audio payload type, countdown and address fields, with the
// same rule for exceptions.
int32_t AudioReceiveHook(RTPPACKET packet, void* sessionState) {
    try {
        return ReceiveHook(packet, sessionState, ReceiveStream::kAudio);
    } catch (...) {
        return 0;
    }
}
