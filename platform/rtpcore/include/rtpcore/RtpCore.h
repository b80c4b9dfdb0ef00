// RtpCore: RTP sessions over UDP for the camera engine's receive threads and talk.
//
// Sessions, sources, packets and addresses are opaque handles; every call checks the handle it is
// given, and a bad or destroyed one gives the failure value named below (0, NULL or -1; the
// boolean and "goto" calls give 0, so a loop over them always ends). The audio session uses the
// plain names, the video session the names ending in Ex; both forms work on any session.
//
// The library has no thread of its own. WaitForIncomingDataNotification (up to its wait) and the
// first-source calls (at once) read what is waiting on the session's socket in batches, run the
// receive hook on every datagram with its bytes and source, and then file it: only well-formed
// version-2 RTP packets are filed, per source (SSRC and address) in arrival order, never reordered
// or repaired. The hook runs on the reading thread with the session's data lock held. Each session
// holds at most the list bound of packets (filed and taken, not yet deleted); the excess is dropped
// and counted. There is no RTCP.
#pragma once

#include <stdint.h>

#define RTPCORE_API extern "C" __attribute__((visibility("default")))

typedef struct RtpCoreSession* RTPSESSION;
typedef struct RtpCorePacket* RTPPACKET;
typedef struct RtpCoreSource* RTPSOURCE;
typedef struct RtpCoreAddress* RTPADDRESS;

// Called for every datagram the session reads, before it is filed; the packet handle is valid
// only during the call. The result is not used.
typedef int32_t (*RtpReceiveHook)(RTPPACKET packet, void* argument);

// Counters of one session. datagrams = notRtp + otherVersion + filed + overBound + overSources.
typedef struct RtpCoreStats {
    uint64_t datagrams;    // read from the socket (or handed in)
    uint64_t filed;        // version-2 packets put on a source's list
    uint64_t notRtp;       // no well-formed RTP header: the hook saw them, nothing filed
    uint64_t otherVersion; // well-formed, version bits other than 2 (the camera's probes): hook only
    uint64_t overBound;    // version-2 packets dropped because the session held its bound
    uint64_t overSources;  // version-2 packets dropped because every source slot held packets
    uint64_t hookCalls;    // receive hook calls
    uint64_t truncated;    // datagrams longer than a packet buffer: dropped unseen, not in datagrams
    uint64_t poolSlots;    // packet buffers of the process-wide pool (all sessions)
} RtpCoreStats;

// ---- Process-wide settings, read when a session is initialised --------------------------------
// Bound of packets a session holds (1 to 65536; 256 until set). 0, or -1 for a value out of range.
RTPCORE_API int32_t ConfigureMaxRecvPacketListInSystem(int32_t maxPackets);
// 1: packets are delivered as they arrived. RtpCore never reorders or repairs, so the flag is only
// kept. 0, or -1 for a value other than 0 and 1.
RTPCORE_API int32_t ConfigureDisableBuiltInSeqNrProcessingFlags(int32_t flags);

// ---- Sessions -----------------------------------------------------------------------------------
// A new session without socket; 0 on failure.
RTPCORE_API RTPSESSION InitRTPsession(void);
RTPCORE_API RTPSESSION InitRTPsessionEx(void);
// 0: the library counts the session's traffic (the default); 1: it does not. 0, or -1.
RTPCORE_API int32_t ConfigureRTPSessionOptionEx(RTPSESSION session, int32_t option);
// Binds the session's UDP socket to localPort on every local address (0: a port the system picks).
// timestampUnit is the RTP clock period in seconds (1/8000, 1/90000), above 0 and at most 1.
// 0 when bound; -1 when the handle or unit is bad, the session already has a socket, or the bind
// failed.
RTPCORE_API int32_t CreateRTPsession(RTPSESSION session, double timestampUnit, uint16_t localPort);
// The session's own SSRC, its media and control payload types (0-127) and the call's link id (cut
// to 127 characters; NULL is empty). RtpCore keeps them; it filters nothing by them. 0, or -1.
RTPCORE_API int32_t ConfigureRTPSessionAttrEx(RTPSESSION session, uint32_t ssrc, int32_t payloadType,
                                              int32_t controlPayloadType, const char* linkId);
RTPCORE_API int32_t UpdateRTPSessionIdEx(RTPSESSION session, uint32_t ssrc);
// NULL removes the hook. 0, or -1.
RTPCORE_API int32_t SetReceiveHook(RTPSESSION session, RtpReceiveHook hook, void* argument);
// Waits up to waitMs for datagrams and reads them: 1 when datagrams were read or packets are
// waiting, 0 on time-out, -1 for a bad handle or a session without socket (or one being destroyed).
RTPCORE_API int32_t WaitForIncomingDataNotification(RTPSESSION session, uint32_t waitMs);
// The session's UDP socket (other threads send on it), -1 when it has none.
RTPCORE_API int GetRTPSocketEx(RTPSESSION session);
// Closes the socket and frees every packet of the session (taken ones included: their handles
// become bad). 0, or -1 when the session has no socket.
RTPCORE_API int32_t DestroyRTPsession(RTPSESSION session);
// Destroys the session when needed and frees the handle. 0, or -1.
RTPCORE_API int32_t UnInitRTPsession(RTPSESSION session);
RTPCORE_API int32_t UnInitRTPsessionEx(RTPSESSION session);
// Counters of the session. 0, or -1.
RTPCORE_API int32_t QueryRTPSessionStats(RTPSESSION session, RtpCoreStats* stats);

// ---- Source and packet access -----------------------------------------------------------------
// Locks the session's lists for the calling thread (recursive); every call below takes the lock
// itself too. End without a Begin of the same thread is refused. 0, or -1.
RTPCORE_API int32_t BeginRTPDataAccess(RTPSESSION session);
RTPCORE_API int32_t EndRTPDataAccess(RTPSESSION session);
// First reads what is waiting (without waiting); then makes the first (next) source that has
// packets the current one: 1, or 0 when there is none (or the handle is bad).
RTPCORE_API int32_t GotoFirstRTPSourceWithData(RTPSESSION session);
RTPCORE_API int32_t GotoNextRTPSourceWithData(RTPSESSION session);
RTPCORE_API int32_t GotoFirstRTPSourceWithDataEx(RTPSESSION session);
RTPCORE_API int32_t GotoNextRTPSourceWithDataEx(RTPSESSION session);
// The current source, 0 when none.
RTPCORE_API RTPSOURCE GetRTPCurrentSourceInfo(RTPSESSION session);
RTPCORE_API RTPSOURCE GetRTPCurrentSourceInfoEx(RTPSESSION session);
// The source's address (valid while the source is), 0 for a bad handle.
RTPCORE_API RTPADDRESS GetRTPAddress(RTPSESSION session, RTPSOURCE source);
RTPCORE_API RTPADDRESS GetRTPAddressEx(RTPSESSION session, RTPSOURCE source);
// The oldest packet of the current source, taken off its list; 0 when none. The caller deletes it.
RTPCORE_API RTPPACKET GetNextRTPPacket(RTPSESSION session);
RTPCORE_API RTPPACKET GetNextRTPPacketEx(RTPSESSION session);
// Frees a taken packet of the session. 0, or -1.
RTPCORE_API int32_t DeleteRTPPacket(RTPSESSION session, RTPPACKET packet);

// ---- Packets (in a hook, or taken) ------------------------------------------------------------
// 1 when the datagram is a well-formed RTP header (length, CSRC count, extension and padding fit),
// whatever its version bits; 0 otherwise or for a bad handle.
RTPCORE_API int32_t IsRTPPacket(RTPPACKET packet);
// The whole datagram and its length (NULL and -1 for a bad handle).
RTPCORE_API const uint8_t* QueryPacketDataContent(RTPPACKET packet);
RTPCORE_API int32_t QueryPacketDataLength(RTPPACKET packet);
RTPCORE_API RTPADDRESS QueryPacketSourceAddr(RTPPACKET packet);
// Header fields of a well-formed packet: SSRC and timestamp (0 on failure), payload type and
// sequence number (-1 on failure), marker (1 or 0), payload after CSRCs and extension and without
// padding (NULL and -1 on failure; the bytes stay valid until the packet is deleted), and the
// whole packet's length (-1).
RTPCORE_API uint32_t GetRTPSSRC(RTPPACKET packet);
RTPCORE_API int32_t GetRTPPayloadType(RTPPACKET packet);
RTPCORE_API int32_t GetRTPRecvSequenceNumber(RTPPACKET packet);
RTPCORE_API uint32_t GetRTPTimestamp(RTPPACKET packet);
RTPCORE_API int32_t CheckRTPHasMark(RTPPACKET packet);
RTPCORE_API int32_t GetRTPPayloadLength(RTPPACKET packet);
RTPCORE_API const uint8_t* GetRTPPayloadData(RTPPACKET packet);
RTPCORE_API int32_t GetRTPPacketLength(RTPPACKET packet);

// ---- Addresses ----------------------------------------------------------------------------------
// IPv4 address in host order and port (0 for a bad handle).
RTPCORE_API uint32_t GetRTPIP(RTPADDRESS address);
RTPCORE_API uint16_t GetPort(RTPADDRESS address);
RTPCORE_API uint32_t GetRTPIPEx(RTPADDRESS address);
RTPCORE_API uint16_t GetPortEx(RTPADDRESS address);

// ---- Traffic window (milliseconds of GetTickCount, bytes of every datagram read) -----------------
// Now; the window's start (0 until the first reset); the bytes read since then (0 when the session
// does not count). 0 for a bad handle.
RTPCORE_API uint32_t QueryCurrentTimeOfRtpTraffic(RTPSESSION session);
RTPCORE_API uint32_t QueryStartTimeOfRtpTraffic(RTPSESSION session);
RTPCORE_API uint64_t QueryInstantLengthOfRtpTraffic(RTPSESSION session);
// Starts a new window now (a tick of 0 is taken as 1). 0, or -1.
RTPCORE_API int32_t ResetStatisticOfRtpTraffic(RTPSESSION session);
