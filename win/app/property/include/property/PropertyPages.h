// The pages of a device's property sheet: their kinds, the order in which a cloud and a LAN camera
// show them (which is also the index the sheet's tabs and the refresh message go by), and the one
// factory that makes a page of a kind. A kind whose page is not part of the program gives null and
// is left out of the sheet (its tab is disabled).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pages/SettingsPage.h"

namespace property {

enum class PageKind { NameStatus, DateTime, Video, Audio, Ethernet, WiFi, Alarm, Maintenance };

struct PageKindInfo {
    PageKind kind;
    const char* option; // the sheet's tab
    int record;         // the page's record of the entry
    uint32_t titleId;
    uint32_t offlineTextId; // its message for an offline cloud camera; 0: none of its own
    bool cloudControl;      // a cloud page that talks through the hidden control
};
const PageKindInfo& InfoOf(PageKind kind);

// The pages in tab order: four for a cloud camera, eight for a LAN camera.
const std::vector<PageKind>& PageOrder(bool cloud);
// The kind shown at a tab index; false outside the order.
bool KindAt(bool cloud, int index, PageKind* kind);
// The tab index of a kind; -1 when the order lacks it.
int IndexOf(bool cloud, PageKind kind);

// The records whose changed flag means unsaved edits (the Apply button, the save question).
const std::vector<int>& EditedRecords();
// Records whose changed flags the property window clears when a LAN camera's window closes.
const std::vector<int>& LanRecordsClearedOnClose();

using PageFactory = std::function<std::unique_ptr<pages::CSettingsPage>(PageKind, const pages::PageContext&)>;
// The program's pages (null for a kind not built).
std::unique_ptr<pages::CSettingsPage> MakePropertyPage(PageKind kind, const pages::PageContext& context);
// The factory in use: MakePropertyPage unless one was put in place (tests, the program's wiring).
const PageFactory& CurrentPageFactory();
void SetPageFactory(PageFactory factory); // empty: back to MakePropertyPage

} // namespace property
