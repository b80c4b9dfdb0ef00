/*
 * Turns the elements of a decoded answer into the caller's fixed-size blocks and records. Block
 * and record texts go through text(), which converts them to the code page given at construction
 * and cuts them to the field. devices() and device() choose the record layout by kind and hand
 * each usable item to fill(), which also brings the numbers into range. Absent texts and blocks
 * leave their destination as it was, so a field that should read as empty has to be cleared
 * beforehand.
 */
#include "Copy.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "TextConv.h"

namespace vq::wsagent {

namespace {

constexpr int32_t kNatUnknown = 4;

bool present(const char* s) {
    return s && *s;
}

template <class Item> bool usable(const Item* item) {
    return item && present(item->EquipNo) && present(item->Account) && present(item->Online);
}

} // namespace

int32_t decimalValue(const char* text) {
    if (!text) return 0;
    const long v = std::strtol(text, nullptr, 10);
    // strtol saturates by itself, so these limits matter where long is wider than 32 bits: there
    // "3000000000" becomes 2147483647.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void AnswerCopy::text(char* dst, int32_t size, const char* utf8) const {
    if (!dst || size <= 0 || !utf8) return;
    const std::string local = fromUtf8(codePage_, utf8);
    // The cut counts bytes after the conversion: with size 8 at most 7 bytes are copied, and
    // dst[7] is the last place the terminator can take.
    const size_t n = std::min(local.size(), static_cast<size_t>(size) - 1);
    std::memcpy(dst, local.data(), n);
    dst[n] = '\0';
}

void AnswerCopy::errorInfo(ErrorInfoBlock* dst, const ns1__ErrorInfo* src) const {
    if (!dst || !src) return;
    slot(dst->Code, src->Code);
    slot(dst->Description, src->Description);
}

void AnswerCopy::bulletin(BulletinBlock* dst, const ns1__Bulletin* src) const {
    if (!dst || !src) return;
    slot(dst->Type, src->Type);
    slot(dst->Message, src->Message);
}

void AnswerCopy::sipServer(SipServerBlock* dst, const ns1__SipServer* src) const {
    if (!dst || !src) return;
    slot(dst->Name, src->Name);
    slot(dst->Domain, src->Domain);
    slot(dst->IP, src->IP);
    slot(dst->Port, src->Port);
}

void AnswerCopy::stunServer(StunServerBlock* dst, const ns1__StunServer* src) const {
    if (!dst || !src) return;
    slot(dst->Server, src->Server);
    slot(dst->Port, src->Port);
}

void AnswerCopy::account(AccountBlock* dst, const ns1__UserConfigInfo* src) const {
    if (!dst || !src) return;
    slot(dst->Account, src->Account);
    slot(dst->Password, src->Password);
}

template <class Record, class Item> void AnswerCopy::fill(Record& dst, const Item& src) const {
    slot(dst.EquipNo, src.EquipNo);
    slot(dst.Name, src.Name);
    slot(dst.Account, src.Account);
    // Collapses to a flag: "2" and "-1" give 1, "0" and text without a number give 0.
    dst.Online = decimalValue(src.Online) != 0 ? 1 : 0;
    slot(dst.OEMID, src.OEMID);
    const int32_t nat = decimalValue(src.NAT);
    // The presence test is needed because an absent text also reads as 0, which is in range:
    // absent, "-1" and "7" all become 4, while "0" stays 0.
    dst.NAT = present(src.NAT) && nat >= 0 && nat <= kNatUnknown ? nat : kNatUnknown;
    slot(dst.SipIpAddr, src.SipIpAddr);
    const int32_t port = decimalValue(src.SipPort);
    dst.SipPort = port > 0 ? port : 0;
    sipServer(&dst.SipServer, src.SipServer);
    sipServer(&dst.SipServerEx1, src.SipServerEx1);
    sipServer(&dst.SipServerEx2, src.SipServerEx2);
    stunServer(&dst.StunServer, src.StunServer);
    stunServer(&dst.StunServerEx1, src.StunServerEx1);
    stunServer(&dst.StunServerEx2, src.StunServerEx2);
    // Discarded at compile time for the compact record, which therefore need not have these
    // fields.
    if constexpr (std::is_same_v<Record, DeviceInfoRecord>) {
        slot(dst.DevAttr, src.DevAttr);
        slot(dst.Platform, src.Platform);
        slot(dst.HwCaps, src.HwCaps);
        slot(dst.CurrentFirmwareVersion, src.CurrentFirmwareVersion);
        slot(dst.Hairpin, src.Hairpin);
        slot(dst.LocalAddrInfo, src.LocalAddrInfo);
    }
}

void AnswerCopy::devices(void* records, int32_t capacity, int32_t* count, RecordKind kind,
                         const UserDeviceList* list) const {
    const int32_t listed = list && list->__ptrItem && list->__size > 0 ? list->__size : 0;
    if (!records || capacity <= 0) {
        if (count) *count = listed;
        return;
    }
    int32_t copied = 0;
    // Stopping instead of skipping keeps record i matched to item i: if the third of five items
    // lacks Account, two are copied and the count is 2.
    while (copied < capacity && copied < listed && usable(list->__ptrItem[copied])) {
        const DeviceInfo& item = *list->__ptrItem[copied];
        if (kind == RecordKind::Full)
            fill(static_cast<DeviceInfoRecord*>(records)[copied], item);
        else
            fill(static_cast<CompactDeviceInfoRecord*>(records)[copied], item);
        ++copied;
    }
    if (count) *count = copied;
}

void AnswerCopy::device(void* record, RecordKind kind, const ns1__DeviceInfo* src) const {
    if (!record || !usable(src)) return;
    if (kind == RecordKind::Full)
        fill(*static_cast<DeviceInfoRecord*>(record), *src);
    else
        fill(*static_cast<CompactDeviceInfoRecord*>(record), *src);
}

void AnswerCopy::transport(int32_t* dst, const char* text) {
    if (dst) *dst = present(text) ? decimalValue(text) : 0;
}

} // namespace vq::wsagent
