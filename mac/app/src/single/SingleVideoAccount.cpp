// The single window's share of the account and the LAN: the main window's notifications handed to
// the window's account panel, the talk mode's change, and what a logout does to the window (the
// window whose panel asked stays open; the others close when they play a cloud camera or nothing;
// LAN cameras play on everywhere).
#include <any>

#include "app/main/VQMultiVideoWindowController.h"
#include "app/single/VQSingleVideoWindowController.h"
#include "session/CamConnection.h"

namespace vq::app {

namespace {

void setOn(ui::Button* b, bool on) {
    if (b) b->setState(on ? ui::ButtonState::On : ui::ButtonState::Off);
}

using Handler = void (VQSingleVideoWindowController::*)(const ui::appkit::Notification&);

struct NoteHandler {
    const char* name;
    Handler handler;
};

using W = VQSingleVideoWindowController;
const NoteHandler kHandlers[] = {
    {SingleWindowNote::LoginSuccess, &W::LoginSuccess},
    {SingleWindowNote::RefreshNetworkDeviceListSuccess, &W::RefreshNetworkDeviceListSuccess},
    {SingleWindowNote::RefreshNetworkDeviceListFail, &W::RefreshNetworkDeviceListFail},
    {SingleWindowNote::AddDeviceSuccess, &W::AddDeviceSuccess},
    {SingleWindowNote::RemoveDeviceSuccess, &W::RemoveDeviceSuccess},
    {SingleWindowNote::RegisterDeviceSuccess, &W::RegisterDeviceSuccess},
    {SingleWindowNote::ResetLoginInfoSuccess, &W::ResetLoginInfoSuccess},
    {SingleWindowNote::ClaimPasswordSuccess, &W::ClaimPasswordSuccess},
    {SingleWindowNote::ModifyLoginInfoSuccess, &W::ModifyLoginInfoSuccess},
    {SingleWindowNote::OpenTermDeviceSuccess, &W::OpenDeviceSuccess},
    {SingleWindowNote::OpenTermDeviceFail, &W::OpenDeviceFail},
    {SingleWindowNote::CloseTermDeviceSuccess, &W::CloseDeviceSuccess},
    {SingleWindowNote::SearchLocalDeviceSuccess, &W::onSearchTermDeviceSuccess},
    {SingleWindowNote::SearchLocalDeviceFail, &W::onSearchTermDeviceFail},
    {SingleWindowNote::VoiceFormatChanged, &W::onVoiceFormatChanged},
};

} // namespace

void VQSingleVideoWindowController::onMainWindowNotification(const ui::appkit::Notification& n) {
    // A handler may end in the window being let go.
    auto self = shared_from_this();
    for (const NoteHandler& h : kHandlers)
        if (n.name == h.name) {
            (this->*h.handler)(n);
            return;
        }
}

// ---- the account

void VQSingleVideoWindowController::LoginSuccess(const ui::appkit::Notification&) {
    if (upBoxUserButton) upBoxUserButton->setImages("User_5.png");
    if (upBoxDeviceButton) upBoxDeviceButton->setImages("ShowDevice_2.png");
    if (!userViewController_) return;
    userViewController_->loginSuccess();
    if (!panelIsPlaced()) return;
    userViewController_->willShowUserView();
    setOn(upBoxDeviceButton, true);
    if (showDeviceView_)
        showDeviceView_(upBoxDeviceButton);
    else
        showDeviceView(upBoxDeviceButton);
}

void VQSingleVideoWindowController::RefreshNetworkDeviceListSuccess(const ui::appkit::Notification&) {
    if (userViewController_)
        userViewController_->setInternetTermArray(camConnection_ ? &camConnection_->getDeviceArray() : nullptr);
}

void VQSingleVideoWindowController::RefreshNetworkDeviceListFail(const ui::appkit::Notification&) {
    if (!userViewController_) return;
    userViewController_->refreshFail();
    userViewController_->willShowDeviceView();
}

void VQSingleVideoWindowController::AddDeviceSuccess(const ui::appkit::Notification&) {
    if (userViewController_) userViewController_->addDeviceSuccess();
}
void VQSingleVideoWindowController::RemoveDeviceSuccess(const ui::appkit::Notification&) {
    if (userViewController_) userViewController_->deleteDeviceSuccess();
}
void VQSingleVideoWindowController::RegisterDeviceSuccess(const ui::appkit::Notification&) {
    if (userViewController_) userViewController_->registerSuccess();
}
void VQSingleVideoWindowController::ResetLoginInfoSuccess(const ui::appkit::Notification&) {
    if (userViewController_) userViewController_->resetSuccess();
}
void VQSingleVideoWindowController::ClaimPasswordSuccess(const ui::appkit::Notification&) {
    if (userViewController_) userViewController_->getPwdSuccess();
}
void VQSingleVideoWindowController::ModifyLoginInfoSuccess(const ui::appkit::Notification&) {
    if (userViewController_) userViewController_->modifyUserInfoSuccess();
}
void VQSingleVideoWindowController::OpenDeviceSuccess(const ui::appkit::Notification&) {
    if (userViewController_) userViewController_->openDeviceSuccess();
}
void VQSingleVideoWindowController::OpenDeviceFail(const ui::appkit::Notification&) {
    if (userViewController_) userViewController_->openDeviceFail();
}
void VQSingleVideoWindowController::CloseDeviceSuccess(const ui::appkit::Notification&) {
    if (userViewController_) userViewController_->closeDeviceSuccess();
}

// ---- the LAN

void VQSingleVideoWindowController::onSearchTermDeviceSuccess(const ui::appkit::Notification& n) {
    if (!userViewController_) return;
    auto it = n.userInfo.find(SingleWindowNote::DeviceListKey);
    if (it == n.userInfo.end()) return;
    // Anything else under the key is no list: the panel keeps the one it has.
    if (const auto* list = std::any_cast<std::vector<sdk::TermDeviceRef>>(&it->second))
        userViewController_->onLocalSearchIpcamSuccess(*list);
}

void VQSingleVideoWindowController::onSearchTermDeviceFail(const ui::appkit::Notification&) {
    if (userViewController_) userViewController_->onLocalSearchIpcamFail();
}

// ---- the talk mode: what listens or talks in the old mode stops; the user starts it again

void VQSingleVideoWindowController::onVoiceFormatChanged(const ui::appkit::Notification&) {
    GridVideoView* v = videoViewController_.get();
    if (!v || !v->isPlaying()) {
        setOn(downBoxListenButton, false);
        if (downBoxSpeakButton) downBoxSpeakButton->setImages("Speak_1.png");
        return;
    }
    if (v->isAudioPlayInRuning()) {
        v->stopListen();
        setOn(downBoxListenButton, false);
    }
    if (v->isAudioRecordInRuning()) {
        v->stopSpeak();
        if (downBoxSpeakButton) downBoxSpeakButton->setImages("Speak_1.png");
    }
}

// ---- the logout

void VQSingleVideoWindowController::panelLoggedOut() {
    if (userViewController_) {
        userViewController_->logoutSuccess();
        userViewController_->willShowUserView();
    }
    if (upBoxUserButton) upBoxUserButton->setImages("User_1.png");
    if (upBoxDeviceButton) upBoxDeviceButton->setImages("ShowDevice_1.png");
}

void VQSingleVideoWindowController::logoutSuccess() {
    auto self = shared_from_this(); // the main window may let this window go below
    const sdk::TermDeviceRef device = camera();
    const bool playing = videoViewController_ && videoViewController_->isPlaying();
    const bool playsLan = playing && device && device->isLocalDevice;

    if (!isMeSenderLogout_) {
        if (playsLan) {
            panelLoggedOut();
            setOn(upBoxUserButton, panelIsPlaced());
            setOn(upBoxDeviceButton, false);
            return;
        }
        if (playing) {
            // The close result finishes the close.
            windowWillReleaseFlag_ = true;
            videoViewController_->stopVideo();
            return;
        }
        giveCameraBack();
        if (delegate_) delegate_->onSingleVideoWindowVideoViewWindowWillClose(this);
        return;
    }

    // The window whose panel asked: it stays, with its LAN camera or empty.
    isMeSenderLogout_ = false;
    if (playsLan) {
        panelLoggedOut();
        return;
    }
    if (playing) videoViewController_->stopVideo();
    panelLoggedOut();
    stopGetNetWorkQualityTimer();
    if (videoViewController_) videoViewController_->setTermDevice(nullptr);
    if (window_) window_->setTitle(kIdleWindowTitle);
    setOn(downBoxPlayButton, false);
    setOn(downBoxRecordButton, false);
    setOn(downBoxListenButton, false);
    if (downBoxSpeakButton) {
        downBoxSpeakButton->setState(ui::ButtonState::Off);
        downBoxSpeakButton->setImages("Speak_1.png");
    }
    if (downBoxCaptureImageView) downBoxCaptureImageView->setImageNamed("logo.jpg");
    // Nothing plays: no link to show and no snapshot to open (the view that lost its camera hands
    // no close result on).
    if (p2pImageView) p2pImageView->clear();
    captureImageUrl_.reset();
}

} // namespace vq::app
