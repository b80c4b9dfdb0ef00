// The receive threads' common part: start, queue messages, traffic, traversal, probes, thread end,
// the slots of the shared lists, the seams and the counters.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "PostBox/PostBox.h"
#include "ReceiveInternal.h"
#include "engine/BuildPolicy.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/FifoList.h"
#include "engine/SoundPlayer.h"
#include "rtpwire/RtpWire.h"

#include "engine/MediaAddresses.h" // last: its socket names are macros

namespace receive_detail {

namespace {

// Guards only the pointer below. CurrentSeams copies the set out while holding it, so
// SetReceiveThreadSeams may delete the old set although running receivers were built from it.
std::mutex seamsMutex;
ReceiveThreadSeams* seams = nullptr; // NULL: the defaults

// The receive thread replaces stats as a whole with each publish, while the two hook counts are
// stepped one at a time by CountHookProbe. They are kept apart so that a publish does not wipe
// them; QueryReceiveStats puts both together.
struct StatsEntry {
    ReceiveStats stats = {};
    uint64_t hookProbes = 0;
    uint64_t hookMoves = 0;
};
constexpr size_t kStatsEntriesMax = 256;
std::mutex statsMutex;
// Keyed by the record's address and the stream, so the video and audio threads of one pane have
// separate entries. The table is made on first use and stays for the life of the process: as a
// plain pointer it has no destructor that could run at exit under a thread still publishing.
std::map<std::pair<const SessionStateRecord*, int>, StatsEntry>* statsTable = nullptr;

// The caller must hold statsMutex. A missing entry is added with zero counts, so this can allocate
// and therefore throw; the returned reference is good only while the lock is held, since
// ResetStats may clear the table.
StatsEntry& EntryFor(const SessionStateRecord* state, ReceiveStream stream) {
    if (!statsTable) statsTable = new std::map<std::pair<const SessionStateRecord*, int>, StatsEntry>;
    return (*statsTable)[{state, int(stream)}];
}

} // namespace

// Returns a copy, so a later change of the seams reaches only receivers constructed after it.
ReceiveThreadSeams CurrentSeams() {
    std::lock_guard<std::mutex> hold(seamsMutex);
    return seams ? *seams : ReceiveThreadSeams{};
}

void ResetStats(const SessionStateRecord* state, ReceiveStream stream) {
    std::lock_guard<std::mutex> hold(statsMutex);
    // One entry per pane and stream; records that came and went (many short-lived controls) do not
    // pile up beyond the bound.
    if (statsTable && statsTable->size() >= kStatsEntriesMax) statsTable->clear();
    // Replaces the whole entry, hook counts included, so a new run on the same record does not go
    // on from the counts of the last one.
    EntryFor(state, stream) = StatsEntry{};
}

void PublishStats(const SessionStateRecord* state, ReceiveStream stream, const ReceiveStats& stats) {
    std::lock_guard<std::mutex> hold(statsMutex);
    EntryFor(state, stream).stats = stats;
}

// A probe that moved the address steps both counts, so hookMoves never exceeds hookProbes.
void CountHookProbe(const SessionStateRecord* state, ReceiveStream stream, bool moved) {
    std::lock_guard<std::mutex> hold(statsMutex);
    StatsEntry& e = EntryFor(state, stream);
    ++e.hookProbes;
    if (moved) ++e.hookMoves;
}

// ---- The receiver ----------------------------------------------------------------------------------

MediaReceiver::MediaReceiver(MediaStartRecord* start, ReceiveStream stream)
    : start_(start), stream_(stream), seams_(CurrentSeams()) {
    // With a null start record or call record the later pointers are left unset and Open answers
    // kRecvNoArgument. The start record is kept by pointer, not copied: SendTraversal still reads
    // natReady through it long after the start, so it must outlive the receiver.
    if (start_) call_ = start_->callRecord;
    if (call_) state_ = call_->sessionState;
}

// After a normal run Close has already been called and session_ is null, so nothing happens here.
// The call matters when an exception leaves Pass and RunReceiver unwinds.
MediaReceiver::~MediaReceiver() {
    try {
        if (session_) Close();
    } catch (...) {
        // Only the counters' table can throw (no memory); the session is gone by then.
    }
}

// Sets up the session, the hook and the message queue, and only then reports ready. Every failing
// return leaves session_ null, so neither Close nor the destructor touches a session that is half
// made. With bindSocket false the session is initialised but CreateRTPsession is skipped.
DWORD MediaReceiver::Open(bool bindSocket) {
    if (!start_ || !call_ || !state_) return kRecvNoArgument;
    const uint16_t localPort = video() ? start_->localVideoPort : start_->localAudioPort;
    char logName[kSipTextSize];
    uint32_t noVideoTimeout = 0;
    {
        StateLock hold(state_->mutex);
        CopyText(logName, state_->cameraAccount);
        rtpCoreCounting_ = video() && state_->errorCorrectionOn != 0;
        // A negative setting becomes 0 before the cast; -1 would otherwise turn into 4294967295
        // ms.
        noVideoTimeout = state_->noVideoTimeoutMs > 0 ? uint32_t(state_->noVideoTimeoutMs) : 0;
        state_->traversalCounter = 0;
        if (video())
            state_->videoProbeCountdown = 0;
        else
            state_->audioProbeCountdown = 0;
    }
    snprintf(prefix_, sizeof prefix_, "%s%s:", video() ? "RecvVideoProc-" : "RecvAudioProc-", logName);
    ResetStats(state_, stream_);

    if (video()) {
        ConfigureMaxRecvPacketListInSystem(kVideoPacketListBound);
        session_ = InitRTPsessionEx();
        if (!session_) return kRecvSessionInitFailed;
        ConfigureRTPSessionOptionEx(session_, rtpCoreCounting_ ? 0 : 1);
        if (bindSocket && CreateRTPsession(session_, 1.0 / 90000, localPort) != 0) {
            LogMessage("%s $$ recv video rtp create session faild!", prefix_);
            UnInitRTPsessionEx(session_);
            session_ = nullptr;
            return kRecvSessionCreateFailed;
        }
        const VideoAssemblyContext context{call_, state_, 0, prefix_};
        // The seams can supply their own assembly; without one the real one is created. Either may
        // come back null, which is handled as lack of memory.
        assembly_ = seams_.makeAssembly ? seams_.makeAssembly(context) : CreateVideoFrameAssembly(context);
        if (!assembly_) { // no memory for the fragments: the thread ends before it reports ready
            DestroyRTPsession(session_);
            UnInitRTPsessionEx(session_);
            session_ = nullptr;
            return kRecvNoAssemblyMemory;
        }
        // Installed only once the session and the assembly exist. The hook is given the shared
        // state record and not this receiver, and Close takes it off before it destroys the
        // session.
        SetReceiveHook(session_, VideoReceiveHook, state_);
    } else {
        session_ = InitRTPsession();
        if (!session_) return kRecvSessionInitFailed;
        if (bindSocket && CreateRTPsession(session_, 1.0 / 8000, localPort) != 0) {
            LogMessage("%s $$ recv audio rtp create session faild!", prefix_);
            UnInitRTPsession(session_);
            session_ = nullptr;
            return kRecvSessionCreateFailed;
        }
        SetReceiveHook(session_, AudioReceiveHook, state_);
        // Held to the end of this branch. The session is published to other threads only after it
        // was created, and Close withdraws it before destroying it.
        StateLock hold(state_->mutex);
        state_->audioSession = reinterpret_cast<HANDLE>(session_);
    }

    // The queue is prepared and emptied before the ready flag is set further down. A sender that
    // waits for the flag therefore cannot have its first message thrown away by this flush.
    LocalInitMessageQueue();
    LocalFlushMessageQueue(nullptr, 0, 0, 0, 0);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // makes the thread's Win32 queue
    const uint32_t now = seams_.clock.NonZeroNow();
    meter_.Start(now);
    watch_.Start(now, noVideoTimeout);
    if (rtpCoreCounting_) ResetStatisticOfRtpTraffic(session_);
    {
        // The last step of the setup that others wait on: from here they may post to this thread.
        StateLock hold(state_->mutex);
        if (video())
            state_->videoReady = 1;
        else
            state_->audioReady = 1;
    }
    LogMessage(video() ? "%s open recvVideo thread" : "%s open recvAudio thread", prefix_);
    if (video()) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    return kRecvResultOk;
}

// Returns false only for this stream's own exit code. Codes of the other stream and unknown ones
// are ignored with true; an audio receiver given REQ_VIDEO_EXIT, for instance, keeps running.
bool MediaReceiver::Apply(uint32_t code, WPARAM wParam) {
    const uint32_t exitCode = video() ? REQ_VIDEO_EXIT : REQ_AUDIO_EXIT;
    const uint32_t idCode = video() ? REQ_VIDEO_SESSION_ID : REQ_AUDIO_SESSION_ID;
    const uint32_t startCode = video() ? REQ_VIDEO_START : REQ_AUDIO_START;
    if (code == exitCode) {
        LogMessage(video() ? "%s $$ exit recvvideo thread" : "%s $$ exit recvaudio thread", prefix_);
        running_ = false;
        return false;
    }
    // Changes the session id alone: payload type, version and traversal timing stay as the last
    // start left them. Packets still carrying the old id are counted as another stream's from now
    // on.
    if (code == idCode) {
        currentSessionId_ = uint32_t(wParam);
        {
            StateLock hold(state_->mutex);
            state_->currentSessionId = currentSessionId_;
        }
        UpdateRTPSessionIdEx(session_, currentSessionId_);
    } else if (code == startCode) {
        // The message carries the record's address, so the record must still be alive when this
        // thread takes the message, not merely when it was posted.
        const auto* record = reinterpret_cast<const MediaStartRecord*>(wParam);
        if (!record) return true;
        LogMessage(video() ? "%s $$ start recv video rtp" : "%s $$ start recv audio rtp", prefix_);
        // Until this is set, Pass stops after the traffic and message steps: no traversal packet
        // goes out and no packet is read.
        started_ = true;
        version_ = record->version;
        currentSessionId_ = record->sessionId;
        payloadType_ = video() ? record->videoPayloadType : record->audioPayloadType;
        char linkId[kLinkIdSize];
        {
            // The camera's answered address is the SIP thread's to write (it did, before this
            // start): a copy from the record here would undo a probe's move that came between.
            StateLock hold(state_->mutex);
            state_->currentSessionId = currentSessionId_;
            CopyText(linkId, state_->linkId);
        }
        ConfigureRTPSessionAttrEx(session_, currentSessionId_, payloadType_, kTraversalPayloadType, linkId);
        traversal_.Restart();
    }
    return true;
}

// Takes at most one message. An empty queue gives true, so false means that the exit message was
// applied.
bool MediaReceiver::TakeMessage() {
    LocalMessage m;
    if (!LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, POSTBOX_PM_REMOVE)) return true;
    return Apply(m.msg, m.wParam);
}

// Closes a measuring window in one of two ways: from the RTP library's own counters when
// rtpCoreCounting_ is set, otherwise from meter_, which HandlePacket feeds. A build that does not
// measure traffic returns at once.
void MediaReceiver::Traffic(uint32_t nowTick) {
    if constexpr (!buildpolicy::Build::kMeasuresTraffic) return;
    bool closed = false;
    if (rtpCoreCounting_) {
        const uint32_t start = QueryStartTimeOfRtpTraffic(session_);
        // A start time of 0 means that no window has begun, so one is begun and nothing is
        // measured in this pass.
        if (start == 0) {
            ResetStatisticOfRtpTraffic(session_);
        } else {
            const uint32_t now = QueryCurrentTimeOfRtpTraffic(session_);
            // Unsigned subtraction stays right when the tick count wraps: start 4294967000 and now
            // 704 give 1000 ms.
            const uint32_t elapsed = now - start;
            if (elapsed >= kTrafficWindowMs) {
                FoldTrafficWindow(&figures_, QueryInstantLengthOfRtpTraffic(session_), elapsed);
                ResetStatisticOfRtpTraffic(session_);
                closed = true;
            }
        }
    } else {
        closed = meter_.CloseIfDue(nowTick, &figures_);
    }
    // The record is written only when a window closes, so readers see the figures of the last full
    // window and never a partial one.
    if (!closed) return;
    StateLock hold(state_->mutex);
    (video() ? state_->videoTraffic : state_->audioTraffic) = figures_;
}

void MediaReceiver::SendTraversal(uint32_t nowTick) {
    // Noted before the outcome is known, so an attempt without a socket or with a failed send also
    // counts for the timing and is not repeated in every pass.
    traversal_.Sent(nowTick);
    const int socket = GetRTPSocketEx(session_);
    if (socket < 0) {
        ++stats_.traversalFailures;
        return;
    }
    // What the packet carries is copied under the record's mutex (the counters stepped there, so
    // the video and audio threads never send the same count) and the datagram sent after it is
    // let go: the other threads of the call take that mutex.
    const bool v = video();
    char address[sizeof state_->videoAddress];
    char linkId[sizeof state_->linkId];
    int32_t port, counter, predictionPort, payloadType, predictionCount, natType;
    {
        StateLock hold(state_->mutex);
        CopyText(address, v ? state_->videoAddress : state_->audioAddress);
        CopyText(linkId, state_->linkId);
        port = v ? state_->videoPort : state_->audioPort;
        // Copied before the counters are stepped below, so the packet carries the value from
        // before the step.
        counter = state_->traversalCounter;
        predictionPort = v ? state_->remoteVideoPortCopy : state_->remoteAudioPortCopy;
        payloadType = v ? state_->videoPayloadType : state_->audioPayloadType;
        predictionCount = state_->predictionCount;
        natType = state_->natType;
        StepTraversalCounters(&state_->traversalCounter,
                              v ? &state_->videoProbeCountdown : &state_->audioProbeCountdown);
    }
    const int32_t result =
        SendNatTraversalPacket(socket, address, port, currentSessionId_, kTraversalPayloadType, 30, version_, linkId,
                               counter, predictionPort, payloadType, predictionCount, natType);
    bool firstSignal = false;
    // Signalled once per receiver, by the first video packet that was sent successfully; audio
    // never signals. The flag matters for later sends too: natReady must not be written again once
    // the SIP thread may have dropped its reference.
    if (v && result == 0 && !natSignalled_) {
        natSignalled_ = true;
        firstSignal = true;
        // The SIP thread drops the reference once it saw the word set.
        StateLock hold(state_->mutex);
        if (start_->natReady) *start_->natReady = 1;
    }
    if (result == 0)
        ++stats_.traversalSends;
    else
        ++stats_.traversalFailures;
    if (firstSignal) LogMessage("%s recvVideo thread Nat completed!\n", prefix_);
}

// Moves the camera's address to the one the packet came from, but only if the probe matches the
// version, session id and link id. The record's mutex is taken twice, for the link id and for the
// move, and is free while the probe is checked and the address formatted.
void MediaReceiver::CheckProbe(RTPPACKET packet, uint32_t sourceIp, uint16_t sourcePort) {
    const uint8_t* data = QueryPacketDataContent(packet);
    const int32_t length = QueryPacketDataLength(packet);
    if (!data || length <= 0) return;
    char linkId[kLinkIdSize];
    {
        StateLock hold(state_->mutex);
        CopyText(linkId, state_->linkId);
    }
    if (!vq::sdk::rtp::isCameraProbe(data, size_t(length), version_, currentSessionId_, linkId)) return;
    ++stats_.probes;
    char address[kIpTextSize];
    FormatIpv4(sourceIp, address, sizeof address);
    StateLock hold(state_->mutex);
    // A valid probe that changes nothing counts as a probe but not as a move.
    if (MoveCameraAddress(video() ? VideoAddressFields(state_) : AudioAddressFields(state_), address, sourcePort))
        ++stats_.addressMoves;
}

// Sorts a packet by type and session id. Traversal packets count neither as accepted nor as
// another stream's: of 10 packets with 7 of this stream, 2 foreign and 1 probe, packets is 10,
// accepted 7 and otherStream 2.
void MediaReceiver::HandlePacket(RTPPACKET packet, uint32_t sourceIp, uint16_t sourcePort) {
    ++stats_.packets;
    const uint32_t ssrc = GetRTPSSRC(packet);
    const int32_t payloadType = GetRTPPayloadType(packet);
    const int32_t payloadLength = GetRTPPayloadLength(packet);
    const uint8_t* payload = GetRTPPayloadData(packet);
    if (payloadType < 0 || payloadLength < 0) {
        ++stats_.otherStream;
        return;
    }
    if (payloadType == kTraversalPayloadType) {
        // Probes only: nothing else is done with this type.
        if (payloadLength >= kProbePayloadMinimum && ssrc == currentSessionId_)
            CheckProbe(packet, sourceIp, sourcePort);
        return;
    }
    // The sender uses the session id as its SSRC, so both the SSRC and the agreed payload type
    // must match.
    if (payloadType != payloadType_ || ssrc != currentSessionId_) {
        ++stats_.otherStream;
        return;
    }
    ++stats_.accepted;
    // Counts the length of the whole packet, not just its payload, and skips it when the RTP
    // library does the counting, as meter_ is not read then.
    if (buildpolicy::Build::kMeasuresTraffic && !rtpCoreCounting_) meter_.Count(size_t(GetRTPPacketLength(packet)));
    if (video())
        HandleVideo(packet, ssrc, payloadType, payload, payloadLength);
    else
        HandleAudio(packet, payload, payloadLength);
}

// Reads every source that has data until no packet is left. Both ways of leaving early still reach
// EndRTPDataAccess, which must pair with the Begin call.
void MediaReceiver::Drain() {
    const bool v = video();
    BeginRTPDataAccess(session_);
    for (int32_t more = v ? GotoFirstRTPSourceWithDataEx(session_) : GotoFirstRTPSourceWithData(session_);
         more && running_; more = v ? GotoNextRTPSourceWithDataEx(session_) : GotoNextRTPSourceWithData(session_)) {
        // A source had data, so the next Pass does not wait for a notification. Pass restores
        // kRecvWaitMs right after its wait, which makes this hold for one pass only.
        waitMs_ = 0;
        // Asked once per source, so an exit or a new session id is also served while much data is
        // coming in.
        if (!TakeMessage()) break;
        RTPSOURCE source = v ? GetRTPCurrentSourceInfoEx(session_) : GetRTPCurrentSourceInfo(session_);
        RTPADDRESS address = v ? GetRTPAddressEx(session_, source) : GetRTPAddress(session_, source);
        const uint32_t ip = v ? GetRTPIPEx(address) : GetRTPIP(address);
        const uint16_t port = v ? GetPortEx(address) : GetPort(address);
        while (running_ && started_) {
            RTPPACKET packet = v ? GetNextRTPPacketEx(session_) : GetNextRTPPacket(session_);
            if (!packet) break;
            HandlePacket(packet, ip, port);
            // The packet ends here, and its payload pointer with it: HandleVideo and HandleAudio
            // must copy whatever they need for longer.
            DeleteRTPPacket(session_, packet);
        }
    }
    EndRTPDataAccess(session_);
}

// One round of the thread's loop: wait, close the traffic window, take a message, send traversal
// if due, watch the video, then drain. False tells RunReceiver to stop, which happens only after
// the exit message.
bool MediaReceiver::Pass() {
    ++stats_.passes;
    WaitForIncomingDataNotification(session_, waitMs_);
    waitMs_ = kRecvWaitMs;
    const uint32_t now = seams_.clock.NonZeroNow();
    Traffic(now);
    // A start message taken here takes effect in this same pass; an exit, or no start so far,
    // skips the network work but still publishes the counters.
    if (!TakeMessage() || !started_) {
        PublishStats(state_, stream_, stats_);
        return running_;
    }
    if (traversal_.Due(now)) SendTraversal(now);
    bool decodable;
    {
        StateLock hold(state_->mutex);
        // Plain video is always decodable, encrypted video only once its key is there.
        decodable = !state_->videoEncrypted || state_->keyReady;
    }
    decodable_ = decodable;
    if (video()) WatchVideo(now, decodable);
    Drain();
    PublishStats(state_, stream_, stats_);
    return running_;
}

// Takes apart what Open built, withdrawing each thing from other threads before it is destroyed. A
// second call finds session_ null and does nothing.
void MediaReceiver::Close() {
    if (!session_) return;
    SetReceiveHook(session_, nullptr, nullptr);
    if (video()) {
        DestroyRTPsession(session_);
        UnInitRTPsessionEx(session_);
        session_ = nullptr;
        {
            // The decoder-ready handshake, under the pane mutex the display thread decodes under:
            // the flag is cleared and the display thread given its pause before the frame list goes.
            // It stays cleared: neither a list nor (after the assembly's end) a decoder is left.
            StateLock pane(ReceiveSlotMutex(call_, ReceiveSlot::kFrameList));
            {
                // The pane mutex is taken first and the record's second, the same order as in the
                // surface's setDecoderOutputSize. Taking them the other way round could deadlock
                // the two threads.
                StateLock hold(state_->mutex);
                state_->decoderReady = 0;
            }
            // The record's mutex is free again during the pause, so other threads of the call can
            // still read the record; only the pane mutex stays held.
            Sleep(seams_.decoderPauseMs);
            ::TakeSlotList(call_, ReceiveSlot::kFrameList);
        }
        assembly_.reset(); // its fragments, DES decryptor and decoder (under the pane mutex and the decoder lock)
        // Cleared last, when session, frame list and assembly are gone, so a zero flag means that
        // the video side is fully down.
        StateLock hold(state_->mutex);
        state_->videoReady = 0;
        state_->lossPercent = 0;
    } else {
        {
            // Talk sends on this session: it goes before the session does.
            StateLock hold(state_->mutex);
            state_->audioSession = nullptr;
        }
        DestroyRTPsession(session_);
        UnInitRTPsession(session_);
        session_ = nullptr;
        joiner_.Clear();
        ::TakeSlotList(call_, ReceiveSlot::kAudioRecordingList);
        ::TakeSlotList(call_, ReceiveSlot::kAudioPlayList);
        StateLock hold(state_->mutex);
        state_->audioReady = 0;
    }
    // The entry stays in the table after the thread has ended, so the final counts can still be
    // queried.
    PublishStats(state_, stream_, stats_);
    LocalFlushMessageQueue(nullptr, 0, 0, 0, 0);
    LogMessage(video() ? "%s close recvvideo rtp" : "%s close recvaudio thread", prefix_);
}

} // namespace receive_detail

using namespace receive_detail;

// Returns the place where the list pointer is stored, not the list, so that a caller can also
// replace it. Reading or writing through it needs the mutex that ReceiveSlotMutex names for the
// same slot.
FifoList** ReceiveSlotOf(CallRecord* call, ReceiveSlot slot) {
    if (!call) return nullptr;
    switch (slot) {
    case ReceiveSlot::kFrameList:
        return call->videoFrameList;
    case ReceiveSlot::kAudioPlayList:
        return call->audioList;
    case ReceiveSlot::kAudioRecordingList:
        return call->secondAudioList;
    }
    return nullptr;
}

HANDLE ReceiveSlotMutex(CallRecord* call, ReceiveSlot slot) {
    if (!call) return nullptr;
    // The display thread reads the frame list under the pane mutex, the sound player the audio
    // lists under its own mutexes.
    if (slot == ReceiveSlot::kFrameList && call->paneMutexes && call->paneMutexes[0]) return call->paneMutexes[0];
    if (call->soundPlayer && slot == ReceiveSlot::kAudioPlayList) return call->soundPlayer->PlayMutex();
    if (call->soundPlayer && slot == ReceiveSlot::kAudioRecordingList) return call->soundPlayer->RecordingMutex();
    // The fallback for a slot whose usual owner is absent, such as a frame list without a pane
    // mutex. Null when the call has no session state either.
    return call->sessionState ? call->sessionState->mutex : nullptr;
}

// Empties the slot under its mutex and destroys the list after letting go, so a reader holding the
// mutex finds either a whole list or null. A reader must not keep the pointer once it has released
// the mutex.
void TakeSlotList(CallRecord* call, ReceiveSlot slot) {
    FifoList** where = ReceiveSlotOf(call, slot);
    if (!where) return;
    FifoList* list = nullptr;
    {
        // Close already holds the pane mutex when it takes the frame list. That works because a
        // Win32 mutex can be taken again by the thread that owns it.
        StateLock hold(ReceiveSlotMutex(call, slot));
        list = *where;
        *where = nullptr;
    }
    DestroyFifoList(list);
}

void SetReceiveThreadSeams(const ReceiveThreadSeams& s) {
    std::lock_guard<std::mutex> hold(seamsMutex);
    delete seams;
    seams = new ReceiveThreadSeams(s);
}

// Gives the counts of the receiver's last publish together with the hook's current ones. When it
// returns false, out is left untouched.
bool QueryReceiveStats(const SessionStateRecord* state, ReceiveStream stream, ReceiveStats* out) {
    if (!out) return false;
    std::lock_guard<std::mutex> hold(statsMutex);
    if (!statsTable) return false;
    // Uses find, not EntryFor, so that asking about an unknown record does not add an entry.
    auto it = statsTable->find({state, int(stream)});
    if (it == statsTable->end()) return false;
    *out = it->second.stats;
    out->hookProbes = it->second.hookProbes;
    // Both the thread and the hook can move the address, so their counts are added: 2 moves by
    // CheckProbe and 1 by the hook give 3.
    out->addressMoves += it->second.hookMoves;
    return true;
}

namespace {

// The body shared by both thread procedures; its result becomes the thread's exit code. No
// exception may leave a thread procedure, as that would end the whole process, hence the catch
// around everything.
DWORD RunReceiver(LPVOID argument, ReceiveStream stream) {
    if (!argument) return kRecvNoArgument;
    try {
        MediaReceiver receiver(static_cast<MediaStartRecord*>(argument), stream);
        const DWORD opened = receiver.Open();
        // No Close is needed here, because a failed Open has already undone its own steps.
        if (opened != kRecvResultOk) return opened;
        while (receiver.Pass()) {
        }
        receiver.Close();
    } catch (...) {
        // Only allocation failures of the counters' table can get here; the destructor cleaned up.
        return kRecvNoAssemblyMemory;
    }
    return kRecvResultOk;
}

} // namespace

// The argument must be a MediaStartRecord; it is cast without a check, and null ends the thread
// with kRecvNoArgument.
DWORD WINAPI RecvVideoProc(LPVOID mediaStartRecord) {
    return RunReceiver(mediaStartRecord, ReceiveStream::kVideo);
}

DWORD WINAPI RecvAudioProc(LPVOID mediaStartRecord) {
    return RunReceiver(mediaStartRecord, ReceiveStream::kAudio);
}
