// The account panel's device face in a window of the model on a virtual clock: the two groups
// and their headings, each row's look by camera state, the thumbnails, the hover buttons, the
// rows' and groups' actions with the requests they send (a recording window), the removal alerts
// (scripted), the results that refresh the outline, the row background's drawing, and the link to
// the grid window.
#include <gtest/gtest.h>

#include <fstream>

#include "AppRig.h"
#include "app/account/VQUserViewController.h"
#include "app/image/ImageFile.h"
#include "app/main/GridVideoView.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "app/outline/GridOutlineLink.h"
#include "app/outline/VQOutlineView.h"
#include "app/outline/VQTableCellViews.h"
#include "devicetest/RecordingAdapter.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "session/SoapOperation.h"
#include "ui/services/Alerts.h"
#include "ui/services/Folders.h"
#include "ui/services/Shell.h"
#include "ui/services/UserDefaults.h"

namespace vq::app::test {
namespace {

using sdk::TermDeviceRef;
using ui::ButtonState;
using ui::appkit::sel;

// The window: every request as a line; the open takes the camera (its stream starts) unless told
// to refuse, as a grid without a free view does.
class RecordingWindow : public VQUserViewControllerDelegate {
public:
    // An empty list answers yes to every selector. Once a test puts one selector in it, the rest
    // are refused, and the panel is then expected to send nothing for those, not even a recorded
    // line.
    bool respondsToSelector(ui::appkit::Selector s) const override {
        return answered.empty() || std::find(answered.begin(), answered.end(), s) != answered.end();
    }
    void userLogout() override { calls.push_back("userLogout"); }
    // This and openLocalDevice are the two requests with an effect beyond the record: both go
    // through open(), which may start the camera's stream. The other requests leave the camera as
    // it was.
    void OpenDevice(const TermDeviceRef& d) override { open("OpenDevice", d); }
    void termDeviceHasOpen(const TermDeviceRef& d) override { note("termDeviceHasOpen", d); }
    void addInternetDevice() override { calls.push_back("addInternetDevice"); }
    void willDeleteInternetDevice(const TermDeviceRef& d) override { note("willDeleteInternetDevice", d); }
    void openInternetDeviceFolder(const TermDeviceRef& d) override { note("openInternetDeviceFolder", d); }
    void setInternetDeviceProterty(const TermDeviceRef& d) override { note("setInternetDeviceProterty", d); }
    void refreshLocalDevice() override { calls.push_back("refreshLocalDevice"); }
    void openLocalDevice(const TermDeviceRef& d) override { open("openLocalDevice", d); }
    void localTermDeviceHasOpen(const TermDeviceRef& d) override { note("localTermDeviceHasOpen", d); }
    void addLocalDevice() override { calls.push_back("addLocalDevice"); }
    void openLocalDeviceFolder(const TermDeviceRef& d) override { note("openLocalDeviceFolder", d); }
    void showLocalDeviceProtertyView(const TermDeviceRef& d) override { note("showLocalDeviceProtertyView", d); }
    void showLocalUserProtertyView(const TermDeviceRef& d) override { note("showLocalUserProtertyView", d); }
    void showLocalPasswordView(const TermDeviceRef& d) override { note("showLocalPasswordView", d); }
    // The new name follows the number after a space, so renaming L1 to "New name" is recorded as
    // "changeLocalTermDeviceName L1 New name".
    void changeLocalTermDeviceName(const TermDeviceRef& d, const std::string& name) override {
        note("changeLocalTermDeviceName", d, " " + name);
    }

    // Builds the line that tests compare whole: the request, a space, the camera's number and any
    // extra text. A camera without a number is written as "?", so the line can still be made.
    void note(const char* what, const TermDeviceRef& d, const std::string& more = {}) {
        calls.push_back(std::string(what) + " " + d->deviceNumber.value_or("?") + more);
    }
    // The request is recorded before refuseOpen is looked at, so a refused open still leaves its
    // line and differs from an accepted one only in the camera's state. The error from the
    // camera's open is dropped here; tests read the state instead.
    void open(const char* what, const TermDeviceRef& d) {
        note(what, d);
        sdk::SdkError e = 0;
        if (!refuseOpen) d->open(5.0, &e);
    }
    std::vector<ui::appkit::Selector> answered; // empty: all
    std::vector<std::string> calls;
    bool refuseOpen = false;
};

// An empty name leaves deviceName unset rather than set to an empty string. The row of such a
// camera still shows its name field, with an empty value.
TermDeviceRef cloudCamera(const std::string& serial, bool online, const std::string& name = "") {
    auto d = sdk::TermDevice::create();
    d->deviceNumber = serial;
    d->isOnline = online;
    if (!name.empty()) d->deviceName = name;
    return d;
}

// LAN cameras keep their online flag and name in fields of their own, apart from the cloud ones,
// and isLocalDevice marks the kind. The address is set only when given; a camera known by address
// shows that address in place of its number.
TermDeviceRef lanCamera(const std::string& serial, bool online, const std::string& name = "",
                        const std::string& ip = "") {
    auto d = sdk::TermDevice::create();
    d->deviceNumber = serial;
    d->isLocalDevice = true;
    d->localDeviceIsOnline = online;
    if (!name.empty()) d->localDeviceName = name;
    if (!ip.empty()) d->localIp = ip;
    return d;
}

class DeviceFace : public ::testing::Test {
protected:
    DeviceFace() {
        // The service settings, like the adapter source below, are shared by the whole process. A
        // copy is taken before the endpoint is changed so the destructor can put it back for the
        // next test.
        saved_ = sdk::soapServiceSettings();
        sdk::soapServiceSettings().endpointUrl = "http://127.0.0.1:9/ipcam/soapservice";
        connection = sdk::CamConnection::init();
        // The lambda holds its own reference to the adapter, so the source stays usable on its own
        // account until it is cleared. The adapter member is initialised before this body runs, so
        // the captured pointer is already set.
        sdk::TermDevice::setAdapterSource([a = adapter] { return a; });
    }
    ~DeviceFace() override {
        // The order matters: the panel was given the connection as a raw pointer, so the window
        // and the panel are let go before the connection. The recorder, also passed raw, is a
        // member and outlives this whole body.
        window.reset();
        panel.reset();
        connection.reset();
        // Clearing the source drops the reference its lambda holds, so no camera made by a later
        // test gets this fixture's adapter.
        sdk::TermDevice::setAdapterSource(nullptr);
        sdk::SipAdapter::destroyEverything();
        sdk::soapServiceSettings() = saved_;
    }

    // The panel in a shown window, on its device face.
    void open() {
        // Connection and delegate are handed over before view() is first asked for, so the panel
        // has both by the time its rows can send anything. Neither call passes ownership; the
        // fixture keeps both objects alive.
        panel->setCamConnection(connection.get());
        panel->setDelegate(recorder.get());
        ui::View* v = panel->view();
        // A failed assertion here leaves open() only, not the test that called it, so the test
        // body goes on and later lines may fail as a consequence. The load failure printed here is
        // the one to read first.
        ASSERT_NE(v, nullptr) << panel->loadResult().failure;
        window = std::make_unique<ui::Window>("panelWindow", ui::Rect{100, 100, 240, 520}, 0);
        window->contentView().addSubview(v->shared_from_this());
        window->makeKeyAndOrderFront();
        // Called once the view sits in a visible window. This is the step that expands both
        // groups, and it does so again on each later call.
        panel->willShowDeviceView();
        ASSERT_NE(outline(), nullptr);
    }
    VQOutlineView* outline() const { return panel->outline(); }
    ui::View* cellAt(int row) const {
        // Gives null both for a row without a view and for a row view without content, so callers
        // can cast or compare the result without checking the row first. The cell is taken to be
        // the first subview.
        ui::RowView* r = outline()->rowView(row);
        return r && !r->subviews().empty() ? r->subviews().front().get() : nullptr;
    }
    // Null means either that no cell was found or that the cell has another type, so one non-null
    // check covers both. Asking for VQTableCellView also accepts the LAN cell, which derives from
    // it.
    template <class T> T* cellOf(const TermDeviceRef& d) const {
        return dynamic_cast<T*>(cellAt(outline()->rowForItem(d.get())));
    }
    // The outline knows a group by the address of its string, not by its text. Pass the panel's
    // own localTopTerm or internetTopTerm; a copy with equal text would be a different item and
    // find no row.
    VQTableGroupCellView* groupCell(const std::string& group) const {
        return dynamic_cast<VQTableGroupCellView*>(cellAt(outline()->rowForItem(&group)));
    }
    // The placeholder turns a missing heading cell or button into a readable mismatch in the
    // comparison instead of a null dereference.
    std::string heading(const std::string& group) const {
        auto* g = groupCell(group);
        return g && g->expandButton ? g->expandButton->title() : "(none)";
    }
    std::string text(const char* key) { return rig.services.strings->text(key); }
    // Relies on the rig having installed scripted alerts. The cast pointer is a temporary, but the
    // reference stays valid because the services keep the object. shell() works in the same way.
    ui::ScriptedAlerts& alerts() { return *std::dynamic_pointer_cast<ui::ScriptedAlerts>(rig.services.alerts); }
    ui::RecordingShell& shell() { return *std::dynamic_pointer_cast<ui::RecordingShell>(rig.services.shell); }
    std::vector<std::string> prompts() {
        std::vector<std::string> out;
        // Errors reach the user as a window holding a label named "message". Windows that are not
        // visible are passed over, so a dismissed prompt does not count as shown.
        for (ui::Window* w : rig.model.orderedWindows())
            if (auto* m = dynamic_cast<ui::Label*>(w->findView("message")); m && w->isVisible())
                out.push_back(m->text());
        return out;
    }
    // The model takes mouse positions in screen coordinates, so the view's centre is converted
    // twice, from view to window and then from window to screen. The view must already be in a
    // window.
    void hover(ui::View& v) {
        const ui::Rect b = v.bounds();
        rig.model.mouse(ui::EventType::MouseMoved,
                        v.window()->convertToScreen(v.convertToWindow({b.width / 2, b.height / 2})));
    }
    // The panel window starts at 100,100, so the point 5,5 lies outside it and every row loses the
    // pointer.
    void away() { rig.model.mouse(ui::EventType::MouseMoved, {5, 5}); }
    // A hover button is pressed as a user does: over its row first.
    void press(VQTableCellView* cell, ui::Button* b) {
        // The move has to come first, since the row's buttons are hidden until the pointer enters
        // its track view. If the button is still hidden, the assertion returns before the click
        // and no request is sent.
        hover(*cell->trackView);
        ASSERT_FALSE(b->isHidden());
        b->performClick();
    }

    // Declared first so that it is constructed before the panel and destroyed after it. Moving it
    // below the panel would leave the panel without the rig's services at one end of its life.
    AppRig rig;
    std::shared_ptr<vq::test::RecordingAdapter> adapter = std::make_shared<vq::test::RecordingAdapter>();
    std::shared_ptr<sdk::CamConnection> connection;
    std::shared_ptr<RecordingWindow> recorder = std::make_shared<RecordingWindow>();
    std::shared_ptr<VQUserViewController> panel = std::make_shared<VQUserViewController>();
    std::unique_ptr<ui::Window> window;

private:
    sdk::SoapServiceSettings saved_;
};

TEST_F(DeviceFace, TheTwoGroupsLanFirstBothOpenWithTheirHeadingsAndHeights) {
    open();
    // With no cameras, each group still has its heading row, so the count is two.
    ASSERT_EQ(outline()->numberOfRows(), 2);
    EXPECT_EQ(outline()->itemAtRow(0), &panel->localTopTerm);
    EXPECT_EQ(outline()->itemAtRow(1), &panel->internetTopTerm);
    EXPECT_EQ(panel->localTopTerm, "localDevices");
    EXPECT_EQ(panel->internetTopTerm, "internetDevices");
    EXPECT_EQ(heading(panel->localTopTerm), text("kipcamLocalTermDevices") + "  (0)");
    EXPECT_EQ(heading(panel->internetTopTerm), text("kIpcamInternetTermDevices") + "  (0/0)");
    // A group without cameras has no entry at all, rather than an entry with an empty list. The
    // end of this test relies on the same rule after a failed refresh.
    EXPECT_TRUE(panel->childrenTermDict.empty());

    const std::vector<TermDeviceRef> cloud = {cloudCamera("C1", false), cloudCamera("C2", true),
                                              cloudCamera("C3", false)};
    const std::vector<TermDeviceRef> lan = {lanCamera("L1", true), lanCamera("L2", false)};
    panel->setInternetTermArray(&cloud);
    panel->onLocalSearchIpcamSuccess(lan);
    // The two headings count differently. The cloud one gives online over total, so one of three
    // online reads "(1/3)". The LAN one gives the total alone, so two cameras read "(2)" although
    // only one is online.
    EXPECT_EQ(heading(panel->internetTopTerm), text("kIpcamInternetTermDevices") + "  (1/3)");
    EXPECT_EQ(heading(panel->localTopTerm), text("kipcamLocalTermDevices") + "  (2)");
    // Two headings, two LAN cameras and three cloud cameras make seven rows. Row 0 is the LAN
    // heading, 1 and 2 its cameras, 3 the cloud heading, and so row 4 is the first cloud camera.
    ASSERT_EQ(outline()->numberOfRows(), 7);
    EXPECT_EQ(outline()->rectOfRow(0).height, 32.0);
    EXPECT_EQ(outline()->rectOfRow(1).height, 108.0);
    EXPECT_EQ(outline()->itemAtRow(1), lan[0].get());
    EXPECT_EQ(outline()->itemAtRow(4), cloud[0].get());
    EXPECT_EQ(groupCell(panel->internetTopTerm)->expandButton->state(), ButtonState::On);
    EXPECT_NE(dynamic_cast<VQTableRowView*>(outline()->rowView(0)), nullptr);
    EXPECT_NE(dynamic_cast<VQTableRowView*>(outline()->rowView(1)), nullptr);

    // A collapsed group opens again when the face is shown.
    outline()->collapseItem(&panel->localTopTerm);
    // Collapsing hides the two LAN cameras but keeps their heading: seven less two is five.
    EXPECT_EQ(outline()->numberOfRows(), 5);
    panel->willShowDeviceView();
    EXPECT_EQ(outline()->numberOfRows(), 7);

    // The results that drop a group's cameras.
    panel->onLocalSearchIpcamFail();
    // A failed search empties only the LAN group, leaving five rows. The failed refresh that
    // follows takes the three cloud cameras too, which brings the count back to the two headings.
    EXPECT_EQ(heading(panel->localTopTerm), text("kipcamLocalTermDevices") + "  (0)");
    panel->refreshFail();
    EXPECT_EQ(outline()->numberOfRows(), 2);
    EXPECT_EQ(panel->childrenTermDict.count(&panel->internetTopTerm), 0u);
}

// One camera with the look its row should have. The cloud flag chooses both the group the camera
// is put in and the cell type looked up. The number field holds the text expected on screen, which
// for a camera added by address is the address.
struct Look {
    const char* what;
    TermDeviceRef camera;
    bool cloud;
    bool opening;
    bool liveShown, playShown;
    const char* liveImage; // the state picture's, when shown
    ui::Colour frame;
    const char* number;
    bool nameShown;
};

TEST_F(DeviceFace, EachRowLooksAsItsCameraStateSays) {
    // The frame follows the online state alone: blue for online, grey for offline, whether or not
    // the camera is opening.
    const ui::Colour grey{0.5, 0.5, 0.5, 1}, blue{0, 180.0 / 255, 220.0 / 255, 1};
    // In each case exactly one of the state picture and the play button is visible. An offline
    // cloud camera shows the offline picture and cannot be played, while an offline LAN camera
    // keeps its play button. A null picture name means the picture is hidden and its name is not
    // compared.
    const std::vector<Look> table = {
        {"offline cloud", cloudCamera("C-off", false, "Porch"), true, false, true, false, kOutlineOfflineImage, grey,
         "C-off", true},
        {"online cloud, closed", cloudCamera("C-on", true, "Hall"), true, false, false, true, nullptr, blue, "C-on",
         true},
        {"online cloud, opening", cloudCamera("C-open", true), true, true, true, false, "OutlineLive.png", blue,
         "C-open", true},
        {"offline LAN", lanCamera("L-off", false, "Shed"), false, false, false, true, nullptr, grey, "L-off", true},
        {"online LAN, opening", lanCamera("L-open", true), false, true, true, false, "OutlineLive.png", blue, "L-open",
         true},
        {"LAN by address", lanCamera("%20", false, "", "127.0.0.9"), false, false, false, true, nullptr, grey,
         "127.0.0.9", false},
    };
    std::vector<TermDeviceRef> cloud, lan;
    for (const Look& l : table)
        (l.cloud ? cloud : lan).push_back(l.camera);
    open();
    panel->setInternetTermArray(&cloud);
    panel->onLocalSearchIpcamSuccess(lan);
    // Cameras are opened after their rows exist, so the rows were first drawn for closed cameras.
    // Without the openDeviceSuccess() call below, the check would depend on the rows noticing the
    // change by themselves.
    for (const Look& l : table) {
        sdk::SdkError e = 0;
        if (l.opening) {
            ASSERT_TRUE(l.camera->open(5.0, &e)) << e;
        }
    }
    panel->openDeviceSuccess(); // the rows show the new play state
    for (const Look& l : table) {
        SCOPED_TRACE(l.what);
        // Cells are looked up after the refresh rather than kept from before it, so the check
        // holds even if the refresh replaces them.
        auto* cell = l.cloud ? cellOf<VQTableCellView>(l.camera) : cellOf<VQLocalTableCellView>(l.camera);
        ASSERT_NE(cell, nullptr);
        // The cast above would also accept a LAN cell for a cloud camera, because the LAN type
        // derives from the cloud one. Comparing the class name pins the exact type.
        EXPECT_EQ(std::string(cell->className()), l.cloud ? "VQTableCellView" : "VQLocalTableCellView");
        EXPECT_EQ(!cell->liveImage->isHidden(), l.liveShown);
        EXPECT_EQ(!cell->playButton->isHidden(), l.playShown);
        if (l.liveImage) {
            EXPECT_EQ(cell->liveImage->imageName(), l.liveImage);
        }
        EXPECT_EQ(cell->box->borderColour(), l.frame);
        EXPECT_EQ(cell->deviceNO->text(), l.number);
        EXPECT_EQ(!cell->deviceName->isHidden(), l.nameShown);
        // No thumbnail files: the logo.
        EXPECT_EQ(cell->image->imageName(), kOutlineLogoImage);
    }
    EXPECT_EQ(cellOf<VQTableCellView>(table[0].camera)->deviceName->value(), "Porch");
    EXPECT_EQ(cellOf<VQTableCellView>(table[2].camera)->deviceName->value(), "");
    EXPECT_EQ(cellOf<VQLocalTableCellView>(table[3].camera)->deviceName->value(), "Shed");
    // The camera with number "%20" and an address counts as added by hand, and its name field is
    // hidden. An ordinary LAN camera, offline or not, does not get this flag.
    EXPECT_TRUE(cellOf<VQLocalTableCellView>(table[5].camera)->isLocalAddDevice);
    EXPECT_FALSE(cellOf<VQLocalTableCellView>(table[3].camera)->isLocalAddDevice);
}

TEST_F(DeviceFace, AThumbnailOnDiskIsReadAfreshUnderItsSafeNameElseTheLogo) {
    const std::string folder = rig.services.folders->thumbnails();
    // The folder must exist before the file is written, since an output stream does not create
    // directories.
    ASSERT_TRUE(ensureFolder(folder));
    const std::vector<TermDeviceRef> cloud = {cloudCamera("CAM/1", true), cloudCamera("CAM2", true)};
    const std::string path = streamThumbnailPath(folder, "CAM/1");
    // The slash in the serial becomes an underscore, so "CAM/1" gives the single file CAM_1.png
    // and not a file 1.png in a subfolder CAM.
    ASSERT_EQ(path, folder + "/CAM_1.png");
    { std::ofstream(path, std::ios::binary) << "\xFF\xD8\xFF"; } // JPEG data under the ".png" name
    open();
    panel->setInternetTermArray(&cloud);
    auto* withFile = cellOf<VQTableCellView>(cloud[0]);
    // Three bytes are no complete picture, but only the source kind and the path are compared
    // here, not pixels.
    EXPECT_EQ(withFile->image->source(), ui::ImageView::Source::File);
    EXPECT_EQ(withFile->image->imageName(), path);
    EXPECT_EQ(cellOf<VQTableCellView>(cloud[1])->image->imageName(), kOutlineLogoImage);
    // Gone on the next reload: the logo again.
    std::remove(path.c_str());
    panel->refreshSuccess(); // the connection lists nothing: the group empties
    panel->setInternetTermArray(&cloud);
    EXPECT_EQ(cellOf<VQTableCellView>(cloud[0])->image->imageName(), kOutlineLogoImage);
}

TEST_F(DeviceFace, HoverShowsTheRowsButtonsAndLeavingHidesThem) {
    const std::vector<TermDeviceRef> cloud = {cloudCamera("C1", true)};
    const std::vector<TermDeviceRef> lan = {lanCamera("L1", true), lanCamera("%20", false, "", "127.0.0.9")};
    open();
    panel->setInternetTermArray(&cloud);
    panel->onLocalSearchIpcamSuccess(lan);
    auto* c = cellOf<VQTableCellView>(cloud[0]);
    auto* l = cellOf<VQLocalTableCellView>(lan[0]);
    auto* added = cellOf<VQLocalTableCellView>(lan[1]);
    const std::vector<ui::Button*> cloudButtons = {c->firstButton, c->secondButton, c->thirdButton};
    const std::vector<ui::Button*> lanButtons = {l->firstButton, l->secondButton, l->thirdButton, l->fourthButton};
    // A null button counts as hidden, so a cell that lacks one of its outlets lowers the count
    // instead of crashing the test.
    auto shown = [](const std::vector<ui::Button*>& bs) {
        int n = 0;
        for (auto* b : bs)
            n += b && !b->isHidden();
        return n;
    };
    // The track view reports the pointer to its cell through this link, and the cell shows or
    // hides the buttons. Without it, hovering would change nothing.
    EXPECT_EQ(c->trackView->delegate(), c);
    EXPECT_EQ(shown(cloudButtons), 0);
    EXPECT_EQ(shown(lanButtons), 0);
    hover(*c->trackView);
    EXPECT_EQ(shown(cloudButtons), 3);
    // The pointer goes straight from one row to the other without leaving the window in between;
    // the cloud row must still hide its three buttons.
    hover(*l->trackView);
    EXPECT_EQ(shown(cloudButtons), 0);
    EXPECT_EQ(shown(lanButtons), 4);
    away();
    EXPECT_EQ(shown(lanButtons), 0);
    // A LAN camera added by address offers no buttons, even with the pointer over its row.
    hover(*added->trackView);
    EXPECT_EQ(shown({added->firstButton, added->secondButton, added->thirdButton, added->fourthButton}), 0);

    // A cell's teardown leaves its track view without a delegate.
    std::shared_ptr<VQTrackView> track;
    {
        // The panel's view is already loaded at this point, so the condition holds and a cell is
        // made.
        auto cell = panel->view() ? std::make_shared<VQTableCellView>() : nullptr;
        track = std::make_shared<VQTrackView>();
        cell->trackView = track.get();
        // No interface file loads this cell, so the wake-up call is made by hand; it is what sets
        // the track view's delegate. The track view is declared outside the block so it can be
        // inspected after the cell is gone.
        cell->awakeFromNib();
        EXPECT_EQ(track->delegate(), cell.get());
    }
    EXPECT_EQ(track->delegate(), nullptr);
}

TEST_F(DeviceFace, PlayOpensAClosedCameraAndHidesTheButtonOnlyWhenItsStateChanged) {
    const std::vector<TermDeviceRef> cloud = {cloudCamera("C1", true), cloudCamera("C2", true)};
    const std::vector<TermDeviceRef> lan = {lanCamera("L1", false)};
    open();
    panel->setInternetTermArray(&cloud);
    panel->onLocalSearchIpcamSuccess(lan);
    // Refused (no free view): the button stays.
    recorder->refuseOpen = true;
    ui::Button* play = cellOf<VQTableCellView>(cloud[0])->playButton;
    play->performClick();
    // The request did go out. What keeps the button visible is that the camera is still closed
    // afterwards: the panel judges by the camera's state, not by having sent the request.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"OpenDevice C1"}));
    EXPECT_FALSE(play->isHidden());
    // Pressing play also selects the row, even when the open is refused.
    EXPECT_EQ(outline()->selectedItem(), cloud[0].get());
    // Taken: the stream starts and the button hides at once.
    recorder->refuseOpen = false;
    play->performClick();
    EXPECT_EQ(cloud[0]->state(), sdk::kTermOpening);
    EXPECT_TRUE(play->isHidden());
    // An open camera is not opened again.
    recorder->calls.clear();
    // The action is called directly with the hidden button as its sender. This shows that the
    // camera's state stops a second open, not merely the fact that the button cannot be clicked.
    panel->playInternetTermDevice(play);
    EXPECT_TRUE(recorder->calls.empty());
    // The LAN row's play, offline camera included.
    ui::Button* lanPlay = cellOf<VQLocalTableCellView>(lan[0])->playButton;
    lanPlay->performClick();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"openLocalDevice L1"}));
    EXPECT_TRUE(lanPlay->isHidden());
    // A window that does not answer the open gets nothing.
    recorder->calls.clear();
    // With only this selector answered, "OpenDevice:" is refused. The panel must ask before
    // sending, so no line is recorded and the camera stays closed.
    recorder->answered = {sel("termDeviceHasOpen:")};
    cellOf<VQTableCellView>(cloud[1])->playButton->performClick();
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(cloud[1]->state(), sdk::kTermClosed);
}

TEST_F(DeviceFace, DoubleClickBringsAnOpenCamerasViewForwardAndIgnoresTheRest) {
    const std::vector<TermDeviceRef> cloud = {cloudCamera("C1", true), cloudCamera("C2", true)};
    const std::vector<TermDeviceRef> lan = {lanCamera("L1", true)};
    open();
    panel->setInternetTermArray(&cloud);
    panel->onLocalSearchIpcamSuccess(lan);
    sdk::SdkError e = 0;
    // The cameras are opened directly rather than through the panel, so no open request appears
    // among the recorded calls.
    ASSERT_TRUE(cloud[1]->open(5.0, &e));
    ASSERT_TRUE(lan[0]->open(5.0, &e));
    // The handler takes no argument, so the row must be selected first for it to know which item
    // was meant.
    auto doubleClick = [&](ui::OutlineItem item) {
        outline()->selectRow(outline()->rowForItem(item));
        panel->OutlineViewDoubleClick();
    };
    doubleClick(cloud[0].get());          // closed: nothing
    doubleClick(&panel->internetTopTerm); // a group: nothing
    doubleClick(cloud[1].get());
    doubleClick(lan[0].get());
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"termDeviceHasOpen C2", "localTermDeviceHasOpen L1"}));
}

TEST_F(DeviceFace, TheRowButtonsSendTheirRequestsForTheirOwnGroupOnly) {
    const std::vector<TermDeviceRef> cloud = {cloudCamera("C1", true), cloudCamera("C2", false)};
    const std::vector<TermDeviceRef> lan = {lanCamera("L1", true, "Old")};
    open();
    panel->setInternetTermArray(&cloud);
    panel->onLocalSearchIpcamSuccess(lan);
    auto* on = cellOf<VQTableCellView>(cloud[0]);
    auto* off = cellOf<VQTableCellView>(cloud[1]);
    auto* l = cellOf<VQLocalTableCellView>(lan[0]);
    press(on, on->firstButton);
    press(on, on->secondButton);
    press(off, off->secondButton); // offline: no properties
    // The first LAN button is left out because its folder is revealed through the shell and gives
    // no request to the window.
    for (ui::Button* b : {l->secondButton, l->thirdButton, l->fourthButton})
        press(l, b);
    // The cloud row's actions sent from a LAN row's control do nothing.
    panel->openImageFolder(l->firstButton);
    panel->setDeviceProperty(l->secondButton);
    // The reverse case: a LAN action sent from a cloud row's control is ignored as well.
    panel->openLocalSettingView(on->secondButton);
    // The field's value is set before the action is called, since the action reads the new name
    // from the control it receives.
    l->deviceName->setValue("New name");
    panel->changeLocalDeviceName(l->deviceName);
    // Ten actions were sent and six lines are expected. The four without a line are the offline
    // camera's properties and the three sent from the wrong group. Comparing the whole list
    // catches an extra request as well as a missing one.
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"openInternetDeviceFolder C1", "setInternetDeviceProterty C1",
                                        "showLocalDeviceProtertyView L1", "showLocalUserProtertyView L1",
                                        "showLocalPasswordView L1", "changeLocalTermDeviceName L1 New name"}));
}

TEST_F(DeviceFace, TheLanFolderIsRevealedByThePanelUnderTheStoreOrTheHomesPictures) {
    const std::vector<TermDeviceRef> lan = {lanCamera("L/1", true), lanCamera("L2", true)};
    open();
    panel->onLocalSearchIpcamSuccess(lan);
    const std::string home = rig.services.folders->home();
    // No store set: the home's pictures, the base made; the camera's own folder only once it exists.
    press(cellOf<VQLocalTableCellView>(lan[0]), cellOf<VQLocalTableCellView>(lan[0])->firstButton);
    // Made by the test, so the second press finds the camera's own folder and reveals it. L/1 has
    // none, which is why its press reveals the base folder.
    ASSERT_TRUE(ensureFolder(home + "/Pictures/Ipcam/L2"));
    press(cellOf<VQLocalTableCellView>(lan[1]), cellOf<VQLocalTableCellView>(lan[1])->firstButton);
    // An empty store counts as none; a set one is used.
    rig.services.defaults->setText("qorv_ipcam_storeFilePath", "");
    press(cellOf<VQLocalTableCellView>(lan[1]), cellOf<VQLocalTableCellView>(lan[1])->firstButton);
    const std::string store = rig.dir.path() + "/store";
    rig.services.defaults->setText("qorv_ipcam_storeFilePath", store);
    press(cellOf<VQLocalTableCellView>(lan[0]), cellOf<VQLocalTableCellView>(lan[0])->firstButton);
    // Four presses in order: L/1 falls back to the base, L2 finds its folder, L2 again with an
    // empty store gives the same result, and L/1 with a store set gets that store's base.
    EXPECT_EQ(shell().revealed, (std::vector<std::string>{home + "/Pictures/Ipcam", home + "/Pictures/Ipcam/L2",
                                                          home + "/Pictures/Ipcam/L2", store + "/Ipcam"}));
    struct stat st {};
    // The test only names this path and does not create it, so its existence shows that the press
    // did.
    EXPECT_EQ(stat((store + "/Ipcam").c_str(), &st), 0);
    EXPECT_TRUE(recorder->calls.empty()); // never sent to the window
}

TEST_F(DeviceFace, RemovingAPlayingCameraIsRefusedAndTheOthersAreConfirmedFirst) {
    const std::vector<TermDeviceRef> cloud = {cloudCamera("C1", true), cloudCamera("C2", true)};
    // The connection's list and the panel's rows are filled separately. The rows come from
    // setInternetTermArray(), while the choice of question depends on how many cameras the
    // connection lists.
    connection->getDeviceArray() = cloud;
    open();
    panel->setInternetTermArray(&cloud);
    sdk::SdkError e = 0;
    ASSERT_TRUE(cloud[1]->open(5.0, &e));
    panel->openDeviceSuccess();

    // Playing: the one-button warning, nothing sent.
    alerts().answerAlert(0, text("kIpcamWillDeleteWhenIsOpened"));
    // The answer is queued before the press because the alert is raised and answered during the
    // click. The text given with an answer is the one the alert is expected to show.
    press(cellOf<VQTableCellView>(cloud[1]), cellOf<VQTableCellView>(cloud[1])->thirdButton);
    ASSERT_EQ(alerts().alertsShown.size(), 1u);
    EXPECT_EQ(alerts().alertsShown[0].title, text("kIpcamWarning"));
    EXPECT_EQ(alerts().alertsShown[0].buttons, (std::vector<std::string>{text("kIpcamOK")}));
    EXPECT_EQ(alerts().alertsShown[0].owner, nullptr); // the application's, not a sheet
    EXPECT_TRUE(recorder->calls.empty());

    // Two cameras: the plain question; Cancel sends nothing.
    alerts().answerAlert(1, text("kIpcamWillDeleteTermDevice"));
    press(cellOf<VQTableCellView>(cloud[0]), cellOf<VQTableCellView>(cloud[0])->thirdButton);
    ASSERT_EQ(alerts().alertsShown.size(), 2u);
    // Answers are button positions in this list, so 0 is OK and 1 is Cancel.
    EXPECT_EQ(alerts().alertsShown[1].buttons, (std::vector<std::string>{text("kIpcamOK"), text("kIpcamCancel")}));
    EXPECT_TRUE(recorder->calls.empty());

    // The last camera: its own question; OK tells the window, then the removal starts (here it
    // cannot: not logged in, which is shown).
    connection->getDeviceArray() = {cloud[0]};
    // The connection now lists one camera while the outline still has both rows, so the question
    // changes although the rows do not. This first answer is Cancel.
    alerts().answerAlert(1, text("kIpcamWillDeleteTheLastTermDevice"));
    press(cellOf<VQTableCellView>(cloud[0]), cellOf<VQTableCellView>(cloud[0])->thirdButton);
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_TRUE(prompts().empty());
    alerts().answerAlert(0, text("kIpcamWillDeleteTheLastTermDevice"));
    press(cellOf<VQTableCellView>(cloud[0]), cellOf<VQTableCellView>(cloud[0])->thirdButton);
    // Three earlier presses sent nothing, so this single line belongs to the confirmed one. It is
    // recorded even though the removal then fails, because the window is told before the removal
    // is tried.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"willDeleteInternetDevice C1"}));
    EXPECT_EQ(prompts(), (std::vector<std::string>{text("kIPCAMErrorNotLoggedIn")}));
    // Four answers were queued and four presses made. None left over, together with nothing
    // unscripted, means each press raised exactly the alert planned for it.
    EXPECT_EQ(alerts().unusedAnswers(), 0u);
    EXPECT_TRUE(rig.unscripted.empty());
}

TEST_F(DeviceFace, AfterARemovalAnEmptyAccountLogsOut) {
    open();
    // The panel reads the connection's list when the removal is reported, so the list must be
    // empty before deleteDeviceSuccess() is called.
    connection->getDeviceArray().clear();
    panel->deleteDeviceSuccess();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"userLogout"}));
}

TEST_F(DeviceFace, TheGroupButtonsExpandRefreshAndAdd) {
    const std::vector<TermDeviceRef> cloud = {cloudCamera("C1", true)};
    const std::vector<TermDeviceRef> lan = {lanCamera("L1", true)};
    open();
    panel->setInternetTermArray(&cloud);
    panel->onLocalSearchIpcamSuccess(lan);
    VQTableGroupCellView* lanGroup = groupCell(panel->localTopTerm);
    lanGroup->refreshButton->performClick();
    lanGroup->addDeviceButton->performClick();
    groupCell(panel->internetTopTerm)->addDeviceButton->performClick();
    // The LAN refresh is a request to the window, while the cloud refresh below is not and leaves
    // no line here.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"refreshLocalDevice", "addLocalDevice", "addInternetDevice"}));
    // The cloud refresh goes to the connection (here refused: not logged in, which is shown).
    groupCell(panel->internetTopTerm)->refreshButton->performClick();
    EXPECT_EQ(prompts(), (std::vector<std::string>{text("kIPCAMErrorNotLoggedIn")}));

    ui::Button* expand = lanGroup->expandButton;
    EXPECT_EQ(expand->state(), ButtonState::On);
    // The action is called directly, so the button's own state is not flipped by a click first.
    // The group goes from open to closed, leaving two headings and the one cloud camera: three
    // rows.
    panel->expandOutlineView(expand);
    EXPECT_FALSE(outline()->isItemExpanded(&panel->localTopTerm));
    EXPECT_EQ(outline()->numberOfRows(), 3);
    // The heading cell is looked up again after each toggle, so the check does not rely on the old
    // cell still being the one shown.
    EXPECT_EQ(groupCell(panel->localTopTerm)->expandButton->state(), ButtonState::Off);
    panel->expandOutlineView(groupCell(panel->localTopTerm)->expandButton);
    EXPECT_TRUE(outline()->isItemExpanded(&panel->localTopTerm));
    EXPECT_EQ(groupCell(panel->localTopTerm)->expandButton->state(), ButtonState::On);
}

TEST_F(DeviceFace, TheRowBackgroundDrawsItsSeparatorAndTheSourceListSelection) {
    const std::vector<TermDeviceRef> cloud = {cloudCamera("C1", true)};
    open();
    panel->setInternetTermArray(&cloud);
    const int row = outline()->rowForItem(cloud[0].get());
    auto* rv = dynamic_cast<VQTableRowView*>(outline()->rowView(row));
    ASSERT_NE(rv, nullptr);
    const ui::Rect b = rv->bounds();
    // Fixes the height on which the separator numbers below depend.
    ASSERT_EQ(b.height, 108.0);

    ui::Canvas c;
    rv->drawSeparatorInRect(c, b);
    ASSERT_EQ(c.ops().size(), 1u);
    // The separator is the bottom line of the row: one unit high at 108 less 1, so at 107, across
    // the full width.
    EXPECT_EQ(std::get<ui::FillOp>(c.ops()[0]), (ui::FillOp{{0, 107, b.width, 1}, kOutlineGridColour}));
    c.clear();
    rv->drawSeparatorInRect(c, {0, 0, b.width, 50}); // the line is outside what is drawn
    EXPECT_TRUE(c.ops().empty());
    // The area runs from 100 to 120 down and from 10 to 30 across, so it meets the line at 107 and
    // only that 20-wide piece is filled. The canvas is still empty from the previous call, so the
    // fill is the first operation.
    rv->drawSeparatorInRect(c, {10, 100, 20, 20});
    EXPECT_EQ(std::get<ui::FillOp>(c.ops()[0]), (ui::FillOp{{10, 107, 20, 1}, kOutlineGridColour}));

    // Not selected: no fill. Selected with the outline's focus: white, clipped to what is drawn.
    c.clear();
    rv->drawSelectionInRect(c, b);
    EXPECT_TRUE(c.ops().empty());
    ASSERT_TRUE(outline()->selectRow(row));
    // The emphasised look needs both conditions, the row selected and the outline as first
    // responder. The same row loses it further down when only the focus is taken away.
    window->makeFirstResponder(outline());
    ASSERT_TRUE(rv->isEmphasized());
    rv->drawSelectionInRect(c, {0, 20, b.width, 30});
    EXPECT_EQ(std::get<ui::FillOp>(c.ops()[0]), (ui::FillOp{{0, 20, b.width, 30}, kOutlineFocusedSelectionColour}));
    // Without the focus: the light grey.
    c.clear();
    window->makeFirstResponder(nullptr);
    // The row is still selected, so a fill is drawn; only its colour changes with the focus.
    rv->drawSelectionInRect(c, b);
    EXPECT_EQ(std::get<ui::FillOp>(c.ops()[0]), (ui::FillOp{b, kOutlineUnfocusedSelectionColour}));
    // Another style draws as the platform's row: the outline's highlight.
    c.clear();
    outline()->setSelectionHighlightStyle(VQOutlineView::Regular);
    // Neither selection nor focus has changed since the previous drawing, so the different colour
    // comes from the style alone.
    rv->drawSelectionInRect(c, b);
    EXPECT_EQ(std::get<ui::FillOp>(c.ops()[0]), (ui::FillOp{b, kOutlineHighlightColour}));
}

TEST_F(DeviceFace, TheGridLinkAnswersAllButTheLogoutAndRemovalNotices) {
    auto grid = std::make_shared<VQMultiVideoWindowController>();
    linkOutlineToGrid(grid);
    VQUserViewControllerDelegate* link = grid->userViewController()->delegate();
    ASSERT_NE(link, nullptr);
    // The delegate is an object of its own standing between the panel and the grid window, not the
    // window controller itself.
    EXPECT_NE(link, static_cast<VQUserViewControllerDelegate*>(grid.get()));
    // These fourteen and the two below are the sixteen requests of the delegate interface. Each
    // colon in a name stands for an argument, so the rename, with a camera and a name, has two.
    for (const char* s : {"OpenDevice:", "termDeviceHasOpen:", "addInternetDevice",
                          "openInternetDeviceFolder:", "setInternetDeviceProterty:", "refreshLocalDevice",
                          "openLocalDevice:", "localTermDeviceHasOpen:", "addLocalDevice",
                          "openLocalDeviceFolder:", "showLocalDeviceProtertyView:", "showLocalUserProtertyView:",
                          "showLocalPasswordView:", "changeLocalTermDeviceName:withName:"})
        EXPECT_TRUE(link->respondsToSelector(sel(s))) << s;
    EXPECT_FALSE(link->respondsToSelector(sel("userLogout")));
    EXPECT_FALSE(link->respondsToSelector(sel("willDeleteInternetDevice:")));
    // The LAN search request reaches the window's own search.
    int searches = 0;
    grid->setLocalSearch([&] { ++searches; });
    link->refreshLocalDevice();
    EXPECT_EQ(searches, 1);
    // Gone with its window: the request goes nowhere.
    auto panelOfGrid = grid->userViewController();
    // The copy taken above keeps the panel alive after its window controller is gone, so its
    // delegate can still be asked. Both outcomes pass: no delegate, or one that drops the request.
    // The count must stay at one.
    grid.reset();
    if (VQUserViewControllerDelegate* d = panelOfGrid->delegate()) d->refreshLocalDevice();
    EXPECT_EQ(searches, 1);
}

// A grid view that plays what it is given: its camera's stream starts as a live view's would.
class PlayingGridView : public GridVideoView {
public:
    ui::View* view() override { return pane_.get(); }
    bool isPlaying() const override { return playing; }
    // Only the flag changes; the camera's stream is not closed.
    void stopVideo() override { playing = false; }
    void videoViewIsSelected() override { selected = true; }
    void videoViewIsNotSelected() override { selected = false; }
    // From here the overrides with empty bodies or fixed answers just complete the interface; they
    // keep no state.
    void layoutImageView() override {}
    float getLostRate() const override { return 0; }
    const std::map<std::string, std::string>& configureDict() const override { return config_; }
    sdk::TermDeviceRef getTerDevice() const override { return device; }
    bool isAudioPlayInRuning() const override { return false; }
    bool isAudioRecordInRuning() const override { return false; }
    bool isVideoRecordInRuning() const override { return false; }
    bool isFullScreenFlag() const override { return false; }
    void setFullScreen() override {}
    void setIsInSingleType(bool) override {}
    void setDelegate(VQVideoViewControllerDelegate*) override {}
    void moveVideoUp() override {}
    void moveVideoRight() override {}
    void moveVideoDown() override {}
    void moveVideoLeft() override {}
    void resetTermDevice() override {}
    // Stores the camera without starting it; the stream begins with playVideo().
    void setTermDevice(const sdk::TermDeviceRef& d) override { device = d; }
    void playVideo() override {
        sdk::SdkError e = 0;
        // Without a camera the open is not attempted and the view counts as not playing. With one,
        // the flag takes the result of the open, so a failed start does not look like a playing
        // view.
        playing = device && device->open(5.0, &e);
    }
    bool playing = false, selected = false;
    sdk::TermDeviceRef device;

private:
    std::shared_ptr<ui::View> pane_ = std::make_shared<ui::View>("pane", ui::Rect{0, 0, 100, 100});
    std::map<std::string, std::string> config_;
};

TEST_F(DeviceFace, ThroughTheGridLinkARowsPlayOpensTheCameraInTheGridAndADoubleClickSelectsItsView) {
    auto grid = std::make_shared<VQMultiVideoWindowController>();
    // The maker is set before window() is called below, so views made from then on are the playing
    // kind whose streams run on the recording adapter.
    grid->setVideoViewMaker([] { return std::make_shared<PlayingGridView>(); });
    grid->setLocalSearch([] {});
    linkOutlineToGrid(grid);
    ASSERT_NE(grid->window(), nullptr) << grid->loadResult().failure;
    grid->videoTargetView->setFrame({0, 0, 1000, 700});
    const std::shared_ptr<VQUserViewController>& p = grid->userViewController();
    ASSERT_NE(p->view(), nullptr);
    p->willShowDeviceView();
    const std::vector<TermDeviceRef> cloud = {cloudCamera("C1", true), cloudCamera("C2", true)};
    p->setInternetTermArray(&cloud);
    VQOutlineView* o = p->outline();
    // The lambda looks the row up on each call and does not check for null, so the camera must
    // have a row at that moment. The checks after the clicks thus see the current cell.
    auto cell = [&](const TermDeviceRef& d) {
        return dynamic_cast<VQTableCellView*>(o->rowView(o->rowForItem(d.get()))->subviews().front().get());
    };
    cell(cloud[0])->playButton->performClick();
    cell(cloud[1])->playButton->performClick();
    const auto& views = grid->videoViewControllerArray();
    ASSERT_GE(views.size(), 2u);
    // The cameras fill the views in the order they were played, the first view taking C1 and the
    // second C2. Opening also moves the selection, so the second view is the selected one
    // afterwards.
    EXPECT_EQ(views[0]->getTerDevice(), cloud[0]);
    EXPECT_EQ(views[1]->getTerDevice(), cloud[1]);
    EXPECT_TRUE(views[0]->isPlaying());
    EXPECT_EQ(cloud[0]->state(), sdk::kTermOpening);
    EXPECT_TRUE(cell(cloud[0])->playButton->isHidden());
    EXPECT_EQ(grid->seletedVideoViewController(), views[1].get());
    // A double click on the first camera's row selects the view that shows it.
    o->selectRow(o->rowForItem(cloud[0].get()));
    // The selection has to move from the second view to the first, so the result cannot be left
    // over from the clicks before. No new open is needed, because C1 is already opening.
    p->OutlineViewDoubleClick();
    EXPECT_EQ(grid->seletedVideoViewController(), views[0].get());
    grid->releaseWindow();
}

} // namespace
} // namespace vq::app::test
