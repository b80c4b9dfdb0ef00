// The account panel's device face: the outline of the LAN and cloud cameras (its data source and
// delegate, the rows' look by camera state), the window's results that refresh it, and the rows'
// and groups' actions.
#include <sys/stat.h>

#include "app/account/VQUserViewController.h"
#include "app/image/ImageFile.h"
#include "app/outline/VQOutlineView.h"
#include "app/outline/VQTableCellViews.h"
#include "session/CamConnection.h"
#include "ui/appkit/Alerts.h"
#include "ui/appkit/Application.h"
#include "ui/services/Folders.h"
#include "ui/services/Shell.h"
#include "ui/services/UserDefaults.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using C = VQUserViewController;

namespace {

// Heights that heightOfRowByItem gives: 32 for a group heading, 108 for a camera row.
constexpr double kGroupRowHeight = 32.0;
constexpr double kCameraRowHeight = 108.0;
// The refresh the group's button starts, and the one after an add or a removal.
constexpr double kGroupRefreshTimeoutSec = 5.0;
constexpr double kListChangeTimeoutSec = 15.0;
// Passed to removeCamera and configureDeviceInfo, so these two limit the request itself; the
// refresh that follows a removal has its own limit in kListChangeTimeoutSec.
constexpr double kRemoveTimeoutSec = 15.0;
constexpr double kRenameTimeoutSec = 15.0;

// The serial a camera entered by its address carries.
constexpr const char* kAddedByAddressSerial = "%20";
constexpr const char* kStoreFilePathDefault = "qorv_ipcam_storeFilePath";

constexpr ui::Colour kOfflineFrameColour{0.5, 0.5, 0.5, 1};
// Components run from 0 to 1, so 180 and 220 of 255 become about 0.706 green and 0.863 blue.
constexpr ui::Colour kOnlineFrameColour{0, 180.0 / 255, 220.0 / 255, 1};

// The service members are pointers that can be unset, so each user below tests the one it needs
// and has a fallback or gives up.
const ui::Services& services() {
    return ui::appkit::AppKitApplication::shared().services();
}

// Without a strings service the key itself is returned, so a label or alert still shows something
// instead of being blank.
std::string text(const char* key) {
    const auto& strings = services().strings;
    return strings ? strings->text(key) : std::string(key);
}

// A plain file or folder, not followed through a link: a FIFO or a link to elsewhere is neither.
bool isKind(const std::string& path, mode_t kind) {
    struct stat st {};
    // The mask drops the permission bits: a regular file of mode 0100644 gives 0100000, which
    // equals S_IFREG. A missing path makes lstat fail, which also counts as "not this kind".
    return !path.empty() && lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

void show(ui::View* v, bool shown) {
    if (v) v->setHidden(!shown);
}

// One shared empty list, so that childrenOf can return a reference even when a group has no entry.
// It has to be static, as a local list would be gone once the function returned.
const std::vector<sdk::TermDeviceRef>& noCameras() {
    static const std::vector<sdk::TermDeviceRef> none;
    return none;
}

// The stream thumbnail the live view left, read afresh; the logo when there is none.
void setThumbnail(ui::ImageView* image, const sdk::TermDevice& camera) {
    if (!image) return;
    // One arm of the conditional is a temporary string, so the result is a temporary too; binding
    // it to a const reference keeps it alive to the end of the function.
    const std::string& folder = services().folders ? services().folders->thumbnails() : std::string();
    const std::string path =
        folder.empty() ? std::string() : streamThumbnailPath(folder, camera.deviceNumber.value_or(""));
    // With no folder the path is empty and isKind refuses it, so a missing folder and a missing
    // picture both end at the logo.
    if (isKind(path, S_IFREG))
        image->setImageFile(path);
    else
        image->setImageNamed(kOutlineLogoImage);
}

// The state picture or the play button: an opening, open or closing camera shows no play button.
void showPlayState(VQTableCellView& cell, const sdk::TermDevice& camera) {
    // Exactly one of the two views is visible afterwards. Both are set each time because the cell
    // may have shown another camera in another state before.
    const bool closed = camera.state() == sdk::kTermClosed;
    show(cell.liveImage, !closed);
    show(cell.playButton, closed);
}

void setFrameColour(VQTableCellView& cell, const ui::Colour& c) {
    if (cell.box) cell.box->setBorderColour(c);
}

// Fills a cell that may have served another camera, so both the online and the offline branch set
// the picture, its visibility, the frame colour and the play button. A property set in one branch
// only would linger from the previous camera.
void fillCloudRow(VQTableCellView& cell, const sdk::TermDevice& camera) {
    // Named by its camera, so a script (VQ_UI_SCRIPT) reaches a row's buttons by serial:
    // "mainWindow/cloud-VQ0000001/playButton".
    cell.setName("cloud-" + camera.deviceNumber.value_or(""));
    // Names are plain text: a field shows what it is given.
    if (cell.deviceName) cell.deviceName->setValue(camera.deviceName.value_or(""));
    if (cell.deviceNO) cell.deviceNO->setText(camera.deviceNumber.value_or(""));
    // Offline wins over the camera's state: the offline picture is shown and the play button is
    // hidden even when the state is closed.
    if (!camera.isOnline) {
        if (cell.liveImage) cell.liveImage->setImageNamed(kOutlineOfflineImage);
        show(cell.liveImage, true);
        setFrameColour(cell, kOfflineFrameColour);
        show(cell.playButton, false);
    } else {
        // Brings back the picture the cell was loaded with, because the offline branch may have
        // replaced it in this same cell.
        if (cell.liveImage) cell.liveImage->setImageNamed(cell.liveImageName());
        setFrameColour(cell, kOnlineFrameColour);
        showPlayState(cell, camera);
    }
    setThumbnail(cell.image, camera);
}

// A local row has two forms: a camera entered by its address shows only the address and the play
// state, any other shows its name, serial, thumbnail and online colour. The isLocalAddDevice flag
// records which form the cell has now.
void fillLocalRow(VQLocalTableCellView& cell, const sdk::TermDevice& camera) {
    if (camera.deviceNumber.value_or("") == kAddedByAddressSerial) {
        // While this is set, showHoverButtons returns at once, so the buttons hidden below do not
        // come back when the pointer enters the row.
        cell.isLocalAddDevice = true;
        show(cell.deviceName, false);
        for (ui::Button* b : {cell.firstButton, cell.secondButton, cell.thirdButton, cell.fourthButton})
            show(b, false);
        if (cell.image) cell.image->setImageNamed(kOutlineLogoImage);
        // Cameras entered by address share one serial, so the serial's field shows the address,
        // which can tell them apart.
        if (cell.deviceNO) cell.deviceNO->setText(camera.localIp.value_or(""));
        setFrameColour(cell, kOfflineFrameColour);
        showPlayState(cell, camera);
        return;
    }
    // A cell made for an added camera before comes back to how it loaded.
    if (cell.isLocalAddDevice) {
        // The flag has to be cleared, or the hover buttons would stay dead for the ordinary camera
        // now in the cell. The buttons themselves stay hidden until showHoverButtons shows them.
        cell.isLocalAddDevice = false;
        for (ui::Button* b : {cell.firstButton, cell.secondButton, cell.thirdButton, cell.fourthButton})
            show(b, false);
    }
    // Shown on each ordinary fill, since the form for an added camera hides this field.
    show(cell.deviceName, true);
    if (cell.deviceName) cell.deviceName->setValue(camera.localDeviceName.value_or(""));
    if (cell.deviceNO) cell.deviceNO->setText(camera.deviceNumber.value_or(""));
    if (cell.liveImage) cell.liveImage->setImageNamed(cell.liveImageName());
    // Only the frame tells online from offline here. Unlike a cloud row, a closed local camera
    // that is offline keeps its play button.
    setFrameColour(cell, camera.localDeviceIsOnline ? kOnlineFrameColour : kOfflineFrameColour);
    showPlayState(cell, camera);
    setThumbnail(cell.image, camera);
}

} // namespace

// ---- data source and delegate

class C::OutlineSource : public ui::OutlineDataSource {
public:
    // The panel is held by plain reference, so the source may be used only while the panel lives;
    // the panel keeps it in outlineSource_.
    explicit OutlineSource(C& panel) : panel_(panel) {}

    // Outline items are untyped addresses: a group is the address of one of the panel's two
    // heading strings, a camera the address of its TermDevice. Groups are therefore told by
    // address and not by text, and a copy of a heading string is not a group.
    bool isGroup(ui::OutlineItem item) const { return item == &panel_.localTopTerm || item == &panel_.internetTopTerm; }
    const std::vector<sdk::TermDeviceRef>* childrenForItem(ui::OutlineItem item) const {
        if (!item) return nullptr;
        if (!isGroup(item)) return nullptr;
        // The dictionary is keyed by the heading's address, so the item itself is the key. A group
        // with no entry gives null, which numberOfChildren reports as 0.
        auto it = panel_.childrenTermDict.find(static_cast<const std::string*>(item));
        return it == panel_.childrenTermDict.end() ? nullptr : &it->second;
    }
    int numberOfChildren(ui::OutlineView&, ui::OutlineItem item) override {
        // A null item stands for the root of the tree, whose children are the groups.
        if (!item) return int(panel_.topTermArray.size());
        const auto* children = childrenForItem(item);
        return children ? int(children->size()) : 0;
    }
    ui::OutlineItem child(ui::OutlineView&, int index, ui::OutlineItem item) override {
        if (!item) return panel_.topTermArray[size_t(index)];
        const auto* children = childrenForItem(item);
        // The outline gets a bare pointer, and the shared references in childrenTermDict are what
        // keep the camera alive for it. Whoever replaces a list must therefore reload the outline,
        // as both array setters do. An index outside the list gives null.
        return children && index >= 0 && size_t(index) < children->size() ? (*children)[size_t(index)].get() : nullptr;
    }
    bool isExpandable(ui::OutlineView& o, ui::OutlineItem item) override {
        // Only a group at the top level opens; cameras are leaves.
        return item && o.parentForItem(item) == nullptr && isGroup(item);
    }
    bool isGroupItem(ui::OutlineView&, ui::OutlineItem item) override { return isGroup(item); }
    double heightOfRowByItem(ui::OutlineView&, ui::OutlineItem item) override {
        return isGroup(item) ? kGroupRowHeight : kCameraRowHeight;
    }
    std::shared_ptr<ui::View> viewFor(ui::OutlineView& o, ui::OutlineItem item) override {
        // This test has to come before the cast to TermDevice below: a group item points to a
        // string, and reading it as a camera would be undefined behaviour.
        if (isGroup(item)) return groupCell(o, *static_cast<const std::string*>(item));
        const ui::OutlineItem parent = o.parentForItem(item);
        const auto& camera = *static_cast<const sdk::TermDevice*>(item);
        if (parent == &panel_.internetTopTerm) {
            // The lambda loads a new cell from the panel's interface file. If that fails the view
            // is null, the dynamic_cast gives null as well, and the fill is skipped.
            auto v = o.makeView("MainCell", [this] { return panel_.makeCell("MainCell"); });
            if (auto* cell = dynamic_cast<VQTableCellView*>(v.get())) fillCloudRow(*cell, camera);
            return v;
        }
        if (parent == &panel_.localTopTerm) {
            auto v = o.makeView("LocalTableCell", [this] { return panel_.makeCell("LocalTableCell"); });
            if (auto* cell = dynamic_cast<VQLocalTableCellView*>(v.get())) fillLocalRow(*cell, camera);
            return v;
        }
        // An item whose parent is neither group gets no view.
        return nullptr;
    }
    std::shared_ptr<ui::RowView> rowViewFor(ui::OutlineView& o, ui::OutlineItem) override {
        // The downcast holds because this identifier is used only with a factory that makes
        // VQTableRowView; another kind of view under the same name would break it.
        return std::static_pointer_cast<ui::RowView>(
            o.makeView("TableRowViewCell", [] { return std::make_shared<VQTableRowView>(); }));
    }

private:
    // The group must be the panel's own string, passed by reference all the way, because its
    // address is used to ask for the expanded state, to find the cameras and to choose the
    // heading.
    std::shared_ptr<ui::View> groupCell(ui::OutlineView& o, const std::string& group) {
        auto v = o.makeView("GroupCell", [this] { return panel_.makeCell("GroupCell"); });
        auto* cell = dynamic_cast<VQTableGroupCellView*>(v.get());
        if (!cell || !cell->expandButton) return v;
        // The button's state is taken from the outline on each fill, so it agrees with the group
        // after a reload too.
        cell->expandButton->setState(o.isItemExpanded(&group) ? ui::ButtonState::On : ui::ButtonState::Off);
        const std::vector<sdk::TermDeviceRef>& cameras = panel_.childrenOf(group);
        // Two blanks before the count, as the headings have always had.
        std::string heading;
        if (&group == &panel_.internetTopTerm) {
            // With three cameras of which two are online the cloud heading ends in "(2/3)", the
            // local one would end in "(3)". A null entry counts in the total but not as online.
            size_t online = 0;
            for (const auto& c : cameras)
                if (c && c->isOnline) ++online;
            heading = text("kIpcamInternetTermDevices") + "  (" + std::to_string(online) + "/" +
                      std::to_string(cameras.size()) + ")";
        } else {
            heading = text("kipcamLocalTermDevices") + "  (" + std::to_string(cameras.size()) + ")";
        }
        cell->expandButton->setTitle(heading);
        return v;
    }

    C& panel_;
};

const ClassTable& C::outlineTable() {
    // Built once, at the first call. Each string is the name an action is looked up by, so it must
    // stay as it is when the method behind it is renamed.
    static const ClassTable t = ClassTableOf<C>("VQUserViewController")
                                    .action("playInternetTermDevice:", &C::playInternetTermDevice)
                                    .action("playLocalTermDevice:", &C::playLocalTermDevice)
                                    .action("openImageFolder:", &C::openImageFolder)
                                    .action("setDeviceProperty:", &C::setDeviceProperty)
                                    .action("deleteDevice:", &C::deleteDevice)
                                    .action("changeInternetDeviceName:", &C::changeInternetDeviceName)
                                    .action("openLocalDeviceImageFolder:", &C::openLocalDeviceImageFolder)
                                    .action("openLocalSettingView:", &C::openLocalSettingView)
                                    .action("modifyLocalUserInformation:", &C::modifyLocalUserInformation)
                                    .action("modifyLocalUserPassword:", &C::modifyLocalUserPassword)
                                    .action("changeLocalDeviceName:", &C::changeLocalDeviceName)
                                    .action("expandOutlineView:", &C::expandOutlineView)
                                    .action("refreshDevice:", &C::refreshDevice)
                                    .action("addDevice:", &C::addDevice);
    return t;
}

// Null when the outlet is not connected or holds another kind of view; callers test for it.
VQOutlineView* C::outline() const {
    return dynamic_cast<VQOutlineView*>(deviceViewOutlineView);
}

// Looks up by the address of the argument, so pass localTopTerm or internetTopTerm itself. The
// reference returned is good only until that group's entry is erased.
const std::vector<sdk::TermDeviceRef>& C::childrenOf(const std::string& group) const {
    auto it = childrenTermDict.find(&group);
    return it == childrenTermDict.end() ? noCameras() : it->second;
}

void C::setUpDeviceOutline() {
    VQOutlineView* o = outline();
    if (!o) return;
    // Kept when the set-up runs again, so the outline goes on with the same source.
    if (!outlineSource_) outlineSource_ = std::make_shared<OutlineSource>(*this);
    o->setSelectionHighlightStyle(VQOutlineView::SourceList);
    // The outline is given a bare pointer; outlineSource_ holds the owning one and must not be
    // reset while the outline still uses it.
    o->setDataSource(outlineSource_.get());
    // The closure holds a bare this, so it carries a weak token of the panel's life and does
    // nothing once that has expired.
    std::weak_ptr<void> alive = liveness();
    o->setDoubleAction([this, alive](ui::RowCollection&, int) {
        if (!alive.expired()) OutlineViewDoubleClick();
    });
    // The selection changes nothing of the panel's.
    o->setSelectionAction(nullptr);
    // Comes last, since the rows can be read only after the data source is in place.
    o->reloadData();
}

// A cell from the panel's own file, loaded alone (the panel owns its actions).
std::shared_ptr<ui::View> C::makeCell(const char* name) {
    // The parsed description of a cell is cached by name, so the interface file is read once for
    // each kind of cell, while the views are built anew on every call. A failure is not cached,
    // and the next call tries again.
    auto it = cellFiles_.find(name);
    if (it == cellFiles_.end()) {
        const auto& resources = services().resources;
        ui::InterfaceNode file;
        if (!resources || resources->interfaceFile(kUserViewNib, file) != ui::ResourceError::Ok) return nullptr;
        const ui::InterfaceNode* cell = file.find(name);
        if (!cell) return nullptr;
        // The cell is copied under an interface root of its own, with the panel as owner, so its
        // actions reach the panel without building the panel's other views.
        ui::InterfaceNode alone;
        alone.element = "interface";
        alone.attributes = {{"owner", "VQUserViewController"}};
        alone.children.push_back(*cell);
        it = cellFiles_.emplace(name, std::move(alone)).first;
    }
    ui::appkit::NibContents made;
    // The wrapper has the cell as its only child, so the first view made is the cell.
    if (!ui::appkit::loadNibTree(it->second, kUserViewNib, *this, made).ok() || made.views.empty()) return nullptr;
    return made.views.front();
}

void C::reloadDeviceOutline() {
    if (VQOutlineView* o = outline()) o->reloadData();
}

// ---- the window's results

void C::setInternetTermArray(const std::vector<sdk::TermDeviceRef>* devices) {
    // The list is copied, so later changes to the caller's array do not reach the rows until this
    // is called again. Null removes the entry, and the group then counts as empty with "(0/0)" in
    // its heading.
    if (devices)
        childrenTermDict[&internetTopTerm] = *devices;
    else
        childrenTermDict.erase(&internetTopTerm);
    reloadDeviceOutline();
}

// Takes the new list from the connection; with no connection the group is emptied.
void C::refreshSuccess() {
    setInternetTermArray(camConnection_ ? &camConnection_->getDeviceArray() : nullptr);
}

// A failed refresh empties the cloud group instead of leaving the earlier cameras on show.
void C::refreshFail() {
    setInternetTermArray(nullptr);
}

void C::onLocalSearchIpcamSuccess(const std::vector<sdk::TermDeviceRef>& devices) {
    setLocalTermArray(&devices);
}

// Works as setInternetTermArray does, for the local group: a copied list, or no entry for null,
// and then a reload.
void C::setLocalTermArray(const std::vector<sdk::TermDeviceRef>* devices) {
    if (devices)
        childrenTermDict[&localTopTerm] = *devices;
    else
        childrenTermDict.erase(&localTopTerm);
    reloadDeviceOutline();
}

void C::onLocalSearchIpcamFail() {
    setLocalTermArray(nullptr);
}

// Only asks for the list and leaves the rows as they are; refreshSuccess or refreshFail changes
// them. An error from the call itself goes to handleComConnectionError.
void C::startRefresh(double timeoutSec) {
    if (!camConnection_) return;
    sdk::SdkError error = 0;
    if (!camConnection_->refreshNetworkDeviceList(timeoutSec, &error)) handleComConnectionError(error);
}

void C::addDeviceSuccess() {
    startRefresh(kListChangeTimeoutSec);
}

// The list is fetched again while cameras remain. When none is left, or the connection is gone,
// the panel logs out, which is why deleteDevice words its question differently for the last
// camera.
void C::deleteDeviceSuccess() {
    if (camConnection_ && !camConnection_->getDeviceArray().empty())
        startRefresh(kListChangeTimeoutSec);
    else
        logoutViewLogout(nullptr);
}

// The open and close results only reload: the row reads the state from the camera itself when it
// is filled, so the play button and the state picture follow from that.
void C::openDeviceSuccess() {
    reloadDeviceOutline();
}
void C::openDeviceFail() {
    reloadDeviceOutline();
}
void C::closeDeviceSuccess() {
    reloadDeviceOutline();
}
void C::onOpenLocalDeviceSuccess() {
    reloadDeviceOutline();
}
void C::onOpenLocalDeviceFail() {
    reloadDeviceOutline();
}

// ---- the actions

bool C::answers(const char* selector) const {
    // False without a delegate, so a caller that has tested this may use delegate_.get() with no
    // null test of its own.
    VQUserViewControllerDelegate* d = delegate_.get();
    return d && d->respondsToSelector(ui::appkit::sel(selector));
}

// The camera of the row that holds the control, and its group; null on a group row.
sdk::TermDeviceRef C::cameraOfRowOf(ui::View* sender, const std::string** group) const {
    // Cleared first, so every early return leaves the caller with a null group.
    if (group) *group = nullptr;
    VQOutlineView* o = outline();
    if (!o || !sender) return nullptr;
    const int row = o->rowForView(sender);
    const ui::OutlineItem item = o->itemAtRow(row);
    // Group items are strings and have to be turned away before the cast to TermDevice below.
    if (!item || item == &localTopTerm || item == &internetTopTerm) return nullptr;
    const ui::OutlineItem parent = o->parentForItem(item);
    if (group)
        *group = parent == &localTopTerm ? &localTopTerm : parent == &internetTopTerm ? &internetTopTerm : nullptr;
    // The item is a bare const address, hence the casts. shared_from_this needs an object already
    // owned by a shared pointer, which the group lists provide; the reference returned keeps the
    // camera alive even if a reload drops it during the action.
    return const_cast<sdk::TermDevice*>(static_cast<const sdk::TermDevice*>(item))->shared_from_this();
}

void C::playInternetTermDevice(ui::View* sender) {
    VQOutlineView* o = outline();
    const sdk::TermDeviceRef camera = cameraOfRowOf(sender);
    if (!o || !camera) return;
    // A click on the button need not select the row, so the row is selected here.
    o->selectRow(o->rowForView(sender));
    if (camera->state() == sdk::kTermClosed && answers("OpenDevice:")) delegate_.get()->OpenDevice(camera);
    // Hidden only when the window took the camera.
    if (camera->state() != sdk::kTermClosed) sender->setHidden(true);
}

void C::playLocalTermDevice(ui::View* sender) {
    VQOutlineView* o = outline();
    const sdk::TermDeviceRef camera = cameraOfRowOf(sender);
    if (!o || !camera) return;
    o->selectRow(o->rowForView(sender));
    if (!camera->isLocalDevice) return;
    // OpenDevice's counterpart for local cameras. The state is read again afterwards: if the
    // camera is still closed, the button stays for another try.
    if (camera->state() == sdk::kTermClosed && answers("openLocalDevice:")) delegate_.get()->openLocalDevice(camera);
    if (camera->state() != sdk::kTermClosed) sender->setHidden(true);
}

// Works on the selected item, not on the row number the double action passes.
void C::OutlineViewDoubleClick() {
    VQOutlineView* o = outline();
    if (!o) return;
    const ui::OutlineItem item = o->selectedItem();
    if (!item || item == &localTopTerm || item == &internetTopTerm) return;
    const sdk::TermDeviceRef camera =
        const_cast<sdk::TermDevice*>(static_cast<const sdk::TermDevice*>(item))->shared_from_this();
    // A closed camera is not opened by a double click.
    if (camera->state() == sdk::kTermClosed) return;
    // Opening and closing cameras get here as well as open ones, since only the closed state was
    // turned away.
    if (camera->isLocalDevice) {
        if (answers("localTermDeviceHasOpen:")) delegate_.get()->localTermDeviceHasOpen(camera);
    } else if (answers("termDeviceHasOpen:")) {
        delegate_.get()->termDeviceHasOpen(camera);
    }
}

void C::openImageFolder(ui::View* sender) {
    const std::string* group = nullptr;
    const sdk::TermDeviceRef camera = cameraOfRowOf(sender, &group);
    // Cloud rows only; a local row's folder is opened by openLocalDeviceImageFolder.
    if (camera && group == &internetTopTerm && answers("openInternetDeviceFolder:"))
        delegate_.get()->openInternetDeviceFolder(camera);
}

void C::setDeviceProperty(ui::View* sender) {
    const std::string* group = nullptr;
    const sdk::TermDeviceRef camera = cameraOfRowOf(sender, &group);
    // An offline camera's properties cannot be read.
    if (camera && group == &internetTopTerm && camera->isOnline && answers("setInternetDeviceProterty:"))
        delegate_.get()->setInternetDeviceProterty(camera);
}

void C::deleteDevice(ui::View* sender) {
    const sdk::TermDeviceRef camera = cameraOfRowOf(sender);
    if (!camera) return;
    ui::appkit::Alert alert;
    alert.messageText = text("kIpcamWarning");
    // A camera that is not fully closed cannot be deleted: the user gets a notice with a single
    // button, and nothing is sent.
    if (camera->state() != sdk::kTermClosed) {
        alert.informativeText = text("kIpcamWillDeleteWhenIsOpened");
        alert.addButtonWithTitle(text("kIpcamOK"));
        alert.runModal([](int) {});
        return;
    }
    // Exactly one camera left means that this removal ends in the logout of deleteDeviceSuccess.
    const bool last = camConnection_ && camConnection_->getDeviceArray().size() == 1;
    alert.informativeText = text(last ? "kIpcamWillDeleteTheLastTermDevice" : "kIpcamWillDeleteTermDevice");
    // The order of the two buttons matters: the answer below is compared with FirstButton, so OK
    // has to be added before Cancel.
    alert.addButtonWithTitle(text("kIpcamOK"));
    alert.addButtonWithTitle(text("kIpcamCancel"));
    std::weak_ptr<void> alive = liveness();
    // The camera is captured as a shared reference, so it outlasts a refresh that replaces the
    // list while the question is open.
    alert.runModal([this, alive, camera](int response) {
        if (alive.expired() || response != ui::appkit::AlertReturn::FirstButton) return;
        // The delegate hears of the removal before the request goes out, and hears nothing more
        // from here if the request then fails.
        if (answers("willDeleteInternetDevice:")) delegate_.get()->willDeleteInternetDevice(camera);
        if (!camConnection_) return;
        sdk::SdkError error = 0;
        if (!camConnection_->removeCamera(camera->deviceNumber, kRemoveTimeoutSec, &error))
            handleComConnectionError(error);
    });
}

void C::changeInternetDeviceName(ui::View* sender) {
    const sdk::TermDeviceRef camera = cameraOfRowOf(sender);
    // The sender has to be the edited field itself, since the new name is read from it; any other
    // control is ignored.
    auto* field = dynamic_cast<ui::TextField*>(sender);
    if (!camera || !field || !camConnection_) return;
    // The connection encodes the text for the wire; nothing here limits it.
    sdk::SdkError error = 0;
    if (!camConnection_->configureDeviceInfo(camera->deviceNumber, field->value(), std::nullopt, kRenameTimeoutSec,
                                             &error))
        handleComConnectionError(error);
}

void C::openLocalDeviceImageFolder(ui::View* sender) {
    const sdk::TermDeviceRef camera = cameraOfRowOf(sender);
    const auto& s = services();
    if (!camera || !s.shell) return;
    const std::string home = s.folders ? s.folders->home() : std::string();
    const std::string store = s.defaults ? s.defaults->text(kStoreFilePathDefault).value_or("") : std::string();
    // With a stored path of "/Volumes/A" this is "/Volumes/A/Ipcam"; with none it is
    // Pictures/Ipcam in the home folder.
    const std::string base = !store.empty() ? store + "/Ipcam" : home + "/Pictures/Ipcam";
    if (!isKind(base, S_IFDIR)) ensureFolder(base);
    // The serial names a folder only through the safe-name rule.
    const std::string name = fileNameOfSerial(camera->deviceNumber.value_or(""));
    const std::string folder = base + "/" + name;
    // Falls back to the base folder while the camera has none of its own. The empty name is tested
    // apart because base plus "/" would itself pass as a folder.
    s.shell->reveal(!name.empty() && isKind(folder, S_IFDIR) ? folder : base);
}

void C::openLocalSettingView(ui::View* sender) {
    const std::string* group = nullptr;
    const sdk::TermDeviceRef camera = cameraOfRowOf(sender, &group);
    // Local rows only, as are the user and password views below; for a cloud row the group differs
    // and nothing happens.
    if (camera && group == &localTopTerm && answers("showLocalDeviceProtertyView:"))
        delegate_.get()->showLocalDeviceProtertyView(camera);
}

void C::modifyLocalUserInformation(ui::View* sender) {
    const std::string* group = nullptr;
    const sdk::TermDeviceRef camera = cameraOfRowOf(sender, &group);
    if (camera && group == &localTopTerm && answers("showLocalUserProtertyView:"))
        delegate_.get()->showLocalUserProtertyView(camera);
}

void C::modifyLocalUserPassword(ui::View* sender) {
    const std::string* group = nullptr;
    const sdk::TermDeviceRef camera = cameraOfRowOf(sender, &group);
    if (camera && group == &localTopTerm && answers("showLocalPasswordView:"))
        delegate_.get()->showLocalPasswordView(camera);
}

// The new name goes to the delegate, whereas changeInternetDeviceName sends it to the connection
// directly.
void C::changeLocalDeviceName(ui::View* sender) {
    const sdk::TermDeviceRef camera = cameraOfRowOf(sender);
    auto* field = dynamic_cast<ui::TextField*>(sender);
    if (camera && field && answers("changeLocalTermDeviceName:withName:"))
        delegate_.get()->changeLocalTermDeviceName(camera, field->value());
}

namespace {
// The counterpart of cameraOfRowOf: gives the group for a control on a heading row and null on a
// camera row. It returns the address of its own arguments, so the panel's two strings must be
// passed, not copies.
const std::string* groupOfRowOf(const VQOutlineView* o, ui::View* sender, const std::string& local,
                                const std::string& internet) {
    if (!o || !sender) return nullptr;
    const ui::OutlineItem item = o->itemAtRow(o->rowForView(sender));
    return item == &local ? &local : item == &internet ? &internet : nullptr;
}
} // namespace

void C::expandOutlineView(ui::View* sender) {
    VQOutlineView* o = outline();
    const std::string* group = groupOfRowOf(o, sender, localTopTerm, internetTopTerm);
    if (!group) return;
    // The button's state is read back from the outline after the change and not simply flipped, so
    // the two cannot drift apart.
    if (o->isItemExpanded(group))
        o->collapseItem(group);
    else
        o->expandItem(group);
    // The button stays the group's one: its row's cell is the same after either.
    if (auto* b = dynamic_cast<ui::Button*>(sender))
        b->setState(o->isItemExpanded(group) ? ui::ButtonState::On : ui::ButtonState::Off);
}

void C::refreshDevice(ui::View* sender) {
    const std::string* group = groupOfRowOf(outline(), sender, localTopTerm, internetTopTerm);
    // The local list is refreshed by the delegate, the cloud list by the connection; a sender
    // outside both headings does nothing.
    if (group == &localTopTerm) {
        if (answers("refreshLocalDevice")) delegate_.get()->refreshLocalDevice();
    } else if (group == &internetTopTerm) {
        startRefresh(kGroupRefreshTimeoutSec);
    }
}

void C::addDevice(ui::View* sender) {
    const std::string* group = groupOfRowOf(outline(), sender, localTopTerm, internetTopTerm);
    if (group == &localTopTerm) {
        if (answers("addLocalDevice")) delegate_.get()->addLocalDevice();
    } else if (group == &internetTopTerm) {
        if (answers("addInternetDevice")) delegate_.get()->addInternetDevice();
    }
}

} // namespace vq::app
