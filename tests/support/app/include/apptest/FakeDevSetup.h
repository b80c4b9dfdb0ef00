// The recording DevSetup fake: the camera scan, LAN configuration and Wi-Fi survey entries of the
// application's table. Handles are fresh tokens (an Init scripted to return 0 gives none); the
// scan reads its records, the survey its networks, and LocalConfigExport the answered values
// (falling back to what the handle was given by LocalConfigAdd).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "apptest/Recorder.h"
#include "shell/AppExports.h"

namespace vq::apptest {

class FakeDevSetup : public Recorder {
public:
    FakeDevSetup();
    ~FakeDevSetup();
    FakeDevSetup(const FakeDevSetup&) = delete;
    FakeDevSetup& operator=(const FakeDevSetup&) = delete;

    std::vector<std::map<uint32_t, std::string>> scanRecords; // item id -> text, one map per camera
    std::vector<std::map<uint32_t, std::string>> networks;    // the survey's networks
    std::map<uint32_t, std::string> configAnswers;            // what LocalConfigExport reads after a get
    int32_t errorCode = 0;                                    // every QueryErrorCode's answer
    // What each configuration handle holds from LocalConfigAdd (item id -> value), by handle serial.
    std::map<int32_t, std::map<uint32_t, std::string>> added;

private:
    // clang-format off
    static LocalDeviceScanHandle ScanInit(int32_t, const char*, const char*, const char*, int32_t);
    static int32_t ScanExecute(LocalDeviceScanHandle);
    static int32_t ScanQueryErrorCode(LocalDeviceScanHandle);
    static int32_t ScanQueryCount(LocalDeviceScanHandle);
    static int32_t ScanSeekToFirst(LocalDeviceScanHandle);
    static int32_t ScanSeekToNext(LocalDeviceScanHandle);
    static int32_t ScanSeekToItem(LocalDeviceScanHandle, int32_t);
    static int32_t ScanExportInfo(LocalDeviceScanHandle, ScanItemId, char*, int32_t);
    static int32_t ScanUninit(LocalDeviceScanHandle);
    static LocalConfigHandle ConfigInit(int32_t, LocalConfigType, const char*, const char*, const char*, const char*,
                                        const char*, const char*, const char*, const char*);
    static int32_t ConfigAdd(LocalConfigHandle, LocalConfigItemId, const char*, int32_t);
    static int32_t ConfigRemove(LocalConfigHandle, LocalConfigItemId);
    static int32_t ConfigRemoveAll(LocalConfigHandle);
    static int32_t ConfigQueryExecute(LocalConfigHandle);
    static int32_t ConfigCommitExecute(LocalConfigHandle);
    static int32_t ConfigExport(LocalConfigHandle, LocalConfigItemId, char*, int32_t);
    static int32_t ConfigQueryErrorCode(LocalConfigHandle);
    static int32_t ConfigUninit(LocalConfigHandle);
    static LocalWirelessScanHandle WifiInit(int32_t, const char*, const char*, const char*, const char*, const char*,
                                            const char*, const char*, const char*);
    static int32_t WifiExecute(LocalWirelessScanHandle);
    static int32_t WifiQueryCount(LocalWirelessScanHandle);
    static int32_t WifiSeekToFirst(LocalWirelessScanHandle);
    static int32_t WifiSeekToNext(LocalWirelessScanHandle);
    static int32_t WifiExportInfo(LocalWirelessScanHandle, WifiScanItemId, char*, int32_t);
    static int32_t WifiQueryErrorCode(LocalWirelessScanHandle);
    static int32_t WifiUninit(LocalWirelessScanHandle);
    // clang-format on
    static int32_t exportFrom(const std::vector<std::map<uint32_t, std::string>>& list, int32_t cursor, uint32_t item,
                              char* out, int32_t size);

    AppExports saved_;
    int32_t nextSerial_ = 0;
    int32_t scanCursor_ = -1, wifiCursor_ = -1;
};

} // namespace vq::apptest
