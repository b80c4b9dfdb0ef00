/*
 * Holds the fixed tables that describe the property pages and the replaceable factory that makes
 * them. PageOrder decides which kinds a camera shows, KindAt and IndexOf translate between kinds
 * and tab positions, and InfoOf supplies what the property window puts into a page's context.
 * CurrentPageFactory hands out the installed factory or, when there is none, MakePropertyPage.
 */
#include "property/PropertyPages.h"

#include "pages/PageRecords.h"
#include "pages/PageTexts.h"
#include "pages/SetAlertGroup.h"
#include "pages/SetAudio.h"
#include "pages/SetDateTime.h"
#include "pages/SetDeviceMaintain.h"
#include "pages/SetEthernet.h"
#include "pages/SetNameAndStatus.h"
#include "pages/SetVideo.h"
#include "pages/SetWiFi.h"
#include "property/SheetDialogHost.h"

namespace property {

namespace {

// A local static is built on first use, so the slot is ready even if a factory is installed during
// static initialisation.
PageFactory& installed() {
    static PageFactory factory;
    return factory;
}

} // namespace

const PageKindInfo& InfoOf(PageKind kind) {
    using namespace pages;
    // Rows are found by the enum's value, so they must stay in PageKind's order: Video is 2 and
    // picks the third row. A new kind needs its row at the matching place.
    static const PageKindInfo table[] = {
        {PageKind::NameStatus, "OptNameAndStatus", kRecordNameStatus, kTitleNameStatus, 0, false},
        {PageKind::DateTime, "OptDateTime", kRecordDateTime, kTitleDateTime, 0, false},
        {PageKind::Video, "OptVideo", kRecordVideo, kTitleVideo, 276, true},
        {PageKind::Audio, "OptAudio", kRecordAudio, kTitleAudio, 278, true},
        {PageKind::Ethernet, "OptEthernet", kRecordEthernet, kTitleEthernet, 0, false},
        {PageKind::WiFi, "OptWiFi", kRecordWifi, kTitleWifi, 0, false},
        {PageKind::Alarm, "OptAlert", kRecordAlarm, kTitleAlarm, 0, true},
        {PageKind::Maintenance, "OptMaintain", kRecordStoragePolicy, kTitleMaintenance, 0, false},
    };
    return table[static_cast<int>(kind)];
}

const std::vector<PageKind>& PageOrder(bool cloud) {
    using K = PageKind;
    static const std::vector<PageKind> cloudOrder{K::NameStatus, K::Video, K::Audio, K::Alarm};
    static const std::vector<PageKind> lanOrder{K::NameStatus, K::DateTime, K::Video, K::Audio,
                                                K::Ethernet,   K::WiFi,     K::Alarm, K::Maintenance};
    return cloud ? cloudOrder : lanOrder;
}

// Writes kind only on success. Index 4 is Ethernet for a LAN camera but false for a cloud one,
// whose last index is 3.
bool KindAt(bool cloud, int index, PageKind* kind) {
    const std::vector<PageKind>& order = PageOrder(cloud);
    if (index < 0 || index >= static_cast<int>(order.size())) return false;
    *kind = order[static_cast<size_t>(index)];
    return true;
}

// WiFi gives 5 for a LAN camera and -1 for a cloud one.
int IndexOf(bool cloud, PageKind kind) {
    const std::vector<PageKind>& order = PageOrder(cloud);
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == kind) return static_cast<int>(i);
    return -1;
}

const std::vector<int>& EditedRecords() {
    using namespace pages;
    static const std::vector<int> records{kRecordNameStatus, kRecordDateTime, kRecordVideo, kRecordAudio,
                                          kRecordEthernet,   kRecordWifi,     kRecordAlarm, kRecordStoragePolicy};
    return records;
}

const std::vector<int>& LanRecordsClearedOnClose() {
    using namespace pages;
    // Not the same set as EditedRecords: SMTP and FTP are added, while date and time, alarm and
    // storage policy are absent.
    static const std::vector<int> records{kRecordNameStatus, kRecordVideo, kRecordAudio, kRecordEthernet,
                                          kRecordWifi,       kRecordSmtp,  kRecordFtp};
    return records;
}

std::unique_ptr<pages::CSettingsPage> MakePropertyPage(PageKind kind, const pages::PageContext& context) {
    // Each page's own class joins here as it is built: `case PageKind::X: return std::make_unique<CSetX>(context);`
    switch (kind) {
    case PageKind::NameStatus:
        return std::make_unique<pages::CSetNameAndStatus>(context);
    case PageKind::Video:
        return std::make_unique<pages::CSetVideo>(context);
    case PageKind::Audio:
        return std::make_unique<pages::CSetAudio>(context);
    case PageKind::Alarm: {
        // Held in a local first because the page needs its dialog opener, bound to the sheet's
        // host, before it is handed over.
        auto page = std::make_unique<pages::CSetAlertGroup>(context);
        page->SetDialogOpener(pages::MakeAlarmDialogOpener(SheetDialogHost(context.sheet)));
        return page;
    }
    case PageKind::DateTime:
        return std::make_unique<pages::CSetDateTime>(context);
    case PageKind::Ethernet:
        return std::make_unique<pages::CSetEthernet>(context);
    case PageKind::WiFi:
        return std::make_unique<pages::CSetWiFi>(context);
    case PageKind::Maintenance:
        return std::make_unique<pages::CSetDeviceMaintain>(context);
    default:
        return nullptr;
    }
}

const PageFactory& CurrentPageFactory() {
    static const PageFactory program = MakePropertyPage;
    // An empty std::function tests false, which selects the built-in factory. The result is a
    // reference, so a later SetPageFactory changes an installed factory under whoever still holds
    // it.
    return installed() ? installed() : program;
}

// Affects only pages made afterwards; those already in a sheet stay as they are.
void SetPageFactory(PageFactory factory) {
    installed() = std::move(factory);
}

} // namespace property
