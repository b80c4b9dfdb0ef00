// The live video window over the real camera control in the lab's client namespace, as the lab
// tests of its stream and of its commands open it: the production host's UI thread, the device
// entry, the window opened as the device windows do, the pane's pictures and the stream key prompt.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ControlHomeRig.h"
#include "PlayerRig.h"
#include "afx/WinApp.h"
#include "comhost/Host.h"
#include "gdi/Framebuffer.h"
#include "mediaclips/MediaClips.h"
#include "netlab/LabSuite.h"
#include "shell/CloudLogIn.h"
#include "shell/SkinWindows.h"
#include "testsupport/TempDir.h"
#include "video/ShowVideo.h"

namespace videorig {

inline HWND FirstPane(HWND control) {
    HWND found = nullptr;
    EnumChildWindows(
        control,
        [](HWND hwnd, LPARAM out) -> BOOL {
            *reinterpret_cast<HWND*>(out) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

inline size_t Colours(const vq::gdi::WindowPixels& px) {
    std::set<uint32_t> seen;
    for (size_t i = 0; i + 2 < px.bgr.size() && seen.size() < 1000; i += 3)
        seen.insert(px.bgr[i] | px.bgr[i + 1] << 8 | px.bgr[i + 2] << 16);
    return seen.size();
}

class LiveVideoLabRig : public vq::netlab::LabSuite<> {
protected:
    explicit LiveVideoLabRig(const char* folderName) : folder{folderName} {}
    void SetUp() override {
        LabSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(videorig::OpenControlHome(folder.path()));
        entry.reset(NewDeviceEntry());
        ui = std::make_unique<vq::com::host::UiThread>();
    }
    void TearDown() override {
        if (ui) {
            ui->Call([&] {
                for (CAuthVideoEncrypt* p : KeyPrompts())
                    p->DestroyWindow();
                // The SIP thread ends with the last UnInit, before the module can go.
                if (entry && entry->videoWindow) entry->videoWindow->SendMessage(WM_CLOSE);
                CoFreeUnusedLibraries();
            });
            ui.reset();
        }
        EXPECT_FALSE(entry && entry->videoWindow) << "the window never went";
        app::Session() = app::CloudSession{};
        videorig::CloseControlHome();
    }
    bool Await(const std::function<bool()>& done, int boundMs) { return AwaitOnUi(*ui, done, boundMs); }
    CShowVideo* Window() const { return entry ? static_cast<CShowVideo*>(entry->videoWindow) : nullptr; }
    // Opens the window as the device windows do, on the UI thread.
    void Open(bool cloud) {
        ui->Call([&] { entry->videoWindow = OpenLiveVideoOf(nullptr, *entry, cloud); });
        ASSERT_NE(Window(), nullptr);
    }
    // The pane shows a picture other than the one it had (bounded).
    bool PaneShowsPictures(const vq::gdi::WindowPixels& before) {
        return Await(
            [&] {
                HWND pane = FirstPane(Window()->m_ctl.GetSafeHwnd());
                vq::gdi::WindowPixels now;
                return pane && vq::gdi::CopyWindowPixels(pane, &now) && now.bgr != before.bgr && Colours(now) > 64;
            },
            10000);
    }
    vq::gdi::WindowPixels PaneNow() {
        vq::gdi::WindowPixels px;
        ui->Call([&] { vq::gdi::CopyWindowPixels(FirstPane(Window()->m_ctl.GetSafeHwnd()), &px); });
        return px;
    }
    void TypeKey(const std::string& key) {
        ASSERT_TRUE(Await([] { return KeyPrompts().size() == 1; }, 5000)) << "the key prompt did not open";
        ui->Call([&] {
            CAuthVideoEncrypt* p = KeyPrompts()[0];
            p->Control("EdtVideoRTPKey")->SetText(key);
            p->SendMessage(WM_COMMAND, IDOK, 0);
        });
    }
    bool MakeClip() {
        const std::string clip = dir.file("clip.h264");
        return vq::peers::makeVideoClip(clip, {vq::peers::Codec::H264, 320, 240, 15, 30, {}}) &&
               vq::peers::readFrames(clip, frames);
    }

    vq::test::TempDir folder;
    vq::test::TempDir dir;
    App app{"live video lab"};
    std::unique_ptr<vq::com::host::UiThread> ui;
    std::unique_ptr<DeviceEntry, EntryDeleter> entry;
    std::vector<vq::peers::EncodedFrame> frames;
};

} // namespace videorig
