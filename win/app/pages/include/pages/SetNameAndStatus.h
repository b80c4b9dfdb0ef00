// The name and status page, first of every camera's property sheet: the camera's name, which the
// user may change, and its identity and status. A cloud camera is read and renamed through the
// cloud account service (query and configure device info), a LAN camera over the LAN
// configuration protocol (the name status handle to read, a short-lived generic handle to
// rename). A rename is told to the device list that owns the properties window.
#pragma once

#include <cstdint>
#include <string>

#include "pages/SkinnedPage.h"

namespace pages {

inline constexpr UINT kNameStatusPageTemplate = 148;

// The name record: eleven texts at the start of record 0.
struct NameRecord {
    char name[64];
    char networkStatus[128];
    char model[128];
    char hardwareVersion[128];
    char currentVersion[128];
    char factoryVersion[128];
    char internalVersion[128];
    char oemId[128];
    char manufacturer[128];
    char custom[128];
    char mode[128];
};
NameRecord& StoredName(DeviceEntry& entry);

// The model number shown before the firmware versions: "6710", "6720" and "6930" for the three
// models, any other text from its first digit on, or whole when it has none.
std::string ModelNumberText(const std::string& platform);

// Texts of the page.
inline constexpr uint32_t kTextOnline = 106;
inline constexpr uint32_t kTextOffline = 107;
inline constexpr uint32_t kTextErrorCaption = 120;
inline constexpr uint32_t kTextNameTooLong = 168;
inline constexpr uint32_t kTextNameSpecialChars = 170;
inline constexpr uint32_t kTextServiceSuccess = 416;
inline constexpr uint32_t kTextServiceRequestFailed = 420;
inline constexpr uint32_t kTextServiceWrongUser = 422;
inline constexpr uint32_t kTextServiceSystemError = 425;
inline constexpr uint32_t kTextServiceDeviceDeleted = 435;
inline constexpr size_t kNameMaxBytes = 50;

// The cloud account items of the two requests (query: 0x0A..., configure: 0x0B...).
inline constexpr uint32_t kQueryEndpoint = 0x0A000001, kQuerySession = 0x0A000005, kQuerySerial = 0x0A00000E,
                          kQueryOem = 0x0A000009, kQueryResultCode = 0x0A00000C, kQueryName = 0x0A00000F,
                          kQueryFirmware = 0x0A000013;
inline constexpr uint32_t kRenameEndpoint = 0x0B000001, kRenameSession = 0x0B000005, kRenameSerial = 0x0B00000E,
                          kRenameOem = 0x0B000009, kRenameResultCode = 0x0B00000C, kRenameName = 0x0B00000F;
inline constexpr uint32_t kLanNameKey = 0x0C00000C; // CONFIG_IPCAM_NAME
inline constexpr int32_t kServiceTimeoutMs = 30000;

class CSetNameAndStatus : public CSkinnedPage {
public:
    explicit CSetNameAndStatus(const PageContext& context);
    ~CSetNameAndStatus() override;

    // What the page shows.
    struct Texts {
        std::string name, shownName, serial, online, manufacturer, model, hardware, currentFirmware, factoryFirmware,
            ethernet, wifi;
    };
    const Texts& Shown() const { return texts_; }
    bool ShownOnce() const { return shown_; }

    // The sheet's apply (OnApply): the name checked, the change sent, the stored values shown.
    BOOL Apply();

    void OnPageSkinNotify(DuiLib::TNotifyUI& msg) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnApply() override { return Apply(); }
    bool CreatePageSkin() override;
    bool ReadDevice() override;
    bool SendChanges(const ChangeList& changes) override;
    void ShowStored() override;
    void ControlsToValues() override;
    bool ValidateValues() override;
    void BuildChanges(ChangeList& changes) override;

private:
    bool readCloud();
    bool readLan();
    bool renameCloud();
    bool renameLan(const ChangeList& changes);
    void renamed();
    void show(uint32_t textId, uint32_t captionId, uint32_t style);
    void fillControls();

    Texts texts_;
    NameRecord pending_{};
    bool shown_ = false;
    bool filling_ = false;
    bool skipShow_ = false; // a read that failed part-way shows nothing
};

} // namespace pages
