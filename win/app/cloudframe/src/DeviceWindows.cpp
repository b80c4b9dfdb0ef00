// The opener of the camera windows and its recording doubles.
#include "cloudframe/DeviceWindows.h"

#include "lists/AppMessages.h"
#include "w32/windows.h"

namespace {
// Raised by make() once a window exists and lowered in PostNcDestroy. It is shared by the whole
// process because the windows delete themselves and belong to no opener object.
int aliveWindows = 0;

std::string serialOf(const DeviceEntry* entry) {
    return entry ? std::string(entry->serial) : std::string("?");
}

// The modeless children: skin dialogs of the table that only record their end.
class RecordingChild : public CSkinDialog {
public:
    RecordingChild(const SkinDialogSpec& spec, CWnd* parent, std::vector<std::string>* log, std::string name)
        : CSkinDialog(spec, parent), log_(log), name_(std::move(name)) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The line goes into the log before the base class handles the message. A dialog that is
        // made but never gets a window leaves no "gone" line.
        if (message == WM_DESTROY) log_->push_back(name_ + " gone");
        return CSkinDialog::WindowProc(message, wParam, lParam);
    }

private:
    std::vector<std::string>* log_;
    std::string name_;
};
} // namespace

// The log is the opener's own vector and is kept as a bare pointer, so the opener must outlive
// each window it made.
RecordingCameraWindow::RecordingCameraWindow(Kind k, DeviceEntry* e, std::vector<std::string>* log)
    : kind(k), entry(e), log_(log) {}

LRESULT RecordingCameraWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // Indexed by kind, so the order must follow the Kind enum; a new kind needs its name at
        // the same position.
        static const char* const names[] = {"video", "media", "property", "admin pwd", "video pwd"};
        log_->push_back(std::string("WM_CLOSE ") + names[kind] + " " + serialOf(entry));
        // For a popup, the parent handed to CreateEx becomes its owner, which is why GW_OWNER
        // finds the device window here.
        HWND parent = ::GetWindow(m_hWnd, GW_OWNER);
        // The media window tells its device window that the live video may play again.
        if (kind == Media && parent)
            ::SendMessageA(parent, WM_RESUME_OTHER_PLAYER, reinterpret_cast<WPARAM>(entry), kResumeLiveVideo);
        // Destroying the window runs PostNcDestroy, which deletes this object. No member may be
        // touched after this call, so the method returns at once and does not go on to the base
        // class.
        DestroyWindow();
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// The last call a window gets, so the object can free itself here. It writes through the bare
// entry pointer, so the entry must live at least as long as its windows.
void RecordingCameraWindow::PostNcDestroy() {
    // As the real windows do: the entry forgets the window and its open flag.
    if (entry) {
        switch (kind) {
        case Video:
            entry->videoWindow = nullptr;
            entry->videoOpen = 0;
            break;
        case Media:
            entry->mediaWindow = nullptr;
            entry->mediaOpen = 0;
            break;
        case Property:
            entry->propertyWindow = nullptr;
            entry->propertyOpen = 0;
            break;
        // The two password windows have only a pointer to clear, no open flag.
        case AdminPwd:
            entry->adminWindow = nullptr;
            break;
        case VideoPwd:
            entry->videoKeyWindow = nullptr;
            break;
        }
    }
    --aliveWindows;
    delete this;
}

// Making the object installs it as the opener for the whole process; a later one takes its place.
RecordingDeviceWindows::RecordingDeviceWindows() {
    SetDeviceWindowOpener(this);
}

RecordingDeviceWindows::~RecordingDeviceWindows() {
    // Only the opener that is still installed takes itself out, so the end of an older one does
    // not remove its successor.
    if (GetDeviceWindowOpener() == this) SetDeviceWindowOpener(nullptr);
}

int RecordingDeviceWindows::Alive() {
    return aliveWindows;
}

// Takes over the window: the caller gets it back created and visible, or null once it has been
// deleted. The callers write their log line first, so a refused request is still recorded.
CWnd* RecordingDeviceWindows::make(RecordingCameraWindow* window, CWnd* parent, const char* title) {
    // failCreate is tested first, so no window handle comes into being in that case.
    if (failCreate || !window->CreateEx(0, nullptr, title, WS_POPUP | WS_VISIBLE, 100, 100, 320, 240,
                                        parent ? parent->GetSafeHwnd() : nullptr, nullptr)) {
        delete window;
        return nullptr;
    }
    ++aliveWindows;
    return window;
}

CWnd* RecordingDeviceWindows::CreateLiveVideo(CWnd* parent, const LiveVideoSetup& setup) {
    log.push_back("video " + serialOf(setup.entry) + " account " + setup.sipAccount +
                  (setup.cloud ? " cloud" : " lan"));
    auto* w = new RecordingCameraWindow(RecordingCameraWindow::Video, setup.entry, &log);
    // The setup is stored before make() is called, because make() may delete the window. Tests can
    // read it from there later.
    w->video = setup;
    w->cloud = setup.cloud;
    // Name "Door" with serial "SN-1" gives the title "Door(SN-1)". The temporary string lives
    // until make() has returned, so its c_str() stays valid during the creation.
    return make(w, parent, (setup.name + "(" + setup.serial + ")").c_str());
}

bool RecordingDeviceWindows::IsVideoConnected(CWnd* video) {
    // The cast is unchecked here and in the methods below: the window must be one that this class
    // made. A new video window starts unconnected until OpenVideo is called or a test sets the
    // flag.
    return static_cast<RecordingCameraWindow*>(video)->connected;
}

void RecordingDeviceWindows::CloseVideo(CWnd* video) {
    auto* w = static_cast<RecordingCameraWindow*>(video);
    log.push_back("close video " + serialOf(w->entry));
    // Only the flag changes. The window stays open and its entry keeps pointing to it until
    // WM_CLOSE or its destruction.
    w->connected = false;
}

void RecordingDeviceWindows::OpenVideo(CWnd* video) {
    auto* w = static_cast<RecordingCameraWindow*>(video);
    log.push_back("open video " + serialOf(w->entry));
    w->connected = true;
}

CWnd* RecordingDeviceWindows::CreateMedia(CWnd* parent, const MediaSetup& setup) {
    log.push_back("media " + serialOf(setup.entry) + (setup.cloud ? " cloud" : " lan"));
    auto* w = new RecordingCameraWindow(RecordingCameraWindow::Media, setup.entry, &log);
    w->media = setup;
    w->cloud = setup.cloud;
    return make(w, parent, "media");
}

bool RecordingDeviceWindows::IsMediaPlaying(CWnd* media) {
    return static_cast<RecordingCameraWindow*>(media)->playing;
}

void RecordingDeviceWindows::StopPlay(CWnd* media) {
    auto* w = static_cast<RecordingCameraWindow*>(media);
    log.push_back("stop play " + serialOf(w->entry));
    w->playing = false;
}

void RecordingDeviceWindows::Replay(CWnd* media) {
    auto* w = static_cast<RecordingCameraWindow*>(media);
    log.push_back("replay " + serialOf(w->entry));
    // Playing starts out false, so a new media window counts as playing only after this call or
    // when a test sets the flag.
    w->playing = true;
}

CWnd* RecordingDeviceWindows::CreateProperty(CWnd* parent, DeviceEntry* entry, bool cloud) {
    log.push_back("property " + serialOf(entry) + (cloud ? " cloud" : " lan"));
    auto* w = new RecordingCameraWindow(RecordingCameraWindow::Property, entry, &log);
    w->cloud = cloud;
    return make(w, parent, "property");
}

void RecordingDeviceWindows::ActivatePropertySheet(CWnd* property) {
    log.push_back("activate sheet " + serialOf(static_cast<RecordingCameraWindow*>(property)->entry));
}

std::unique_ptr<CSkinDialog> RecordingDeviceWindows::MakeAddCamera(CWnd* parent) {
    log.push_back("add camera");
    if (failCreate) return nullptr;
    // The caller owns the dialog. It logs "add camera gone" when its window is destroyed, the
    // counterpart of the line above. It is not counted by Alive(), which covers the camera windows
    // only.
    return std::make_unique<RecordingChild>(*FindSkinDialog("CAddInternetDevice"), parent, &log, "add camera");
}

std::unique_ptr<CSkinDialog> RecordingDeviceWindows::MakeProgramSetting(CWnd* parent, bool fromLanWindow) {
    log.push_back(fromLanWindow ? "settings from lan" : "settings");
    if (failCreate) return nullptr;
    // The settings window's own skin comes with it; the double borrows the bulletin's.
    return std::make_unique<RecordingChild>(*FindSkinDialog("CBulletin"), parent, &log, "settings");
}

CWnd* RecordingDeviceWindows::CreateAdminPwd(CWnd* parent, DeviceEntry* entry) {
    log.push_back("admin pwd " + serialOf(entry));
    // The entry's adminWindow is not set here, although PostNcDestroy clears it; the same holds
    // for the pointers of the other kinds.
    return make(new RecordingCameraWindow(RecordingCameraWindow::AdminPwd, entry, &log), parent, "admin pwd");
}

CWnd* RecordingDeviceWindows::CreateVideoPwd(CWnd* parent, DeviceEntry* entry, const std::string& serial) {
    // The serial meant for the title goes only into the log; the window's own caption is fixed.
    log.push_back("video pwd " + serialOf(entry) + " title " + serial);
    return make(new RecordingCameraWindow(RecordingCameraWindow::VideoPwd, entry, &log), parent, "video pwd");
}
