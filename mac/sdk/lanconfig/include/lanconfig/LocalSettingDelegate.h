#pragma once
// The callbacks of a LocalSetting. Every one is optional (an empty body is "not implemented"),
// runs on the main thread and takes the reporting LocalSetting first. A result pointer is the
// reply record, an empty record (the exchange ended before any matching reply) or null (the
// command timed out).
#include <vector>

#include "lanconfig/LocalSettingResult.h"
#include "session/SdkError.h"
#include "session/TermDevice.h"

namespace vq::lan {

class LocalSetting;

class LocalSettingDelegate {
public:
    virtual ~LocalSettingDelegate() = default;

    // The search's cameras, possibly none; exactly once per search.
    virtual void onSearchCameraFinished(LocalSetting&, const std::vector<sdk::TermDeviceRef>& /*deviceList*/) {}
    // The survey's networks (one record per network), or null when the survey could not be sent.
    virtual void onSearchWifiFinished(LocalSetting&, const std::vector<LocalSettingResult>* /*result*/) {}
    // The firmware upload's outcome.
    virtual void onUpdateFirmwareFinished(LocalSetting&, bool /*successOrFail*/, sdk::SdkError /*error*/) {}

    virtual void onGetNameAndStatusFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onSetNameFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onGetVideoConfigFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onSetVideoConfigFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onGetAudioConfigFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onSetAudioConfigFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onGetEthernetConfigFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onSetEthernetConfigFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onGetWifiConfigFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onSetWifiConfigFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onRestoreConfigFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onRestartSystemFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onFormatMemoryCardFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onGetVideoRtpKeyFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onSetVideoRtpKeyFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onAuthAdminInfoFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onSetAdminInfoFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onAuthUserInfoFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onSetUserInfoFinished(LocalSetting&, const LocalSettingResult*) {}
    // Configuration key name mapped to its value, beside the reply's envelope fields.
    virtual void onGetGeneralConfigFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onSetGeneralConfigFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onRestartHttpFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onRestartVideoServiceFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onRestartSnapshotFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onGetModeFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onSetModeFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onRestoreFirmwareFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onGetTimeFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onSetTimeFinished(LocalSetting&, const LocalSettingResult*) {}
    virtual void onTestFunctionFinished(LocalSetting&, const LocalSettingResult*) {}
};

using LocalSettingCallback = void (LocalSettingDelegate::*)(LocalSetting&, const LocalSettingResult*);

} // namespace vq::lan
