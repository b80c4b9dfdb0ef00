// The TestService exports: each finds its handle among the live ones, holds the handle's lock for
// its whole run (Execute included) and keeps the outcome as the handle's last error.
#include <algorithm>
#include <cstring>

#include "DevProbe/DevProbe.h"
#include "config/LiveHandles.h"
#include "devprobe/FactoryTest.h"
#include "devprobe/TestServiceItems.h"
#include "devprobe/TestServiceRecord.h"

using devprobe::kTestServiceMagic;
using devprobe::TestServiceRecord;

namespace {

// -1 for a pointer that is not a live handle; otherwise last error 0, the work, and its code kept
// when it fails.
template <class Work> int32_t onHandle(TestServiceHandle handle, Work work) {
    return config::onLiveHandle<TestServiceRecord>(handle, kTestServiceMagic, work);
}

} // namespace

DEVPROBE_API TestServiceHandle TestServiceInit(int32_t timeoutMs, TestServiceType type, const char* deviceIp,
                                               int32_t port) {
    const devprobe::TestType* testType = devprobe::testType(type);
    if (!testType || !deviceIp || !*deviceIp) return nullptr;
    return config::newHandle<TestServiceRecord>(
        kTestServiceMagic,
        [&](TestServiceRecord& r) {
            r.timeoutMs = timeoutMs;
            r.deviceIp = deviceIp; // tested when the test runs
            r.port = port < 1 ? devprobe::kFactoryPort : port;
        },
        testType);
}

DEVPROBE_API int32_t TestServiceAdd(TestServiceHandle handle, TestServiceItemId itemId, const char* value) {
    return onHandle(handle, [&](TestServiceRecord& r) { return devprobe::addItem(r, itemId, value); });
}

DEVPROBE_API int32_t TestServiceRemove(TestServiceHandle handle, TestServiceItemId itemId) {
    return onHandle(handle, [&](TestServiceRecord& r) { return devprobe::removeItem(r, itemId); });
}

DEVPROBE_API int32_t TestServiceRemoveAll(TestServiceHandle handle) {
    return onHandle(handle, [](TestServiceRecord& r) {
        devprobe::removeAllItems(r);
        return static_cast<int32_t>(CONFIG_OK);
    });
}

DEVPROBE_API int32_t TestServiceExport(TestServiceHandle handle, TestServiceItemId itemId, char* out, int32_t outLen) {
    return onHandle(handle, [&](TestServiceRecord& r) -> int32_t {
        if (out && outLen > 0) std::memset(out, 0, static_cast<size_t>(outLen));
        if (!out || outLen <= 0) return CONFIG_ERROR_ARGUMENT;
        devprobe::ExportedItem item;
        const int32_t code = devprobe::exportItem(r, itemId, &item);
        if (code != CONFIG_OK) return code;
        const size_t room = static_cast<size_t>(outLen) - (item.raw ? 0 : 1);
        std::memcpy(out, item.bytes.data(), std::min(item.bytes.size(), room));
        return CONFIG_OK;
    });
}

DEVPROBE_API int32_t TestServiceExecute(TestServiceHandle handle) {
    return onHandle(handle, [](TestServiceRecord& r) { return devprobe::runFactoryTest(r); });
}

DEVPROBE_API int32_t TestServiceQueryErrorCode(TestServiceHandle handle) {
    return config::lastErrorOf<TestServiceRecord>(handle, kTestServiceMagic);
}

DEVPROBE_API int32_t TestServiceUninit(TestServiceHandle handle) {
    return config::releaseHandle<TestServiceRecord>(handle, kTestServiceMagic);
}
