// The camera control's preparation and the stream steps both player windows (live video and the
// SD-card playback) take alike: the cloud or LAN configuration of one camera, the stream options of
// its model and firmware, the overlay texts, the stream key's tries, the network repair and the
// firmware warning of a recording.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "lists/DeviceEntry.h"
#include "lists/MessageHint.h"
#include "shell/CloudLogIn.h"
#include "shell/CtlQORVIpcam.h"
#include "video/ProgramSettingsStore.h"
#include "video/ShowVideo.h"

namespace app {

// A port text converting to 1 to 65535, or 0.
int32_t ServerPortOf(const char* text);

// The cloud camera's server data and the login's client account are complete.
bool CloudServerDataComplete(const DeviceEntry& e, const CloudSession& login);
// SetDefaultConfigInfo with the login's servers and client account, then AddDeviceServiceInfo of
// the camera under account (its OEM id cut to 63 characters).
void ConfigureCloudCamera(CCtlQORVIpcam& ctl, const DeviceEntry& e, const CloudSession& login,
                          const std::string& account);
// Back to back with the credentials of the login level, the camera's address as server and
// domain, and its service record under the serial (the address when the serial is empty).
void ConfigureLanCamera(CCtlQORVIpcam& ctl, const DeviceEntry& e, const std::string& address, int32_t port);

// SetVideoBufferingMode and SetAudioBufferingMode with the fluency, when the gates allow it.
void ApplyBufferingOption(CCtlQORVIpcam& ctl, const LiveVideoGates& gates, const ProgramSettings& s);
// SetRtpIntelliECMode and SetRtpFixMode: the stored switches where the gates allow them, else 0.
void ApplyRtpOptions(CCtlQORVIpcam& ctl, const LiveVideoGates& gates, const ProgramSettings& s);
// SetRtpAssembleMode: 1 when the lost-packet check is off, else 0; the control's result.
int32_t ApplyAssembleMode(CCtlQORVIpcam& ctl, const ProgramSettings& s);

// Text textId over the video at the overlay place.
void ShowOverlay(CCtlQORVIpcam& ctl, const OverlayPlace& place, uint32_t textId);

// One answer of the stream key prompt: the key tried (confirmed or not empty) with its failure
// counted, the third failure in a row ending the stream, a cancel ending it at once.
enum class VideoKeyOutcome { Accepted, AskAgain, EndStream };
VideoKeyOutcome TakeVideoKey(CCtlQORVIpcam& ctl, const std::string& key, bool confirmed, int32_t& wrongKeys);

// RemoteUpdateConfigInfo of the camera: the text to show (348 done, 349 failed).
uint32_t RepairCameraNetwork(CCtlQORVIpcam& ctl, const std::string& account);

// The recording warning of an old firmware (710, 711 with the firmware text), empty when none.
std::string RecordingWarningText(const DeviceEntry& e);

// The file of a recording (record) or a snapshot of the camera tag below the stored folder, at the
// local time (now when localTime is empty), written into buffer; -1 without a buffer.
int32_t WriteCaptureName(bool record, const ProgramSettings& s, const std::string& tag,
                         const std::function<std::tm()>& localTime, char* buffer, size_t size);

// The net mode icon's image: relay (1), P2P (2), none otherwise.
const char* NetModeImage(int32_t mode);

// A player window as the owner of its boxes (owner kind 16): a count of its own, no disabling and
// no parents raised; what a Yes runs is the window's own.
class PlayerBoxOwner : public MessageBoxOwner {
public:
    explicit PlayerBoxOwner(CWnd& w) : wnd_(w) {}
    void RaiseBoxCount() override { ++count_; }
    int32_t LowerBoxCount() override { return count_ = count_ > 0 ? count_ - 1 : 0; }
    void EnableOwner(bool enable) override;
    void BringOwnerToTop() override;
    void BringParentsToTop(int) override {}

private:
    CWnd& wnd_;
    int32_t count_ = 0;
};

// A player window made modeless over parent and shown: it is in its entry's slot while it runs its
// first steps (its end clears it); a failed creation takes it out again and frees it (null).
template <class Window>
Window* CreateInEntrySlot(Window* w, CWnd* parent, DeviceEntry* entry, CWnd* DeviceEntry::*slot, int show) {
    w->m_bModeless = true;
    if (entry) entry->*slot = w;
    if (!w->Create(w->Spec().templateId, parent)) {
        if (entry && entry->*slot == w) entry->*slot = nullptr;
        delete w;
        return nullptr;
    }
    w->ShowWindow(show);
    return w;
}

} // namespace app
