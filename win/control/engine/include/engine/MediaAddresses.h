// How media get through NATs: the address and ports an INVITE offers (PrepareMediaAddresses, called
// by the SIP thread before each INVITE and re-INVITE), the STUN query behind that choice, the
// datagrams that open and keep NAT bindings (SendNatTraversalPacket, called by the receive threads;
// SendNatKeepAlive), and the small random and text helpers the engine and the control share.
// Everything runs on the calling thread; nothing here keeps state between calls.
#pragma once

#include <cstdint>

#include "engine/EngineRecords.h"
#include "w32/winsock2.h"

// ---- NAT types written into the call block -----------------------------------------------------
constexpr int32_t kNatTypeBackToBack = 0; // media go through the service's relay
constexpr int32_t kNatTypeLocal = 4;      // the local address is offered (no usable mapping)
// Types 1 to 3 are the NAT classes for which the STUN-mapped addresses are offered.

constexpr int32_t kStunDefaultPort = 3478;       // when the block names no STUN port
constexpr int32_t kLinkProbeSendCount = 3;       // copies of the LAN detection probe per check
constexpr int32_t kB2BCredentialsMax = 127;      // characters of "user:password" before Base64
constexpr int32_t kNatOpenerCounterLimit = 8;    // the 0x40 byte follows traversal sends below this count
constexpr int32_t kPredictionMode = 2;           // the mode value that asks for port prediction
constexpr int32_t kPredictionPayloadOffset = 16; // prediction probes carry the stream's type + 16

// ---- The services PrepareMediaAddresses reaches ------------------------------------------------
// The keys the device table and the link probe match a camera by (the block's fields).
struct CameraLinkKeys {
    const char* serialNumber;
    const char* cameraAccount;
    const char* sipDomain;
    const char* sipServerAddress;
    int32_t sipServerPort;
};

// The device table, the LAN link probe and STUN, as one interface so that the decision can be
// driven without a network. The system's implementation goes to NetUtil and the STUN client.
class MediaAddressServices {
public:
    virtual ~MediaAddressServices() = default;
    // NetUtil's device table: 0 with the record's address in address, 1 when the matching record
    // is not valid, -1 when none matches.
    virtual int32_t QueryDeviceTable(const CameraLinkKeys& keys, char* address, int32_t addressSize) = 0;
    // The LAN detection probe from a UDP socket on localAddress: kLinkProbeSendCount broadcasts,
    // then up to timeoutMs for the camera's answer. 0 with our own address on the camera's link in
    // linkAddress; -1 when no camera answered or no socket could be opened.
    virtual int32_t ProbeLocalLink(const char* localAddress, const CameraLinkKeys& keys, int32_t timeoutMs,
                                   char* linkAddress, int32_t linkAddressSize) = 0;
    // As StunQuery below.
    virtual int32_t QueryStun(const char* stunServer, int32_t stunPort, const char* localAddress, int32_t localPort,
                              int32_t quiet, int32_t* natType, char* mappedAddress, int32_t mappedAddressSize,
                              int32_t* mappedPort) = 0;
};

// The process's services over NetUtil (device table, probe) and platform/stun.
MediaAddressServices& SystemMediaAddressServices();

// ---- Media address preparation (SIP thread) ----------------------------------------------------
// Decides what the INVITE offers and writes it into the call block (or its copy), whose mutex the
// caller holds: b2bAuthorization (back-to-back mode only), localLinkResult, natType, mediaAddress,
// videoAddress, videoPort, audioAddress, audioPort. Reads the B2B fields, the forced NAT flag and
// type, the camera keys, the STUN server, localQueryTimeoutMs and the local ports.
//   firstInvite: 0 on a re-INVITE, whose earlier link result and addresses are kept when present.
//   useStun: 0 keeps the block's NAT decision when the camera is not on the local link.
// The STUN queries run from the local video and then the local audio port, each ending within the
// STUN client's own bound; the link probe waits up to localQueryTimeoutMs (a negative one as 0).
// WinSock must be started (InitWinSocketIntf). services: null for SystemMediaAddressServices().
// A mapping is offered only when both queries reported one. 0; -1 without block.
int32_t PrepareMediaAddresses(CallBlock* block, const char* localAddress, const char* logPrefix, int32_t firstInvite,
                              int32_t useStun, MediaAddressServices* services = nullptr);

// One NAT type test against stunServer ("name" or a dotted quad; stunPort <= 0: 3478) from
// localPort (<= 0: ChooseRandomPort()). The STUN client binds the port on every interface and
// finds the address routed towards the server itself, so localAddress is not needed; it prints
// nothing, so quiet changes nothing either.
// natType: 1 open or full cone, 2 restricted cone, 3 port-restricted cone, 4 symmetric NAT or
// firewall, 0 no answer or no conclusion; for 1 to 3 the mapped address (dotted) and port are
// written, otherwise they are left empty and 0. Returns 0 once the test ran, -1 when no server is
// given, its name does not resolve or a port is beyond 65535.
int32_t StunQuery(const char* stunServer, int32_t stunPort, const char* localAddress, int32_t localPort, int32_t quiet,
                  int32_t* natType, char* mappedAddress, int32_t mappedAddressSize, int32_t* mappedPort);
// The NAT type for a result of the STUN client's classic test (vq::stun::StunResult as a number).
int32_t NatTypeFromStunResult(int32_t stunResult);

// ---- NAT packets -------------------------------------------------------------------------------
// One byte 0xFF from localAddress:localPort (a bind that fails is ignored) to remoteAddress:
// remotePort. 0 sent; -1 not sent, an address missing or not a dotted quad, a port outside
// 1-65535, or no socket.
int32_t SendNatKeepAlive(const char* localAddress, int32_t localPort, const char* remoteAddress, int32_t remotePort);

// The receive threads' traversal packet (152 bytes, RTP version 2, payload type payloadType & 0x7F,
// SSRC ssrc, then version, target port and address, "FNAT" and the Link-ID cut to 127 characters)
// from socket s to targetAddress:targetPort.
//   waitMs >= 0: first waits up to that long for s to become writable; negative: no wait.
//   sendCounter below kNatOpenerCounterLimit: the single byte 0x40 follows the packet; then, when
//     forwardMode is kPredictionMode (the receive threads pass the call's NAT type here) and both
//     predictionStartPort and predictionCount are above 0, the packet in its probe form (first byte
//     0x40, payload type (predictionPayloadBase + 16) & 0x7F) goes to predictionCount ports from
//     predictionStartPort on, never beyond 65535.
// 0 when the wait expired (nothing sent) or the packet was sent; -1 for an invalid socket, a target
// that is not a dotted quad, a port outside 1-65535, a failed wait or a failed send of the packet.
// The caller counts its sends and probe count-downs itself. A receive thread's call, under the
// session-state mutex:
//   SendNatTraversalPacket(sessionSocket, cameraVideoAddress, cameraVideoPort, currentSessionId, 48,
//                          30, traversalVersion, linkId, traversalCounter, remoteVideoPortCopy,
//                          videoPayloadType, predictionCount, natType);
int32_t SendNatTraversalPacket(SOCKET s, const char* targetAddress, int32_t targetPort, uint32_t ssrc,
                               int32_t payloadType, int32_t waitMs, uint16_t version, const char* linkId,
                               int32_t sendCounter, int32_t predictionStartPort, int32_t predictionPayloadBase,
                               int32_t predictionCount, int32_t forwardMode);

// ---- Random and text helpers (the CSPRNG; nothing is seeded) -----------------------------------
constexpr int32_t kRandomPortFirst = 16384;
constexpr int32_t kRandomPortLast = 32766;

// A port from kRandomPortFirst to kRandomPortLast.
int32_t ChooseRandomPort(void);
// 32 lower-case hex digits into buffer (at least 32 bytes); no terminator is written, the caller
// passes a cleared buffer. 0; -1 without buffer.
int32_t GenerateRandomHex32(char* buffer);
// length - 1 lower-case hex digits and a terminator (the buffer is cleared first). 0; -1 without
// buffer or for length 0 or less.
int32_t GenerateRandomHex(char* buffer, int32_t length);
// The hex digit of the low four bits of value.
char HexDigit(int32_t value, int32_t upperCase);
// A random 32-bit value.
uint32_t GenerateRandomWord(void);
// -1 when text holds a byte of 0x80 or above or a character of forbidden (null or empty: only the
// bytes are checked); 0 otherwise, and for a null or empty text.
int32_t ContainsForbiddenChars(const char* text, const char* forbidden);
