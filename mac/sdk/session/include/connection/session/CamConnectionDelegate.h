#pragma once
// The cloud account connection's outcomes, one success and one failure per operation, always on
// the main thread. Every one is optional: the defaults do nothing, so a delegate implements only
// what it listens to. Failure codes are the SDK's (SdkError.h).
#include <cstdint>
#include <map>
#include <string>

namespace vq::sdk {

class CamConnectionDelegate {
public:
    // A camera's cloud record: every leaf element of the answer, element name to text.
    using DeviceInfo = std::map<std::string, std::string>;

    virtual ~CamConnectionDelegate() = default;

    virtual void onLoginSuccess() {}
    virtual void onLoginFail(int64_t /*error*/) {}
    virtual void onRefreshNetworkDeviceListSuccess() {}
    virtual void onRefreshNetworkDeviceListFail(int64_t /*error*/) {}
    virtual void onLogoutSuccess() {}
    virtual void onLogoutFail(int64_t /*error*/) {}
    virtual void onAddDeviceSuccess() {}
    virtual void onAddDeviceFail(int64_t /*error*/) {}
    virtual void onRemoveDeviceSuccess() {}
    virtual void onRemoveDeviceFail(int64_t /*error*/) {}
    virtual void onRegisterDeviceSuccess() {}
    virtual void onRegisterDeviceFail(int64_t /*error*/) {}
    virtual void onClaimPasswordSuccess() {}
    virtual void onClaimPasswordFail(int64_t /*error*/) {}
    virtual void onModifyLoginInfoSuccess() {}
    virtual void onModifyLoginInfoFail(int64_t /*error*/) {}
    virtual void onResetLoginInfoSuccess() {}
    virtual void onResetLoginInfoFail(int64_t /*error*/) {}
    virtual void onQueryDeviceInfoSuccess(const DeviceInfo& /*info*/) {}
    virtual void onQueryDeviceInfoFail(int64_t /*error*/) {}
    virtual void onConfigureDeviceInfoSuccess() {}
    virtual void onConfigureDeviceInfoFail(int64_t /*error*/) {}
    virtual void onCheckVersionSuccess() {}
    virtual void onCheckVersionFail(int64_t /*error*/) {}
};

} // namespace vq::sdk
