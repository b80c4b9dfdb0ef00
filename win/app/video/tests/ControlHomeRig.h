// The home of the tests that run a player window over the real camera control: SIP on loopback,
// the data and config folders below the test's own folder, the control registered there by the
// registration tool, the skin archive and numbered resource texts ("t100" to "t799"); the
// program's application object, the wait on the production host's UI thread, a cloud camera behind
// a local registrar, a camera calling back with a stream of a made clip, and the capture folders.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "afx/WinApp.h"
#include "com/Registry.h"
#include "comhost/Host.h"
#include "enginerig/EngineRig.h"
#include "lists/DeviceEntry.h"
#include "mediaclips/MediaClips.h"
#include "mediasender/WinCamera.h"
#include "shell/CloudLogIn.h"
#include "shell/RememberedLogin.h"
#include "shell/SkinWindows.h"
#include "shell/Texts.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Stund.h"
#include "testsupport/TempDir.h"
#include "ui/services/Strings.h"
#include "video/ProgramSettingsStore.h"

namespace videorig {

// A fatal failure when the registration tool fails; the caller returns on it.
inline void OpenControlHome(const std::string& folder) {
    setenv("VQ_SIP_LOCAL_IP", "127.0.0.1", 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    vq::com::RegistryTree::Instance().Open(folder);
    vq::test::ChildProcess regsvr;
    vq::test::ChildProcess::Options options;
    options.environment = {"XDG_DATA_HOME=" + folder};
    ASSERT_TRUE(regsvr.start({VQ_REGSVR, CTL_MODULE}, options));
    ASSERT_EQ(regsvr.wait(20000), 0);
    vq::com::RegistryTree::Instance().Reload();
    UseSkinArchive(APP_PROGRAM_DIR);
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    for (uint32_t id = 100; id < 800; ++id)
        strings->table.byId[id] = std::string("t").append(std::to_string(id));
    SetResourceStrings(strings);
}

// After the windows and the control have gone.
inline void CloseControlHome() {
    SetResourceStrings(nullptr);
    vq::com::RegistryTree::Instance().Open("");
    unsetenv("VQ_SIP_LOCAL_IP");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

class App : public CWinApp {
public:
    explicit App(const char* name) : CWinApp(name) { SetResources(&SkinDialogTemplates); }
};

struct EntryDeleter {
    void operator()(DeviceEntry* e) const { FreeDeviceEntry(e); }
};

// done, asked on the UI thread every 20 ms until it holds or boundMs have passed.
inline bool AwaitOnUi(vq::com::host::UiThread& ui, const std::function<bool()>& done, int boundMs) {
    for (int waited = 0; waited < boundMs; waited += 20) {
        bool ok = false;
        ui.Call([&] { ok = done(); });
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The login and the entry of the cloud camera "SN0001" ("Hall", account "camera") behind the
// registrar on sipPort, with stun as its STUN server.
inline void UseCloudCamera(DeviceEntry& e, uint16_t sipPort, const vq::test::Stund& stun) {
    const std::string port = std::to_string(sipPort), stunPort = std::to_string(stun.port());
    app::CloudSession& login = app::Session();
    login.sipServerIp = login.sipServerDomain = "127.0.0.1";
    login.sipServerPort = port;
    login.stunServer = stun.ip();
    login.stunPort = stunPort;
    login.configuredAccount = "alice";
    login.typedPassword = "secret-a";
    VQ_ENTRY_TEXT(e, account, "camera");
    VQ_ENTRY_TEXT(e, serial, "SN0001");
    VQ_ENTRY_TEXT(e, name, "Hall");
    VQ_ENTRY_TEXT(e, platform, "ZEP6930");
    VQ_ENTRY_TEXT(e, firmwareVersion, "1.2.0");
    VQ_ENTRY_TEXT(e, sipServerIp, "127.0.0.1");
    VQ_ENTRY_TEXT(e, sipServerDomain, "127.0.0.1");
    VQ_ENTRY_TEXT(e, sipServerPort, port.c_str());
    VQ_ENTRY_TEXT(e, stunServer, stun.ip().c_str());
    VQ_ENTRY_TEXT(e, stunPort, stunPort.c_str());
}

// The engine rig's sipp camera answering the call with the Windows camera streamer's packets of a
// clip made for the test; the caller stops the streamer.
struct ClipCall {
    vq::test::TempDir dir;
    std::vector<vq::peers::EncodedFrame> frames;
    vq::peers::WinCameraOptions o;
    vq::peers::WinCameraStreamer media{o};
    vq::peers::SippCamera camera;
    vq::peers::CameraScript script;
    // The clip made and streamed, the call answered with the script as set (three ACKs, 320x240);
    // fatal failures.
    void Start(const vq::peers::ClipOptions& clip) {
        const std::string file = dir.file("clip.h264");
        ASSERT_TRUE(vq::peers::makeVideoClip(file, clip));
        ASSERT_TRUE(vq::peers::readFrames(file, frames));
        ASSERT_TRUE(media.open());
        script.acks = 3;
        script.framesize = "320-240";
        script.mediaFrom(media, o.sessionId);
        ASSERT_TRUE(camera.start("engine_camera_call", script));
        media.start(media.packetiseVideo(frames));
    }
};

// Recordings and snapshots below folder, a record length of 10, no hint boxes.
inline void StoreCaptureFolder(const std::string& folder) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, app::kAppRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(app::WriteFolderSettings(folder + "/", 10, 0));
}

} // namespace videorig
