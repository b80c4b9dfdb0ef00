// The one table of library exports the application calls: IdleGate, UdpLink (bound by ordinal
// through W32Compat's GetProcAddress, as on Windows), DevSetup, FwUpdate and CloudAcct. Every
// window reaches those libraries through Exports(); a test replaces single entries (one failing
// export, the rest real) with ScopedExport, or whole libraries with the recording fakes.
#pragma once

#include <cstdint>

#include "CloudAcct/CloudAcct.h"
#include "DevSetup/DevSetup.h"
#include "DevSetup/DeviceScan.h"
#include "DevSetup/WirelessScan.h"
#include "FwUpdate/FwUpdate.h"
#include "IdleGate/IdleGate.h"
#include "UdpLink/UdpLink.h"

struct AppExports {
    // IdleGate
    decltype(&::AcquireSessionIdleStatus) AcquireSessionIdleStatus = ::AcquireSessionIdleStatus;
    decltype(&::ReleaseSessionIdleStatus) ReleaseSessionIdleStatus = ::ReleaseSessionIdleStatus;

    // UdpLink, by ordinal; null when the library or an ordinal cannot be found.
    PFN_InitUdpSocketIntf InitUdpSocketIntf = nullptr;                       // 2
    PFN_DeinitUdpSocketIntf DeinitUdpSocketIntf = nullptr;                   // 3
    PFN_EnumHostIPSubMaskAddressList EnumHostIPSubMaskAddressList = nullptr; // 6
    PFN_EnumAddressList EnumAddressList = nullptr;                           // 13

    // DevSetup: the camera scan
    decltype(&::LocalDeviceScanInit) LocalDeviceScanInit = ::LocalDeviceScanInit;
    decltype(&::LocalDeviceScanExecute) LocalDeviceScanExecute = ::LocalDeviceScanExecute;
    decltype(&::LocalDeviceScanQueryErrorCode) LocalDeviceScanQueryErrorCode = ::LocalDeviceScanQueryErrorCode;
    decltype(&::LocalDeviceScanQueryCount) LocalDeviceScanQueryCount = ::LocalDeviceScanQueryCount;
    decltype(&::LocalDeviceScanSeekToFirst) LocalDeviceScanSeekToFirst = ::LocalDeviceScanSeekToFirst;
    decltype(&::LocalDeviceScanSeekToNext) LocalDeviceScanSeekToNext = ::LocalDeviceScanSeekToNext;
    decltype(&::LocalDeviceScanSeekToItem) LocalDeviceScanSeekToItem = ::LocalDeviceScanSeekToItem;
    decltype(&::LocalDeviceScanExportInfo) LocalDeviceScanExportInfo = ::LocalDeviceScanExportInfo;
    decltype(&::LocalDeviceScanUninit) LocalDeviceScanUninit = ::LocalDeviceScanUninit;
    // DevSetup: LAN configuration
    decltype(&::LocalConfigInit) LocalConfigInit = ::LocalConfigInit;
    decltype(&::LocalConfigAdd) LocalConfigAdd = ::LocalConfigAdd;
    decltype(&::LocalConfigRemove) LocalConfigRemove = ::LocalConfigRemove;
    decltype(&::LocalConfigRemoveAll) LocalConfigRemoveAll = ::LocalConfigRemoveAll;
    decltype(&::LocalConfigQueryExecute) LocalConfigQueryExecute = ::LocalConfigQueryExecute;
    decltype(&::LocalConfigCommitExecute) LocalConfigCommitExecute = ::LocalConfigCommitExecute;
    decltype(&::LocalConfigExport) LocalConfigExport = ::LocalConfigExport;
    decltype(&::LocalConfigQueryErrorCode) LocalConfigQueryErrorCode = ::LocalConfigQueryErrorCode;
    decltype(&::LocalConfigUninit) LocalConfigUninit = ::LocalConfigUninit;
    // DevSetup: the Wi-Fi survey
    decltype(&::LocalWirelessScanInit) LocalWirelessScanInit = ::LocalWirelessScanInit;
    decltype(&::LocalWirelessScanExecute) LocalWirelessScanExecute = ::LocalWirelessScanExecute;
    decltype(&::LocalWirelessScanQueryCount) LocalWirelessScanQueryCount = ::LocalWirelessScanQueryCount;
    decltype(&::LocalWirelessScanSeekToFirst) LocalWirelessScanSeekToFirst = ::LocalWirelessScanSeekToFirst;
    decltype(&::LocalWirelessScanSeekToNext) LocalWirelessScanSeekToNext = ::LocalWirelessScanSeekToNext;
    decltype(&::LocalWirelessScanExportInfo) LocalWirelessScanExportInfo = ::LocalWirelessScanExportInfo;
    decltype(&::LocalWirelessScanQueryErrorCode) LocalWirelessScanQueryErrorCode = ::LocalWirelessScanQueryErrorCode;
    decltype(&::LocalWirelessScanUninit) LocalWirelessScanUninit = ::LocalWirelessScanUninit;

    // FwUpdate
    decltype(&::QueryFirmwareUpdateFileInfoEx) QueryFirmwareUpdateFileInfoEx = ::QueryFirmwareUpdateFileInfoEx;
    decltype(&::DoFirmwareUpdate) DoFirmwareUpdate = ::DoFirmwareUpdate;
    decltype(&::CheckFirmwareUpdateStatus) CheckFirmwareUpdateStatus = ::CheckFirmwareUpdateStatus;

    // CloudAcct
    decltype(&::InitAcctHubModule) InitAcctHubModule = ::InitAcctHubModule;
    decltype(&::UninitAcctHubModule) UninitAcctHubModule = ::UninitAcctHubModule;
    decltype(&::RemoteServiceInit) RemoteServiceInit = ::RemoteServiceInit;
    decltype(&::RemoteServiceAdd) RemoteServiceAdd = ::RemoteServiceAdd;
    decltype(&::RemoteServiceExecute) RemoteServiceExecute = ::RemoteServiceExecute;
    decltype(&::RemoteServiceQueryErrorCode) RemoteServiceQueryErrorCode = ::RemoteServiceQueryErrorCode;
    decltype(&::RemoteServiceExport) RemoteServiceExport = ::RemoteServiceExport;
    decltype(&::RemoteServiceUninit) RemoteServiceUninit = ::RemoteServiceUninit;
};

// The process's table, bound on first use (UdpLink is then loaded and stays loaded). Read and
// changed on the UI thread only.
AppExports& Exports();
// The table as first bound (tests compare against it).
const AppExports& BoundExports();

// Replaces one entry for a scope and puts the previous one back.
template <typename Entry> class ScopedExport {
public:
    ScopedExport(Entry AppExports::*member, Entry replacement) : member_(member), saved_(Exports().*member) {
        Exports().*member_ = replacement;
    }
    ~ScopedExport() { Exports().*member_ = saved_; }
    ScopedExport(const ScopedExport&) = delete;
    ScopedExport& operator=(const ScopedExport&) = delete;

private:
    Entry AppExports::*member_;
    Entry saved_;
};
