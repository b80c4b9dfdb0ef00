/*
 * Carries SIP traffic between the stack and the sockets, and can XOR outgoing bytes with a code
 * byte sent in front, from which the receiver undoes it. AttachSipTransport resets the shared
 * LayerSettings and gives the stack two hooks leading to SipTransportRecvFrom and
 * SipTransportSendTo. There an installed hook takes over the call; otherwise the scrambling
 * templates wrap the socket call. The wanted encryption is kept apart in EncryptionRequest, and
 * ApplySignalingEncryption later turns it into the layer's code byte. Attaching clears that byte,
 * so it has to come before applying.
 */
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <type_traits>

#include "sip/eXosip.h"

#include "CryptKit/CryptKit.h"
#include "engine/SipTransport.h" // last: its socket names are macros

namespace {

// Shared by the whole process and guarded by its own mutex. A null hook means the layer makes the
// socket call itself. These defaults are also the state SipTransportInit returns to.
struct LayerSettings {
    HANDLE mutex = nullptr;
    uint32_t codeByte = 0;
    SipRecvFromHook recvFrom = nullptr;
    void* recvFromUser = nullptr;
    SipSendToHook sendTo = nullptr;
    void* sendToUser = nullptr;
    SipRecvHook recv = nullptr;
    void* recvUser = nullptr;
    SipSendHook send = nullptr;
    void* sendUser = nullptr;
};

LayerSettings& layer() {
    static LayerSettings settings;
    return settings;
}

// The wanted pair and the pair last applied, under a lock of their own. They are kept apart so
// that ApplySignalingEncryption can tell whether anything changed.
struct EncryptionRequest {
    std::mutex lock;
    int32_t mode = 0;
    int32_t codeByte = 0;
    int32_t appliedMode = 0;
    int32_t appliedByte = 0;
};

EncryptionRequest& request() {
    static EncryptionRequest r;
    return r;
}

bool isCodeByte(uint32_t b) {
    return b >= kScrambleCodeFirst && b <= kScrambleCodeLast;
}

// Holds the layer mutex for a scope (nothing when there is none yet).
class LayerLock {
public:
    // The lock's result is remembered, so a scope that got no mutex does not release one either.
    LayerLock() : held_(SipTransportLock() == 0) {}
    ~LayerLock() {
        if (held_) SipTransportUnlock();
    }
    LayerLock(const LayerLock&) = delete;
    LayerLock& operator=(const LayerLock&) = delete;

private:
    bool held_;
};

// Unscrambles count received bytes of work into out (at most size): the count reported.
int32_t deliver(const uint8_t* work, int32_t count, char* out, int32_t size) {
    // The first byte alone tells whether a message is scrambled: one in the code range, in a long
    // enough message, is taken as the key and not passed on. For example, 101 received bytes give
    // 100.
    if (count > kScrambleMinimumBytes && isCodeByte(work[0])) {
        // The key is copied first because work and out may be the same buffer, and writing out[0]
        // would destroy it. The loop itself can run in place, since it reads one byte ahead of
        // where it writes.
        const uint8_t code = work[0];
        int32_t n = count - 1 < size ? count - 1 : size;
        for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<char>(work[i + 1] ^ code);
        return n;
    }
    int32_t n = count < size ? count : size;
    if (reinterpret_cast<const char*>(work) != out) memmove(out, work, static_cast<size_t>(n));
    return n;
}

// The receive rule over one socket call (recvfrom or recv).
template <typename Receive> int32_t receiveScrambled(char* buffer, int32_t size, Receive receive) {
    // The spare bytes leave room for the code byte. With a size of 1500, a scrambled message of
    // 1501 bytes still arrives whole and is delivered as 1500.
    auto* work = static_cast<uint8_t*>(malloc(static_cast<size_t>(size) + 4));
    if (!work) {
        // Without the work buffer the data is received and unscrambled in place. The code byte
        // then takes up one of the caller's own bytes.
        int32_t r = receive(buffer, size);
        if (r <= 0) return r;
        return deliver(reinterpret_cast<uint8_t*>(buffer), r, buffer, size);
    }
    int32_t r = receive(reinterpret_cast<char*>(work), size + 4);
    if (r > 0) r = deliver(work, r, buffer, size);
    free(work);
    return r;
}

// The send rule over one socket call (sendto or send).
template <typename Send> int32_t sendScrambled(uint32_t code, const char* data, int32_t length, Send send) {
    // A code outside the range means scrambling is off, and the data goes out unchanged.
    if (!isCodeByte(code)) return send(data, length);
    auto* out = static_cast<uint8_t*>(malloc(static_cast<size_t>(length) + 1));
    if (!out) return send(data, length);
    out[0] = static_cast<uint8_t>(code);
    for (int32_t i = 0; i < length; ++i)
        out[i + 1] = static_cast<uint8_t>(data[i]) ^ static_cast<uint8_t>(code);
    const int32_t r = send(reinterpret_cast<const char*>(out), length + 1);
    free(out);
    // The code byte is taken off the count, so the caller sees its own length: 10 bytes go out as
    // 11 and are reported as 10. Results of 0 or less become -1.
    return r > 0 ? r - 1 : -1;
}

// The stack's datagram hooks, into the layer.
int stackRecvFrom(int sock, void* buf, int size, int flags, struct sockaddr* from, socklen_t* fromlen, void*) {
    // The length passes through an int32_t because the layer takes a pointer to that type, and it
    // is written back even when the receive failed.
    int32_t length = fromlen ? static_cast<int32_t>(*fromlen) : 0;
    const int32_t r =
        SipTransportRecvFrom(sock, static_cast<char*>(buf), size, flags, from, fromlen ? &length : nullptr);
    if (fromlen) *fromlen = static_cast<socklen_t>(length);
    return r;
}

int stackSendTo(int sock, const void* data, int len, int flags, const struct sockaddr* to, socklen_t tolen, void*) {
    return SipTransportSendTo(sock, static_cast<const char*>(data), len, flags, to, static_cast<int32_t>(tolen));
}

} // namespace

int32_t SipTransportInit(void) {
    LayerSettings& s = layer();
    // The mutex is created once and survives later calls, so a repeated init resets the settings
    // under the same lock.
    if (!s.mutex) s.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    LayerLock hold;
    HANDLE mutex = s.mutex;
    s = LayerSettings{};
    // The handle is put back before hold ends, because the unlock reads it from the settings; left
    // null, the mutex would stay locked.
    s.mutex = mutex;
    return 0;
}

int32_t SipTransportLock(void) {
    HANDLE m = layer().mutex;
    if (!m) return -1;
    // An abandoned mutex counts as taken, since Windows does grant ownership in that case.
    return WaitForSingleObject(m, INFINITE) == WAIT_FAILED ? -1 : 0;
}

int32_t SipTransportUnlock(void) {
    HANDLE m = layer().mutex;
    if (!m) return -1;
    return ReleaseMutex(m) ? 0 : -1;
}

int32_t SipTransportOption(int32_t option, void* value, void** userData) {
    if ((option == SIP_TRANSPORT_GET_CODE_BYTE || option == SIP_TRANSPORT_SET_CODE_BYTE) && !value) return -1;
    LayerLock hold;
    LayerSettings& s = layer();
    // Reads and writes a hook with its user data.
    auto hook = [&](auto& slot, void*& user, bool set) {
        using Hook = std::remove_reference_t<decltype(slot)>;
        if (set) {
            // Setting with a null value removes the hook. A null userData leaves the stored user
            // data as it was.
            slot = value ? *static_cast<Hook*>(value) : nullptr;
            if (userData) user = *userData;
        } else {
            if (value) *static_cast<Hook*>(value) = slot;
            if (userData) *userData = user;
        }
        return 0;
    };
    switch (option) {
    case SIP_TRANSPORT_GET_CODE_BYTE:
        *static_cast<uint32_t*>(value) = s.codeByte;
        return 0;
    case SIP_TRANSPORT_SET_CODE_BYTE:
        s.codeByte = *static_cast<uint32_t*>(value);
        return 0;
    case SIP_TRANSPORT_GET_RECVFROM_HOOK:
    case SIP_TRANSPORT_SET_RECVFROM_HOOK:
        return hook(s.recvFrom, s.recvFromUser, option == SIP_TRANSPORT_SET_RECVFROM_HOOK);
    case SIP_TRANSPORT_GET_SENDTO_HOOK:
    case SIP_TRANSPORT_SET_SENDTO_HOOK:
        return hook(s.sendTo, s.sendToUser, option == SIP_TRANSPORT_SET_SENDTO_HOOK);
    case SIP_TRANSPORT_GET_RECV_HOOK:
    case SIP_TRANSPORT_SET_RECV_HOOK:
        return hook(s.recv, s.recvUser, option == SIP_TRANSPORT_SET_RECV_HOOK);
    case SIP_TRANSPORT_GET_SEND_HOOK:
    case SIP_TRANSPORT_SET_SEND_HOOK:
        return hook(s.send, s.sendUser, option == SIP_TRANSPORT_SET_SEND_HOOK);
    default:
        return -1;
    }
}

int32_t SipTransportRecvFrom(SOCKET s, char* buffer, int32_t size, int32_t flags, struct sockaddr* from,
                             int32_t* fromLength) {
    if (s < 0 || !buffer || size <= 0) return -1;
    {
        LayerLock hold;
        const LayerSettings& l = layer();
        // The call is made inside the scope of hold, so a hook runs with the layer mutex held and
        // other threads wait at the layer until it returns. The layer's own socket call below runs
        // without the mutex.
        if (l.recvFrom) return l.recvFrom(s, buffer, size, flags, from, fromLength, l.recvFromUser);
    }
    return receiveScrambled(buffer, size,
                            [&](char* into, int32_t n) { return recvfrom(s, into, n, flags, from, fromLength); });
}

int32_t SipTransportRecv(SOCKET s, char* buffer, int32_t size, int32_t flags) {
    if (s < 0 || !buffer || size <= 0) return -1;
    {
        LayerLock hold;
        const LayerSettings& l = layer();
        if (l.recv) return l.recv(s, buffer, size, flags, l.recvUser);
    }
    return receiveScrambled(buffer, size, [&](char* into, int32_t n) { return recv(s, into, n, flags); });
}

int32_t SipTransportSendTo(SOCKET s, const char* data, int32_t length, int32_t flags, const struct sockaddr* to,
                           int32_t toLength) {
    if (s < 0 || !data || length <= 0) return -1;
    uint32_t code;
    {
        LayerLock hold;
        const LayerSettings& l = layer();
        if (l.sendTo) return l.sendTo(s, data, length, flags, to, toLength, l.sendToUser);
        // The code byte is copied under the lock, so the whole message is scrambled with one value
        // even if the setting changes meanwhile.
        code = l.codeByte;
    }
    return sendScrambled(code, data, length,
                         [&](const char* out, int32_t n) { return sendto(s, out, n, flags, to, toLength); });
}

int32_t SipTransportSend(SOCKET s, const char* data, int32_t length, int32_t flags) {
    if (s < 0 || !data || length <= 0) return -1;
    uint32_t code;
    {
        LayerLock hold;
        const LayerSettings& l = layer();
        if (l.send) return l.send(s, data, length, flags, l.sendUser);
        code = l.codeByte;
    }
    return sendScrambled(code, data, length, [&](const char* out, int32_t n) { return send(s, out, n, flags); });
}

int32_t AttachSipTransport(eXosip_t* stack) {
    if (!stack) return -1;
    // The reset drops hooks and a code byte set earlier, so they have to be set after attaching.
    SipTransportInit();
    // In field order (the field names are socket macros here): recvfrom, sendto, user data.
    const eXosip_transport_hooks_t hooks = {stackRecvFrom, stackSendTo, nullptr};
    return eXosip_set_transport_hooks(stack, &hooks) == OSIP_SUCCESS ? 0 : -1;
}

void SetSignalingEncryptionRequest(int32_t mode, int32_t codeByte) {
    EncryptionRequest& r = request();
    std::lock_guard<std::mutex> hold(r.lock);
    r.mode = mode;
    r.codeByte = codeByte;
}

void GetSignalingEncryptionRequest(int32_t* mode, int32_t* codeByte) {
    EncryptionRequest& r = request();
    std::lock_guard<std::mutex> hold(r.lock);
    if (mode) *mode = r.mode;
    if (codeByte) *codeByte = r.codeByte;
}

// MaintainPendingLists calls this again and again, so it acts only when the requested pair differs
// from the applied one. Modes other than 0 and 1 are ignored and leave the current byte in use.
int32_t ApplySignalingEncryption(void) {
    EncryptionRequest& r = request();
    int32_t mode, byte;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        mode = r.mode;
        byte = r.codeByte;
        if ((mode == r.appliedMode && byte == r.appliedByte) || (mode != 0 && mode != 1)) return 0;
        // The pair is stored as requested, not as drawn. Mode 1 with a byte out of range draws a
        // code once and keeps it on later calls, until the request changes or the applied pair is
        // forgotten.
        r.appliedMode = mode;
        r.appliedByte = byte;
    }
    uint32_t code = 0;
    if (mode == 1) {
        if (isCodeByte(static_cast<uint32_t>(byte))) {
            code = static_cast<uint32_t>(byte);
        } else {
            const int32_t drawn = RandomGenerateSipMessageCodeByte(static_cast<uint32_t>(time(nullptr)));
            // The drawn value is checked as well, because one outside the range would switch
            // scrambling off in sendScrambled.
            code = isCodeByte(static_cast<uint32_t>(drawn)) ? static_cast<uint32_t>(drawn) : kScrambleFallbackCodeByte;
        }
    }
    // The request lock is released: the layer mutex is never taken inside it.
    SipTransportOption(SIP_TRANSPORT_SET_CODE_BYTE, &code, nullptr);
    return 0;
}

// SipTransportInit clears the code byte but not the applied pair. Without this call, an unchanged
// request would look applied already and the byte would stay 0.
void ForgetAppliedSignalingEncryption(void) {
    EncryptionRequest& r = request();
    std::lock_guard<std::mutex> hold(r.lock);
    // A pair no request can hold: the next pass applies whatever is asked.
    r.appliedMode = -1;
    r.appliedByte = -1;
}
