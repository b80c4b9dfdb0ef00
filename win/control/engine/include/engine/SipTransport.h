// The layer between the SIP stack's transport and the socket calls: every SIP datagram (UDP) and
// segment (TCP) the process sends can be scrambled with a code byte, and what arrives scrambled is
// unscrambled, so scrambled and plain peers can talk to the same client. Each of the four socket
// operations can be replaced by a hook. Wire form of a scrambled message: the code byte (0x80 to
// 0xBF) in clear, then every byte of the message XOR that byte.
//
// The settings are process-wide under one mutex; a hook runs with that mutex held and must not
// call SipTransportOption. The scrambling request (mode and byte) has its own lock; the two are
// never held together.
#pragma once

#include <cstdint>

#include "w32/winsock2.h"

struct eXosip_t;

// Hooks: what the socket call they replace would return. User data is pointer-sized.
typedef int32_t (*SipRecvFromHook)(SOCKET s, char* buffer, int32_t size, int32_t flags, struct sockaddr* from,
                                   int32_t* fromLength, void* userData);
typedef int32_t (*SipSendToHook)(SOCKET s, const char* data, int32_t length, int32_t flags, const struct sockaddr* to,
                                 int32_t toLength, void* userData);
typedef int32_t (*SipRecvHook)(SOCKET s, char* buffer, int32_t size, int32_t flags, void* userData);
typedef int32_t (*SipSendHook)(SOCKET s, const char* data, int32_t length, int32_t flags, void* userData);

// SipTransportOption options. value points at a uint32_t for 1 and 2, at the hook (a function
// pointer of the type above) for 3 to 10; userData at the hook's user data.
enum SipTransportOptionCode : int32_t {
    SIP_TRANSPORT_GET_CODE_BYTE = 1,
    SIP_TRANSPORT_SET_CODE_BYTE = 2,
    SIP_TRANSPORT_GET_RECVFROM_HOOK = 3,
    SIP_TRANSPORT_SET_RECVFROM_HOOK = 4,
    SIP_TRANSPORT_GET_SENDTO_HOOK = 5,
    SIP_TRANSPORT_SET_SENDTO_HOOK = 6,
    SIP_TRANSPORT_GET_RECV_HOOK = 7,
    SIP_TRANSPORT_SET_RECV_HOOK = 8,
    SIP_TRANSPORT_GET_SEND_HOOK = 9,
    SIP_TRANSPORT_SET_SEND_HOOK = 10,
};

constexpr uint32_t kScrambleCodeFirst = 0x80;
constexpr uint32_t kScrambleCodeLast = 0xBF;
// A received message of at most this many bytes is never taken for a scrambled one.
constexpr int32_t kScrambleMinimumBytes = 5;
// Used when the random code byte were ever outside its range.
constexpr uint32_t kScrambleFallbackCodeByte = 0xA5;

// 0: code byte 0 (plain), hooks and their user data cleared; the mutex made when there is none.
int32_t SipTransportInit(void);
int32_t SipTransportLock(void);   // 0, or -1 without mutex
int32_t SipTransportUnlock(void); // 0, or -1 without mutex
// 0, or -1 for an unknown option or a missing value with option 1 or 2. A NULL value clears a hook
// (set) or is skipped (get); a NULL userData is skipped.
int32_t SipTransportOption(int32_t option, void* value, void** userData);

// Receive: a byte count, 0, or the socket's failure result; -1 for a negative socket, no buffer or
// a size of 0 or less. More than kScrambleMinimumBytes beginning with a code byte are unscrambled
// (one byte fewer is reported); anything else is passed as it came; never more than size bytes.
int32_t SipTransportRecvFrom(SOCKET s, char* buffer, int32_t size, int32_t flags, struct sockaddr* from,
                             int32_t* fromLength);
int32_t SipTransportRecv(SOCKET s, char* buffer, int32_t size, int32_t flags);
// Send: while a code byte is set, length + 1 bytes go out and length is reported (-1 when nothing
// left); otherwise the data go plain and the socket's result is returned. -1 for bad arguments.
int32_t SipTransportSendTo(SOCKET s, const char* data, int32_t length, int32_t flags, const struct sockaddr* to,
                           int32_t toLength);
int32_t SipTransportSend(SOCKET s, const char* data, int32_t length, int32_t flags);

// SipTransportInit, then every datagram of the stack passes SipTransportRecvFrom and
// SipTransportSendTo. 0, or -1 without stack.
int32_t AttachSipTransport(eXosip_t* stack);

// ---- The scrambling request (SetSignalingEncryptionInfo writes it, the SIP thread applies it) --
// mode 0 off, 1 on; codeByte 0x80 to 0xBF, any other value asks for a random one.
void SetSignalingEncryptionRequest(int32_t mode, int32_t codeByte);
void GetSignalingEncryptionRequest(int32_t* mode, int32_t* codeByte);
// Once per pass of the SIP thread: when the request differs from the pair last applied (and its
// mode is 0 or 1), sets the code byte: 0 for mode 0, the requested byte, or one drawn with
// RandomGenerateSipMessageCodeByte. 0.
int32_t ApplySignalingEncryption(void);
// At the start of a SIP thread: the transport was initialised afresh, so the next pass applies
// the request whatever was applied before.
void ForgetAppliedSignalingEncryption(void);
