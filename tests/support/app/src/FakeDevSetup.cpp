/*
 * Swaps the local device scan, configuration and wireless scan entries of the Exports() table for
 * recording functions, and puts the saved ones back on destruction. The entries are plain function
 * pointers, so they reach the live instance through gCurrent. An entry logs its arguments through
 * record and returns the scripted result or a fallback, often worked out from the test's lists.
 * Scan records and networks have one cursor each, shared by all handles, while added configuration
 * values are kept per handle. Callers execute, seek and then export, since an export without a
 * current record fails.
 */
#include "apptest/FakeDevSetup.h"

#include <cstdio>
#include <cstdlib>

namespace vq::apptest {
namespace {
// Set from construction to destruction. The entries dereference it unchecked, so they may be
// called only while an instance lives.
FakeDevSetup* gCurrent = nullptr;
FakeDevSetup& f() {
    return *gCurrent;
}
// Logs item ids at a fixed width, so 0x1F is recorded as 0x0000001F and a test has to expect that
// form. The ten characters and the terminator fit the buffer.
std::string hexArg(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", v);
    return text;
}
} // namespace

// clang-format off
#define VQ_FAKE_DEVSETUP_ENTRIES(X)                                                                                    \
    X(LocalDeviceScanInit, ScanInit) X(LocalDeviceScanExecute, ScanExecute)                                            \
    X(LocalDeviceScanQueryErrorCode, ScanQueryErrorCode) X(LocalDeviceScanQueryCount, ScanQueryCount)                  \
    X(LocalDeviceScanSeekToFirst, ScanSeekToFirst) X(LocalDeviceScanSeekToNext, ScanSeekToNext)                        \
    X(LocalDeviceScanSeekToItem, ScanSeekToItem) X(LocalDeviceScanExportInfo, ScanExportInfo)                          \
    X(LocalDeviceScanUninit, ScanUninit) X(LocalConfigInit, ConfigInit) X(LocalConfigAdd, ConfigAdd)                   \
    X(LocalConfigRemove, ConfigRemove) X(LocalConfigRemoveAll, ConfigRemoveAll)                                        \
    X(LocalConfigQueryExecute, ConfigQueryExecute) X(LocalConfigCommitExecute, ConfigCommitExecute)                    \
    X(LocalConfigExport, ConfigExport) X(LocalConfigQueryErrorCode, ConfigQueryErrorCode)                              \
    X(LocalConfigUninit, ConfigUninit) X(LocalWirelessScanInit, WifiInit) X(LocalWirelessScanExecute, WifiExecute)     \
    X(LocalWirelessScanQueryCount, WifiQueryCount) X(LocalWirelessScanSeekToFirst, WifiSeekToFirst)                    \
    X(LocalWirelessScanSeekToNext, WifiSeekToNext) X(LocalWirelessScanExportInfo, WifiExportInfo)                      \
    X(LocalWirelessScanQueryErrorCode, WifiQueryErrorCode) X(LocalWirelessScanUninit, WifiUninit)
// clang-format on

FakeDevSetup::FakeDevSetup() : saved_(Exports()) {
    // A second instance would save the first one's fakes as the entries to restore, so it stops
    // the process at once.
    if (gCurrent) std::abort();
    gCurrent = this;
// Expands to one assignment per pair of the list. The destructor walks the same list, so a pair
// added there is both installed and restored.
#define VQ_INSTALL(entry, fake) Exports().entry = &fake;
    VQ_FAKE_DEVSETUP_ENTRIES(VQ_INSTALL)
#undef VQ_INSTALL
}

FakeDevSetup::~FakeDevSetup() {
// Puts back just the listed entries; other changes made to the table meanwhile stay.
#define VQ_RESTORE(entry, fake) Exports().entry = saved_.entry;
    VQ_FAKE_DEVSETUP_ENTRIES(VQ_RESTORE)
#undef VQ_RESTORE
    gCurrent = nullptr;
}

int32_t FakeDevSetup::exportFrom(const std::vector<std::map<uint32_t, std::string>>& list, int32_t cursor,
                                 uint32_t item, char* out, int32_t size) {
    // Blanked first, so a failed export leaves an empty text and not the caller's old bytes.
    CopyOut("", out, size);
    // A cursor of -1 means that no record is current. With two records, 0 and 1 are accepted and 2
    // gives -1.
    if (cursor < 0 || cursor >= static_cast<int32_t>(list.size())) return -1;
    const auto& record = list[static_cast<size_t>(cursor)];
    auto it = record.find(item);
    // An item that the record lacks is not an error: the text is empty and the result is 0.
    CopyOut(it == record.end() ? std::string() : it->second, out, size);
    return 0;
}

LocalDeviceScanHandle FakeDevSetup::ScanInit(int32_t timeoutMs, const char* clientIp, const char* deviceSn,
                                             const char* deviceMac, int32_t acceptEmptySn) {
    // The recorded result only decides between a handle and null: the fallback 1 gives a handle, a
    // scripted 0 gives null. A serial is used up only on success, and the three kinds of handle
    // share the counter, so the first two successful inits of whatever kind are h1 and h2.
    return f().record("LocalDeviceScanInit",
                      {Arg(timeoutMs), Arg(clientIp), Arg(deviceSn), Arg(deviceMac), Arg(acceptEmptySn)}, 1)
               ? MakeHandle(++f().nextSerial_)
               : nullptr;
}
int32_t FakeDevSetup::ScanExecute(LocalDeviceScanHandle h) {
    // Back to before the first record, so that the next SeekToNext lands on record 0.
    f().scanCursor_ = -1;
    return f().record("LocalDeviceScanExecute", {HandleArg(h)}, f().scanRecords.empty() ? -1 : 0);
}
int32_t FakeDevSetup::ScanQueryErrorCode(LocalDeviceScanHandle h) {
    return f().record("LocalDeviceScanQueryErrorCode", {HandleArg(h)}, f().errorCode);
}
int32_t FakeDevSetup::ScanQueryCount(LocalDeviceScanHandle h) {
    return f().record("LocalDeviceScanQueryCount", {HandleArg(h)}, static_cast<int32_t>(f().scanRecords.size()));
}
int32_t FakeDevSetup::ScanSeekToFirst(LocalDeviceScanHandle h) {
    bool any = !f().scanRecords.empty();
    // The cursor follows the list and not the returned value: a scripted -1 still moves it.
    if (any) f().scanCursor_ = 0;
    return f().record("LocalDeviceScanSeekToFirst", {HandleArg(h)}, any ? 0 : -1);
}
int32_t FakeDevSetup::ScanSeekToNext(LocalDeviceScanHandle h) {
    // With two records the cursor goes from -1 to 0 to 1; a third step returns -1 and stays on 1,
    // so an export still reads the last record.
    bool more = f().scanCursor_ + 1 < static_cast<int32_t>(f().scanRecords.size());
    if (more) ++f().scanCursor_;
    return f().record("LocalDeviceScanSeekToNext", {HandleArg(h)}, more ? 0 : -1);
}
int32_t FakeDevSetup::ScanSeekToItem(LocalDeviceScanHandle h, int32_t index) {
    bool ok = index >= 0 && index < static_cast<int32_t>(f().scanRecords.size());
    // An index out of range leaves the current record as it was.
    if (ok) f().scanCursor_ = index;
    return f().record("LocalDeviceScanSeekToItem", {HandleArg(h), Arg(index)}, ok ? 0 : -1);
}
int32_t FakeDevSetup::ScanExportInfo(LocalDeviceScanHandle h, ScanItemId item, char* out, int32_t size) {
    // Runs before the recording, so the buffer is filled even when a scripted result then reports
    // failure.
    int32_t r = exportFrom(f().scanRecords, f().scanCursor_, item, out, size);
    return f().record("LocalDeviceScanExportInfo", {HandleArg(h), hexArg(item), Arg(size)}, r);
}
// Records and cursor belong to the fake and not to the handle, so they outlast it.
int32_t FakeDevSetup::ScanUninit(LocalDeviceScanHandle h) {
    return f().record("LocalDeviceScanUninit", {HandleArg(h)});
}

LocalConfigHandle FakeDevSetup::ConfigInit(int32_t timeoutMs, LocalConfigType type, const char* clientIp,
                                           const char* clientMac, const char* gatewayIp, const char* gatewayMac,
                                           const char* deviceSn, const char* deviceMac, const char* user,
                                           const char* password) {
    // Same convention as ScanInit: a scripted 0 yields a null handle. Arguments are logged in
    // parameter order, with null pointers as "(null)".
    return f().record("LocalConfigInit",
                      {Arg(timeoutMs), Arg(type), Arg(clientIp), Arg(clientMac), Arg(gatewayIp), Arg(gatewayMac),
                       Arg(deviceSn), Arg(deviceMac), Arg(user), Arg(password)},
                      1)
               ? MakeHandle(++f().nextSerial_)
               : nullptr;
}
int32_t FakeDevSetup::ConfigAdd(LocalConfigHandle h, LocalConfigItemId item, const char* value, int32_t replace) {
    int32_t r =
        f().record("LocalConfigAdd", {HandleArg(h), hexArg(static_cast<uint32_t>(item)), Arg(value), Arg(replace)});
    // Stored only when the call reports 0, so a scripted failure leaves the earlier value. A null
    // value is kept as an empty text, and the replace flag is only logged: a second add of an item
    // overwrites the first either way.
    if (r == 0) f().added[HandleSerial(h)][static_cast<uint32_t>(item)] = value ? value : "";
    return r;
}
int32_t FakeDevSetup::ConfigRemove(LocalConfigHandle h, LocalConfigItemId item) {
    // Removed whatever result is scripted, unlike in ConfigAdd.
    f().added[HandleSerial(h)].erase(static_cast<uint32_t>(item));
    return f().record("LocalConfigRemove", {HandleArg(h), hexArg(static_cast<uint32_t>(item))});
}
int32_t FakeDevSetup::ConfigRemoveAll(LocalConfigHandle h) {
    // Empties the handle's values but keeps its entry in added; ConfigUninit drops the entry.
    f().added[HandleSerial(h)].clear();
    return f().record("LocalConfigRemoveAll", {HandleArg(h)});
}
// Changes nothing in the fake; what a query finds is whatever the test put in configAnswers.
int32_t FakeDevSetup::ConfigQueryExecute(LocalConfigHandle h) {
    return f().record("LocalConfigQueryExecute", {HandleArg(h)});
}
int32_t FakeDevSetup::ConfigCommitExecute(LocalConfigHandle h) {
    return f().record("LocalConfigCommitExecute", {HandleArg(h)});
}
int32_t FakeDevSetup::ConfigExport(LocalConfigHandle h, LocalConfigItemId item, char* out, int32_t size) {
    uint32_t key = static_cast<uint32_t>(item);
    // Yields an empty map for a handle that nothing was added to.
    const auto& given = f().added[HandleSerial(h)];
    auto answered = f().configAnswers.find(key);
    auto stored = given.find(key);
    bool found = answered != f().configAnswers.end() || stored != given.end();
    // The test's answer wins over a value added through the handle: with "a" added and "b"
    // answered, "b" comes out. With neither, the text is empty and the fallback is -1.
    CopyOut(answered != f().configAnswers.end() ? answered->second
            : stored != given.end()             ? stored->second
                                                : "",
            out, size);
    return f().record("LocalConfigExport", {HandleArg(h), hexArg(key), Arg(size)}, found ? 0 : -1);
}
int32_t FakeDevSetup::ConfigQueryErrorCode(LocalConfigHandle h) {
    return f().record("LocalConfigQueryErrorCode", {HandleArg(h)}, f().errorCode);
}
int32_t FakeDevSetup::ConfigUninit(LocalConfigHandle h) {
    // The handle's values go with it, so a test that checks added must do so before the uninit.
    f().added.erase(HandleSerial(h));
    return f().record("LocalConfigUninit", {HandleArg(h)});
}

LocalWirelessScanHandle FakeDevSetup::WifiInit(int32_t timeoutMs, const char* clientIp, const char* clientMac,
                                               const char* gatewayIp, const char* gatewayMac, const char* deviceSn,
                                               const char* deviceMac, const char* user, const char* password) {
    return f().record("LocalWirelessScanInit",
                      {Arg(timeoutMs), Arg(clientIp), Arg(clientMac), Arg(gatewayIp), Arg(gatewayMac), Arg(deviceSn),
                       Arg(deviceMac), Arg(user), Arg(password)},
                      1)
               ? MakeHandle(++f().nextSerial_)
               : nullptr;
}
int32_t FakeDevSetup::WifiExecute(LocalWirelessScanHandle h) {
    // Resets the cursor as ScanExecute does, but an empty list does not change the fallback here;
    // it shows in the count and the seeks.
    f().wifiCursor_ = -1;
    return f().record("LocalWirelessScanExecute", {HandleArg(h)});
}
int32_t FakeDevSetup::WifiQueryCount(LocalWirelessScanHandle h) {
    return f().record("LocalWirelessScanQueryCount", {HandleArg(h)}, static_cast<int32_t>(f().networks.size()));
}
int32_t FakeDevSetup::WifiSeekToFirst(LocalWirelessScanHandle h) {
    bool any = !f().networks.empty();
    // Moves a cursor of its own, so a device scan and a wireless scan can be walked side by side.
    if (any) f().wifiCursor_ = 0;
    return f().record("LocalWirelessScanSeekToFirst", {HandleArg(h)}, any ? 0 : -1);
}
int32_t FakeDevSetup::WifiSeekToNext(LocalWirelessScanHandle h) {
    bool more = f().wifiCursor_ + 1 < static_cast<int32_t>(f().networks.size());
    if (more) ++f().wifiCursor_;
    return f().record("LocalWirelessScanSeekToNext", {HandleArg(h)}, more ? 0 : -1);
}
int32_t FakeDevSetup::WifiExportInfo(LocalWirelessScanHandle h, WifiScanItemId item, char* out, int32_t size) {
    // Fills the buffer before recording, as ScanExportInfo does, and returns -1 until a seek has
    // chosen a network.
    int32_t r = exportFrom(f().networks, f().wifiCursor_, item, out, size);
    return f().record("LocalWirelessScanExportInfo", {HandleArg(h), hexArg(item), Arg(size)}, r);
}
int32_t FakeDevSetup::WifiQueryErrorCode(LocalWirelessScanHandle h) {
    return f().record("LocalWirelessScanQueryErrorCode", {HandleArg(h)}, f().errorCode);
}
int32_t FakeDevSetup::WifiUninit(LocalWirelessScanHandle h) {
    return f().record("LocalWirelessScanUninit", {HandleArg(h)});
}

} // namespace vq::apptest
