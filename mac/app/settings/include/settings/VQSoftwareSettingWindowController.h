#pragma once
// The client settings window: the folder for snapshots and recordings, the recording length after
// which a recording goes on in a new file, the free disk space below which recording stops and the
// talk mode, kept in the user defaults; and the button that forgets everything else the
// application has stored about the user.
//
// Made with std::make_shared; the delegate is not retained.
#include <memory>
#include <optional>
#include <string>

#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"

namespace vq::app {

inline constexpr const char* kSoftwareSettingNib = "VQSoftwareSettingWindowController";
// The user defaults of the window.
inline constexpr const char* kStoreFilePathKey = "qorv_ipcam_storeFilePath";
inline constexpr const char* kRecordLimitTimeKey = "qorv_ipcam_recordLimitTime";
inline constexpr const char* kHardDiskFreeSpaceKey = "qorv_ipcam_HardDiskFreeSpace";
inline constexpr const char* kVoiceFormatKey = "qorv_ipcam_VoiceFormat";
inline constexpr const char* kFirstInstallKey = "qorv_ipcam_isTheFirstInstall";
inline constexpr const char* kVoiceFormatNormal = "Normal";
inline constexpr const char* kVoiceFormatWalkieTalkie = "Walkie-talkie";
inline constexpr const char* kDefaultRecordLimitTime = "10";
inline constexpr const char* kDefaultHardDiskFreeSpace = "500";
// The longest recording length and the smallest free-disk threshold the window takes.
inline constexpr long kMaxRecordLimitTime = 60;
inline constexpr long kMinHardDiskFreeSpace = 10;

class VQSoftwareSettingWindowController;

// The window's owner (the main window). Every call is optional.
class VQSoftwareSettingWindowDelegate {
public:
    virtual ~VQSoftwareSettingWindowDelegate() = default;
    virtual void onSoftwareSettingWindowDone() {}
    virtual void onSoftwareSettingWindowDoneWithVoiceFormatChanged() {}
    virtual void onSoftwareSettingWindowApplyWithVoiceFormatChanged() {}
    virtual void onSoftwareSettingWindowCancel() {}
    virtual void onSoftwareSettingWindowClose() {}
};

class VQSoftwareSettingWindowController : public ui::appkit::WindowController {
public:
    VQSoftwareSettingWindowController();
    const char* className() const override { return "VQSoftwareSettingWindowController"; }

    void setDelegate(const std::shared_ptr<VQSoftwareSettingWindowDelegate>& d) { delegate_ = d; }

    void windowDidLoad() override;
    void windowWillClose(ui::Window& w) override;

    void refresh(ui::View* sender);
    // A folder chooser as a sheet; the choice goes into the folder field only.
    void browseFile(ui::View* sender);
    void done(ui::View* sender);
    void apply(ui::View* sender);
    void cancel(ui::View* sender);
    void deleteInformation(ui::View* sender);

    // The home folder of the process's real user from the user database (never HOME) followed by
    // "/Pictures".
    static std::string defaultStoreFolder();

    ui::TextField* filePath = nullptr;
    ui::TextField* recordTime = nullptr; // free text; the interface file offers no list
    ui::TextField* hardDiskSpace = nullptr;
    ui::RadioGroup* VoiceFormat = nullptr; // row 0 normal, row 1 walkie-talkie
    // The talk mode stored when the window was last filled (or last applied with a change).
    std::optional<std::string> previousVideoFormat;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    // The checks and stores of Done and Apply; false after the first refusal.
    bool store();
    void show(const std::string& key);
    std::weak_ptr<VQSoftwareSettingWindowDelegate> delegate_;
};

} // namespace vq::app
