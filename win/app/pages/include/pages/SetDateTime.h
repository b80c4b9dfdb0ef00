// The date and time page of a LAN camera: the camera's clock shown as a local date and time in the
// camera's zone, and the zone itself (whole hours, UTC-12 to UTC+12). The zone is the generic
// entry CONFIG_DATETIME_TIMEZONE (record 1, type 12 handle), the clock the seconds of the type 5
// handle (record 2). A cloud camera never gets this page; with the cloud flag every path is idle.
#pragma once

#include <string>

#include "pages/SkinnedPage.h"
#include "pages/ZoneClock.h"

namespace pages {

inline constexpr UINT kDateTimeTemplate = 254;
inline constexpr uint32_t kLanTimeZoneKey = 0x0C000012; // CONFIG_DATETIME_TIMEZONE
inline constexpr uint32_t kLanClockKey = 0x0500000C;    // the clock, decimal seconds since 1970 UTC

// The page's texts.
inline constexpr uint32_t kTextDateTimeNotNumeric = 267;
inline constexpr uint32_t kTextDateTimeEmpty = 268;
inline constexpr uint32_t kTextMonthRange = 270;
inline constexpr uint32_t kTextHourRange = 274;
inline constexpr uint32_t kTextMinuteRange = 275;
inline constexpr uint32_t kTextWrongDate = 296;
inline constexpr uint32_t kTextCameraTimeInvalid = 362;

// Record 1's values: the zone in hours.
struct ZoneValues {
    int32_t zone;
};
// Record 2's values: the clock as shown, the seconds as the camera gave them, and whether they
// were shown in the computer's own zone (the zone could not be read then).
struct ClockValues {
    DateTimeRecord time;
    char clockText[128];
    int32_t inLocalZone;
};

class CSetDateTime : public CSkinnedPage {
public:
    explicit CSetDateTime(const PageContext& context);
    ~CSetDateTime() override;

    // Activation as the sheet runs it: both records loaded shows the cache, else reads first.
    BOOL Activate() { return OnSetActive(); }

    ZoneValues& Zone();
    ClockValues& Clock();

    void OnPageSkinNotify(DuiLib::TNotifyUI& msg) override { onNotify(msg); }

protected:
    BOOL OnSetActive() override;
    bool CreatePageSkin() override;
    void OpenLanHandles() override;
    bool ReadDevice() override;
    bool SendChanges(const ChangeList& changes) override;
    void ShowStored() override;
    void ControlsToValues() override;
    bool ValidateValues() override;
    void BuildChanges(ChangeList& changes) override;

private:
    void onNotify(DuiLib::TNotifyUI& msg);
    void refuse(uint32_t textId);
    // The typed fields with the cached second as seconds, in zone (or the computer's own zone).
    bool typedSeconds(bool localZone, int zone, long long& out);
    void reportTypedFailure(const char* operation, LocalConfigHandle handle);

    std::string texts_[5];       // year, month, day, hour, minute as typed
    std::string loadedTexts_[5]; // as last filled
    int loadedIndex_ = -1;       // the zone item last filled
    int pageZone_ = 0;           // the zone last filled
    int pendingZone_ = 0;
    DateTimeRecord pendingTime_{};
    bool ready_ = false;
};

} // namespace pages
