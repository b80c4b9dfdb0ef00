/*
 * Converts STUN messages between wire bytes and StunMessage, in big-endian order. Decoding checks
 * the header, then walks the attributes and stops at the first fault; the caller gets a filled
 * message just when the whole input passes. Encoding writes the attributes that are present in a
 * fixed order and sets the body length last. A round trip need not give the same bytes: skipped
 * attributes are lost and the padding of an error reason becomes spaces.
 */
#include "stun/StunMessage.h"

#include <cstdio>

namespace vq::stun {

namespace {

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t get32(const uint8_t* p) {
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would be
    // shifted into the sign bit.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v >> 16));
    put16(b, static_cast<uint16_t>(v));
}

constexpr uint8_t kFamilyIpv4 = 0x01;

StunParseError readAddress(const uint8_t* v, uint16_t len, std::optional<StunAddress>& slot) {
    if (slot) return StunParseError::DuplicateAttribute;
    if (len != 8) return StunParseError::BadAttributeLength;
    if (v[1] != kFamilyIpv4) return StunParseError::BadAddressFamily;
    slot = StunAddress{get32(v + 4), get16(v + 2)};
    return StunParseError::Ok;
}

void writeAddress(std::vector<uint8_t>& b, uint16_t type, const std::optional<StunAddress>& a) {
    if (!a) return;
    put16(b, type);
    // The length counts the value alone; with the four bytes of type and length the attribute
    // takes 12.
    put16(b, 8);
    b.push_back(0);
    b.push_back(kFamilyIpv4);
    put16(b, a->port);
    put32(b, a->ip);
}

} // namespace

std::string addressText(const StunAddress& a, bool withPort) {
    char buf[32];
    if (withPort)
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u:%u", (a.ip >> 24) & 0xff, (a.ip >> 16) & 0xff, (a.ip >> 8) & 0xff,
                      a.ip & 0xff, a.port);
    else
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (a.ip >> 24) & 0xff, (a.ip >> 16) & 0xff, (a.ip >> 8) & 0xff,
                      a.ip & 0xff);
    return buf;
}

const char* stunParseErrorName(StunParseError e) {
    // There is no default case, so compilers that check enum switches can point out a value
    // without a name.
    switch (e) {
    case StunParseError::Ok:
        return "ok";
    case StunParseError::TooShort:
        return "too short";
    case StunParseError::TooLong:
        return "too long";
    case StunParseError::BadType:
        return "bad message type";
    case StunParseError::BadLength:
        return "bad message length";
    case StunParseError::AttributeOverrun:
        return "attribute overrun";
    case StunParseError::BadAttributeLength:
        return "bad attribute length";
    case StunParseError::BadAddressFamily:
        return "bad address family";
    case StunParseError::BadErrorCode:
        return "bad error code";
    case StunParseError::DuplicateAttribute:
        return "duplicate attribute";
    case StunParseError::UnknownMandatoryAttribute:
        return "unknown mandatory attribute";
    }
    return "unknown";
}

// len must be the size of the whole datagram. After any failure *out is a blank message, never the
// caller's old one or a half-read one.
StunParseError decodeStunMessage(const uint8_t* data, size_t len, StunMessage* out) {
    if (!out) return StunParseError::TooShort;
    *out = StunMessage{};
    if (!data || len < kHeaderSize) return StunParseError::TooShort;
    if (len > kMaxMessageSize) return StunParseError::TooLong;
    uint16_t type = get16(data);
    if (type & 0xC000) return StunParseError::BadType;
    uint16_t bodyLen = get16(data + 2);
    // The stated length must match the datagram exactly: 32 bytes with a 20-byte header must say
    // 12. As the body and each attribute step are multiples of four, the walk below ends exactly
    // at len.
    if (bodyLen != len - kHeaderSize || (bodyLen % 4) != 0) return StunParseError::BadLength;
    StunMessage m;
    m.type = type;
    for (size_t i = 0; i < m.tid.size(); ++i)
        m.tid[i] = data[4 + i];

    size_t pos = kHeaderSize;
    while (pos < len) {
        if (len - pos < 4) return StunParseError::AttributeOverrun;
        uint16_t at = get16(data + pos);
        uint16_t alen = get16(data + pos + 2);
        // Values are padded to a multiple of four; this protocol's own attributes never need it.
        size_t padded = (static_cast<size_t>(alen) + 3) & ~static_cast<size_t>(3);
        // The padded length has to fit, not just the stated one: a value of 5 bytes needs 8 and is
        // refused when 4 are left. This also keeps pos from passing len.
        if (padded > len - pos - 4) return StunParseError::AttributeOverrun;
        const uint8_t* v = data + pos + 4;
        StunParseError e = StunParseError::Ok;
        switch (at) {
        case kAttrMappedAddress:
            e = readAddress(v, alen, m.mappedAddress);
            break;
        case kAttrResponseAddress:
            e = readAddress(v, alen, m.responseAddress);
            break;
        case kAttrSourceAddress:
            e = readAddress(v, alen, m.sourceAddress);
            break;
        case kAttrChangedAddress:
            e = readAddress(v, alen, m.changedAddress);
            break;
        case kAttrReflectedFrom:
            e = readAddress(v, alen, m.reflectedFrom);
            break;
        case kAttrChangeRequest:
            if (m.changeRequest)
                e = StunParseError::DuplicateAttribute;
            else if (alen != 4)
                e = StunParseError::BadAttributeLength;
            else
                m.changeRequest = get32(v);
            break;
        case kAttrErrorCode:
            if (m.errorCode) {
                e = StunParseError::DuplicateAttribute;
            } else if (alen < 4) {
                e = StunParseError::BadAttributeLength;
            } else {
                // The class is the low three bits of the third byte and the number is the fourth:
                // 04 14 gives 4 * 100 + 20 = 420. The limits keep codes within 100 to 699.
                int cls = v[2] & 0x07;
                int num = v[3];
                if (cls < 1 || cls > 6 || num > 99) {
                    e = StunParseError::BadErrorCode;
                } else {
                    StunErrorCode ec;
                    ec.code = cls * 100 + num;
                    // alen is the unpadded length, so proper padding stays out of the reason. The
                    // trimming below is for senders that count the padding in.
                    ec.reason.assign(reinterpret_cast<const char*>(v + 4), alen - 4);
                    // Reasons are padded with zeros or spaces by some servers.
                    while (!ec.reason.empty() && (ec.reason.back() == '\0' || ec.reason.back() == ' '))
                        ec.reason.pop_back();
                    m.errorCode = std::move(ec);
                }
            }
            break;
        // These are known but not used: their values go unchecked and they may repeat. Without
        // these cases, the ones numbered up to 0x7fff would be refused below.
        case kAttrUsername:
        case kAttrPassword:
        case kAttrMessageIntegrity:
        case kAttrUnknownAttributes:
        case kAttrXorMappedAddress:
            ++m.skippedAttributes;
            break;
        default:
            // Types up to 0x7fff must be understood by the receiver, so 0x0030 rejects the whole
            // message, while 0x8022 is just counted.
            if (at <= 0x7fff) return StunParseError::UnknownMandatoryAttribute;
            ++m.skippedAttributes;
            break;
        }
        if (e != StunParseError::Ok) return e;
        pos += 4 + padded;
    }
    *out = std::move(m);
    return StunParseError::Ok;
}

std::vector<uint8_t> encodeStunMessage(const StunMessage& m) {
    std::vector<uint8_t> b;
    b.reserve(128);
    put16(b, m.type);
    put16(b, 0); // length, filled below
    b.insert(b.end(), m.tid.begin(), m.tid.end());
    // Decoding takes attributes in any order, but the tests compare encoded bytes, so moving a
    // line here changes what they expect.
    writeAddress(b, kAttrMappedAddress, m.mappedAddress);
    writeAddress(b, kAttrResponseAddress, m.responseAddress);
    if (m.changeRequest) {
        put16(b, kAttrChangeRequest);
        put16(b, 4);
        put32(b, *m.changeRequest);
    }
    writeAddress(b, kAttrSourceAddress, m.sourceAddress);
    writeAddress(b, kAttrChangedAddress, m.changedAddress);
    if (m.errorCode) {
        // The padding is counted in the attribute's length: "Unknown Attribute" grows from 17 to
        // 20 bytes and the length is 24. decodeStunMessage strips those spaces again.
        std::string reason = m.errorCode->reason.substr(0, 128);
        while (reason.size() % 4)
            reason.push_back(' ');
        int code = m.errorCode->code;
        put16(b, kAttrErrorCode);
        put16(b, static_cast<uint16_t>(4 + reason.size()));
        put16(b, 0);
        // The reverse of the split in decodeStunMessage: 420 becomes 4 and 20. The code is not
        // range-checked here.
        b.push_back(static_cast<uint8_t>((code / 100) & 0x07));
        b.push_back(static_cast<uint8_t>(code % 100));
        b.insert(b.end(), reason.begin(), reason.end());
    }
    writeAddress(b, kAttrReflectedFrom, m.reflectedFrom);
    // The length leaves out the header, so a message with one address says 12. It can be known
    // just now, after all attributes are written.
    size_t body = b.size() - kHeaderSize;
    b[2] = static_cast<uint8_t>(body >> 8);
    b[3] = static_cast<uint8_t>(body);
    return b;
}

std::vector<uint8_t> encodeBindingRequest(const TransactionId& tid, uint32_t changeFlags) {
    StunMessage m;
    m.type = kBindingRequest;
    m.tid = tid;
    // Zero flags leave the attribute out altogether, so a plain request is the bare header;
    // otherwise it adds 8 bytes.
    if (changeFlags) m.changeRequest = changeFlags;
    return encodeStunMessage(m);
}

} // namespace vq::stun
