/*
 * Prepares the camera control for a stream and handles the questions that come up around it. A
 * camera is configured either through the cloud servers or directly by its LAN address, and the
 * buffering, RTP and assembling options are applied by separate calls. The rest judges a typed
 * video key, repairs the camera's network, and supplies the overlay, warning and capture path.
 * State that must last between calls, such as the count of wrong keys, belongs to the caller and
 * is passed in.
 */
#include "video/CameraSession.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "shell/DeviceGates.h"
#include "shell/Texts.h"
#include "video/LiveVideoCommands.h"
#include "video/ShowVideoEvents.h"

namespace app {

int32_t ServerPortOf(const char* text) {
    const std::string t = text ? text : "";
    // At most nine digits are taken, so the value (up to 999999999) fits a 32-bit long and strtol
    // cannot overflow.
    if (t.empty() || t.size() > 9) return 0;
    // strtol would accept a sign or leading spaces; this loop refuses them, so "+80" gives 0 like
    // any other text that is not a number.
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    const long v = std::strtol(t.c_str(), nullptr, 10);
    // 0 doubles as "no usable port": "65535" gives 65535, while "65536" and "0" both give 0.
    return v >= 1 && v <= 65535 ? static_cast<int32_t>(v) : 0;
}

// The server data comes from the device entry but the account and password from the log-in; both
// have to be complete. The server names are not required.
bool CloudServerDataComplete(const DeviceEntry& e, const CloudSession& login) {
    return e.sipServerIp[0] && e.sipServerDomain[0] && !login.configuredAccount.empty() &&
           !login.typedPassword.empty() && e.stunServer[0] && ServerPortOf(e.sipServerPort) != 0 &&
           ServerPortOf(e.stunPort) != 0;
}

void ConfigureCloudCamera(CCtlQORVIpcam& ctl, const DeviceEntry& e, const CloudSession& login,
                          const std::string& account) {
    // The default configuration uses the servers of the log-in, while the device service below
    // uses those stored with the camera, so the two may differ.
    ctl.SetDefaultConfigInfo(0, login.sipServerIp.c_str(), ServerPortOf(login.sipServerPort.c_str()),
                             login.sipServerDomain.c_str(), login.sipServerName.c_str(), login.stunServer.c_str(),
                             ServerPortOf(login.stunPort.c_str()), login.configuredAccount.c_str(),
                             login.typedPassword.c_str(), "");
    // The OEM id is cut to 63 characters before it is handed over.
    const std::string oemId = std::string(e.oemId).substr(0, 63);
    ctl.AddDeviceServiceInfo(1, account.c_str(), e.serial, e.sipServerIp, ServerPortOf(e.sipServerPort),
                             e.sipServerDomain, e.sipServerName, e.stunServer, ServerPortOf(e.stunPort), oemId.c_str());
}

void ConfigureLanCamera(CCtlQORVIpcam& ctl, const DeviceEntry& e, const std::string& address, int32_t port) {
    // Level 2 uses the administrator's pair; any other level falls back to the user's.
    const EntryCredentials& pair = e.loginLevel == 2 ? e.adminCredentials : e.userCredentials;
    // A camera without a serial number is known to the control by its address, so the service
    // still has an id.
    const std::string id = e.serial[0] ? std::string(e.serial) : address;
    ctl.SetBack2BackMode(1);
    ctl.SetB2BUserAuth(pair.user, pair.password);
    // On the LAN the camera itself stands in for server and domain, with no STUN server. The
    // password is given through SetB2BUserAuth above and left empty here.
    ctl.SetDefaultConfigInfo(0, address.c_str(), port, address.c_str(), "sip", "", 0, pair.user, "", "");
    ctl.AddDeviceServiceInfo(1, id.c_str(), id.c_str(), address.c_str(), port, address.c_str(), "sip", "", 0, "");
}

void ApplyBufferingOption(CCtlQORVIpcam& ctl, const LiveVideoGates& gates, const ProgramSettings& s) {
    // A closed gate leaves the control's buffering untouched, unlike ApplyRtpOptions, which writes
    // zeros.
    if (!gates.buffering) return;
    ctl.SetVideoBufferingMode(s.fluency, 0);
    ctl.SetAudioBufferingMode(s.fluency, 0);
}

void ApplyRtpOptions(CCtlQORVIpcam& ctl, const LiveVideoGates& gates, const ProgramSettings& s) {
    if (gates.rtpModes) {
        ctl.SetRtpIntelliECMode(s.options.enableIntelligentCorrect ? 1 : 0);
        ctl.SetRtpFixMode(s.options.enableP2POptimization ? 8 : 0);
    } else {
        // The modes are switched off explicitly, so values set earlier on the same control do not
        // stay in force.
        ctl.SetRtpIntelliECMode(0);
        ctl.SetRtpFixMode(0);
    }
}

int32_t ApplyAssembleMode(CCtlQORVIpcam& ctl, const ProgramSettings& s) {
    return ctl.SetRtpAssembleMode(s.options.disableCheckLostPackets ? 1 : 0, 0);
}

void ShowOverlay(CCtlQORVIpcam& ctl, const OverlayPlace& place, uint32_t textId) {
    const std::string text = LoadResString(textId);
    if (place.position)
        ctl.DisplayMessageEx(place.x, place.y, text.c_str());
    else
        ctl.DisplayMessage(place.x, place.y, text.c_str());
}

VideoKeyOutcome TakeVideoKey(CCtlQORVIpcam& ctl, const std::string& key, bool confirmed, int32_t& wrongKeys) {
    // An empty key that was not confirmed counts as giving up and ends the stream at once. A
    // confirmed empty key is still tried like any other.
    if (!confirmed && key.empty()) {
        wrongKeys = 0;
        return VideoKeyOutcome::EndStream;
    }
    if (ctl.SetVideoEncryptionInfo(1, key.c_str()) == 0) {
        wrongKeys = 0;
        return VideoKeyOutcome::Accepted;
    }
    // The count survives only the AskAgain result. Refusal number kMaxWrongKeys ends the stream,
    // and the other exits set the count back to 0 so that the next stream starts afresh.
    if (++wrongKeys < kMaxWrongKeys) return VideoKeyOutcome::AskAgain;
    wrongKeys = 0;
    return VideoKeyOutcome::EndStream;
}

uint32_t RepairCameraNetwork(CCtlQORVIpcam& ctl, const std::string& account) {
    return ctl.RemoteUpdateConfigInfo(account.c_str(), 1, 1) == 0 ? kTextRepairDone : kTextRepairFailed;
}

std::string RecordingWarningText(const DeviceEntry& e) {
    // An empty text means that this model and firmware need no warning.
    if (!LiveVideoGatesFor(e.platform, e.firmwareVersion).recordingWarning) return "";
    std::string text = LoadResString(IsModel(e.platform, "ZEP6710") ? kTextOld6710Firmware : kTextOld6720Firmware);
    // The version is put in by plain replacement, not by a format call, so a percent sign in it
    // has no effect.
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, e.firmwareVersion);
    return text;
}

int32_t WriteCaptureName(bool record, const ProgramSettings& s, const std::string& tag,
                         const std::function<std::tm()>& localTime, char* buffer, size_t size) {
    if (!buffer || size == 0) return -1;
    const std::tm local = localTime ? localTime() : LocalTimeNow();
    // Building the path also creates the capture folder, so a call has an effect on the disk. A
    // supplied clock replaces the system's local time.
    const std::string path = CapturePath(record, record ? s.recPath : s.snapPath, tag, local);
    // The path goes in as an argument, never as the format, because device names in it may contain
    // percent signs.
    std::snprintf(buffer, size, "%s", path.c_str());
    return 0;
}

const char* NetModeImage(int32_t mode) {
    return mode == 1 ? "relay.png" : mode == 2 ? "P2P.png" : "";
}

void PlayerBoxOwner::EnableOwner(bool enable) {
    ::EnableWindow(wnd_.GetSafeHwnd(), enable);
}

// Only the stacking order changes: the window keeps its place and size and is not activated.
void PlayerBoxOwner::BringOwnerToTop() {
    ::SetWindowPos(wnd_.GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

} // namespace app
