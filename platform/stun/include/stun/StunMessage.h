#pragma once
// RFC 3489 message codec: the 20-byte header and the attributes the NAT type test uses.
// Decoding is strict (lengths, families, duplicates); anything it rejects is dropped by the caller.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vq::stun {

constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kBindingResponse = 0x0101;
constexpr uint16_t kBindingErrorResponse = 0x0111;

constexpr uint16_t kAttrMappedAddress = 0x0001;
constexpr uint16_t kAttrResponseAddress = 0x0002;
constexpr uint16_t kAttrChangeRequest = 0x0003;
constexpr uint16_t kAttrSourceAddress = 0x0004;
constexpr uint16_t kAttrChangedAddress = 0x0005;
constexpr uint16_t kAttrUsername = 0x0006;
constexpr uint16_t kAttrPassword = 0x0007;
constexpr uint16_t kAttrMessageIntegrity = 0x0008;
constexpr uint16_t kAttrErrorCode = 0x0009;
constexpr uint16_t kAttrUnknownAttributes = 0x000a;
constexpr uint16_t kAttrReflectedFrom = 0x000b;
// Defined by the later revision of the protocol; servers of that revision send it to old clients too.
constexpr uint16_t kAttrXorMappedAddress = 0x0020;

// CHANGE-REQUEST flags.
constexpr uint32_t kChangeIp = 0x04;
constexpr uint32_t kChangePort = 0x02;

constexpr size_t kHeaderSize = 20;
// Largest message this client accepts or builds; a datagram beyond it is not one of ours.
constexpr size_t kMaxMessageSize = 1024;

using TransactionId = std::array<uint8_t, 16>;

// An IPv4 transport address, both parts in host byte order.
struct StunAddress {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const StunAddress&) const = default;
};
// Dotted decimal, most significant byte first, and ":port" when withPort.
std::string addressText(const StunAddress& a, bool withPort = true);

struct StunErrorCode {
    int code = 0; // class * 100 + number
    std::string reason;
    bool operator==(const StunErrorCode&) const = default;
};

struct StunMessage {
    uint16_t type = 0;
    TransactionId tid{};
    std::optional<StunAddress> mappedAddress;
    std::optional<StunAddress> responseAddress;
    std::optional<uint32_t> changeRequest;
    std::optional<StunAddress> sourceAddress;
    std::optional<StunAddress> changedAddress;
    std::optional<StunAddress> reflectedFrom;
    std::optional<StunErrorCode> errorCode;
    // Attributes recognised but not kept (credentials, the later revision's XOR address) and
    // optional ones (type above 0x7fff) that are skipped.
    int skippedAttributes = 0;
};

enum class StunParseError {
    Ok = 0,
    TooShort,                  // fewer than 20 bytes
    TooLong,                   // beyond kMaxMessageSize
    BadType,                   // top two bits set: not a message of this protocol
    BadLength,                 // header length differs from the datagram, or is not a multiple of 4
    AttributeOverrun,          // an attribute runs past the end of the message
    BadAttributeLength,        // an attribute of a fixed size has another size
    BadAddressFamily,          // an address attribute that is not IPv4
    BadErrorCode,              // an ERROR-CODE outside 100..699
    DuplicateAttribute,        // an attribute the message carries twice
    UnknownMandatoryAttribute, // type 0x7fff or below that this client does not know
};
const char* stunParseErrorName(StunParseError e);

StunParseError decodeStunMessage(const uint8_t* data, size_t len, StunMessage* out);

// Writes the header and every attribute the message holds, in attribute-number order.
std::vector<uint8_t> encodeStunMessage(const StunMessage& m);

// A Binding Request; a CHANGE-REQUEST attribute is added only when flags are non-zero, so the plain
// request is also understood by servers that dropped that attribute.
std::vector<uint8_t> encodeBindingRequest(const TransactionId& tid, uint32_t changeFlags);

} // namespace vq::stun
