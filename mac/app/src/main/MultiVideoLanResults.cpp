// The main window's one LAN list: a later search merged into it (entries keep their objects, a
// playing camera comes back as its view's object), a rename's result, and cameras added by their
// address; then the account panel and the single windows hear the list.
#include <algorithm>

#include "app/main/VQMultiVideoWindowController.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "ui/appkit/Application.h"

namespace vq::app {

namespace {

constexpr float kLanMessageSec = 2.0f;
constexpr const char* kRenameResultKey = "result";

// A whole decimal number, or nothing: a reply's outcome that is anything else counts as missing.
std::optional<long> wholeNumber(const std::optional<std::string>& s) {
    if (!s || s->empty() || s->size() > 9) return std::nullopt;
    size_t i = (*s)[0] == '-' ? 1 : 0;
    if (i == s->size()) return std::nullopt;
    long v = 0;
    for (; i < s->size(); ++i) {
        const char c = (*s)[i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return (*s)[0] == '-' ? -v : v;
}

bool sameCamera(const sdk::TermDeviceRef& a, const sdk::TermDeviceRef& b) {
    return a && b && a->hasTheSameConfigTo(b);
}

} // namespace

void VQMultiVideoWindowController::postDeviceList() {
    if (userViewController_) userViewController_->onLocalSearchIpcamSuccess(localDeviceList_);
    postToSingleWindows(SingleWindowNote::SearchLocalDeviceSuccess,
                        {{SingleWindowNote::DeviceListKey, std::any(localDeviceList_)}});
}

void VQMultiVideoWindowController::dropIdleSingleWindowOf(const sdk::TermDeviceRef& entry) {
    for (size_t i = videoViewWindowArray_.size(); i-- > 0;) {
        const ViewRef& v = videoViewWindowArray_[i]->getVideoViewController();
        if (!v || v->getTerDevice() != entry || v->isPlaying()) continue;
        SingleWindowRef w = videoViewWindowArray_[i];
        removeWindowObserver(w.get());
        videoViewWindowArray_.erase(videoViewWindowArray_.begin() + long(i));
        syncSingleWindowViews();
        forgetSingleWindows({w});
        return;
    }
}

void VQMultiVideoWindowController::onSearchCameraFinished(const std::vector<sdk::TermDeviceRef>& found) {
    // 1. Nothing found: the panels empty their LAN group for a moment; the merge goes on.
    if (found.empty()) {
        if (userViewController_) userViewController_->onLocalSearchIpcamFail();
        if (isInSingleVideoType_) postToSingleWindows(SingleWindowNote::SearchLocalDeviceFail);
    }

    // 2. Known cameras take the new name and online mark in their own entry; a camera a view
    // plays comes back as that view's object; any other is appended.
    for (const sdk::TermDeviceRef& f : found) {
        if (!f) continue;
        auto known = std::find_if(localDeviceList_.begin(), localDeviceList_.end(),
                                  [&](const sdk::TermDeviceRef& e) { return sameCamera(e, f); });
        if (known != localDeviceList_.end()) {
            (*known)->localDeviceName = f->localDeviceName;
            (*known)->localDeviceIsOnline = f->localDeviceIsOnline;
            continue;
        }
        sdk::TermDeviceRef entry = f;
        if (isInSingleVideoType_) {
            for (const SingleWindowRef& w : videoViewWindowArray_) {
                const ViewRef& v = w->getVideoViewController();
                if (v && v->isPlaying() && sameCamera(v->getTerDevice(), f)) {
                    entry = v->getTerDevice();
                    break;
                }
            }
        } else {
            for (const ViewRef& v : videoViewControllerArray_) {
                if (v->isPlaying() && sameCamera(v->getTerDevice(), f)) {
                    entry = v->getTerDevice();
                    break;
                }
            }
        }
        localDeviceList_.push_back(entry);
    }

    // 3. From the last entry: cameras added by address stay (their windows too), found ones stay,
    // the others left the LAN with their idle window and their account and password windows. A
    // view playing such a camera plays on.
    for (size_t i = localDeviceList_.size(); i-- > 0;) {
        const sdk::TermDeviceRef entry = localDeviceList_[i];
        if (entry && entry->deviceNumber.value_or("") == kAddedByAddressSerial) continue;
        if (std::any_of(found.begin(), found.end(), [&](const sdk::TermDeviceRef& f) { return sameCamera(entry, f); }))
            continue;
        dropIdleSingleWindowOf(entry);
        for (DialogList* list : {&setTermDeviceAdminInfoArray_, &setTermDeviceVideoPasswordArray_}) {
            for (size_t k = list->size(); k-- > 0;) {
                std::shared_ptr<CameraDialog> d = (*list)[k];
                if (d->termDevice() != entry) continue;
                list->erase(list->begin() + long(k));
                d->orderOut();
                ui::appkit::performAfterDelay(d, 0, [] {}); // it may be inside its own call
            }
        }
        localDeviceList_.erase(localDeviceList_.begin() + long(i));
    }

    // 4. The own panel always, the single windows in their mode.
    if (userViewController_) userViewController_->onLocalSearchIpcamSuccess(localDeviceList_);
    if (isInSingleVideoType_)
        postToSingleWindows(SingleWindowNote::SearchLocalDeviceSuccess,
                            {{SingleWindowNote::DeviceListKey, std::any(localDeviceList_)}});
}

void VQMultiVideoWindowController::onSetNameFinished(lan::LocalSetting& setting, const lan::LocalSettingResult* reply) {
    const std::string tag = setting.tag().value_or("");
    const std::optional<long> outcome = reply ? wholeNumber(reply->get(kRenameResultKey)) : std::nullopt;
    auto withTag = [&](auto&& change) {
        for (const sdk::TermDeviceRef& e : localDeviceList_)
            if (e && e->deviceNumber.value_or("") == tag) change(*e);
    };
    if (!outcome) {
        showPromptMessage("kIPCAMErrorTimeout", kLanMessageSec);
    } else if (*outcome == 0) {
        if (auto it = localSettingDict_.find(tag); it != localSettingDict_.end()) {
            const std::string name = it->second;
            withTag([&](sdk::TermDevice& d) { d.localDeviceName = name; });
        }
    } else if (*outcome == 1) {
        showPromptMessage("kIpcamConfigureProtertyFail", kLanMessageSec);
    } else if (*outcome == 2) {
        // The camera refused the administrator login: the next LAN action asks for it again.
        withTag([](sdk::TermDevice& d) {
            d.localUsername = std::string();
            d.localPassword = std::string();
        });
    }
    postDeviceList();
    localSettingDict_.erase(tag);
    auto it = std::find_if(localSettingArray_.begin(), localSettingArray_.end(),
                           [&](const std::shared_ptr<lan::LocalSetting>& s) { return s.get() == &setting; });
    if (it != localSettingArray_.end()) {
        // It is inside its own callback: it goes on the loop's next pass.
        ui::appkit::performAfterDelay(*it, 0, [] {});
        localSettingArray_.erase(it);
    }
}

void VQMultiVideoWindowController::onAddLocalDeviceWindowDone(const std::map<std::string, std::string>& address) {
    if (addLocalDeviceWindow_) addLocalDeviceWindow_->orderOut();
    auto valueOf = [&](const char* key) {
        auto it = address.find(key);
        return it == address.end() ? std::string() : it->second;
    };
    sdk::TermDeviceRef device = sdk::TermDevice::create();
    device->configForLocalWatch(valueOf("ipAddr"), valueOf("ipPort"));
    // By the address as typed: the new object holds it only where a local interface exists.
    const std::string ip = valueOf("ipAddr");
    const bool known = std::any_of(localDeviceList_.begin(), localDeviceList_.end(),
                                   [&](const sdk::TermDeviceRef& e) { return e && e->localIp && *e->localIp == ip; });
    if (!known) localDeviceList_.push_back(device);
    if (addLocalDeviceWindow_) {
        ui::appkit::performAfterDelay(addLocalDeviceWindow_, 0, [] {}); // it may be inside its own call
        addLocalDeviceWindow_.reset();
    }
    postDeviceList();
}

} // namespace vq::app
