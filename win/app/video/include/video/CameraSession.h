// The camera control's preparation and the stream steps both player windows (live video and the
// SD-card playback) take alike: the cloud or LAN configuration of one camera, the stream options of
// its model and firmware, the overlay texts, the stream key's tries, the network repair and the
// firmware warning of a recording.
#pragma once

#include <cstdint>
#include <string>

#include "lists/DeviceEntry.h"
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

} // namespace app
