// What the SD-card media window tests share: the live window's rig (texts, registry, folders, the
// fake control host and the busy status), an owner window standing for the device window, the
// window opened as the device windows open it, and the camera's listings as call scripts.
#pragma once

#include <clocale>
#include <cstdlib>

#include "ShowVideoRig.h"
#include "video/SDMediaWnd.h"

namespace videotest {

using Calls = std::vector<std::string>;

// Labels come from the environment's locale: pinned before anything reads it.
inline const bool g_mediaLocalePinned = [] {
    setenv("LC_ALL", "C", 1);
    return true;
}();

// A listing as the control returns it: code, flags, encryption flag, one line per entry.
inline std::string Answer(uint32_t flags, const std::vector<std::string>& entries) {
    std::string text = "0\r\n" + std::to_string(flags) + "\r\n0\r\n";
    for (const std::string& e : entries)
        text += e + "\r\n";
    return text;
}

class MediaTest : public settingstest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        timeSource = std::make_unique<vq::ui::W32ClockSource>(clock);
        host.prepare = [](vq::apptest::FakeControl& c) { c.setDefaultText(Dispid("ListMediaStorage"), "<NULL>"); };
        frame = std::make_unique<Frame>();
        ASSERT_TRUE(frame->Create(frame->Spec().templateId, nullptr));
        frame->ShowWindow(SW_SHOW);
        Pump();
    }
    void TearDown() override {
        CloseBoxes();
        if (entry && entry->mediaWindow) entry->mediaWindow->SendMessage(WM_CLOSE);
        Pump();
        if (entry && entry->mediaWindow) ADD_FAILURE() << "the window never went";
        frame.reset();
        Pump();
        EXPECT_EQ(gate.holders, 0) << "the busy status was left taken";
        timeSource.reset();
        SettingsTest::TearDown();
    }
    // The window opened over parent as the device windows open it.
    CSDMediaWnd& OpenOver(CWnd* parent, Entry camera, bool cloud) {
        entry = std::move(camera);
        MediaSetup setup;
        setup.entry = entry.get();
        setup.cloud = cloud;
        setup.localAddress = entry->address;
        setup.localPort = entry->port;
        entry->mediaOpen = 1;
        auto* w = static_cast<CSDMediaWnd*>(OpenSDMediaWindow(parent, setup));
        EXPECT_NE(w, nullptr);
        entry->mediaWindow = w;
        Pump();
        return *w;
    }
    CSDMediaWnd& Open(Entry camera, bool cloud = true) {
        CSDMediaWnd& w = OpenOver(frame.get(), std::move(camera), cloud);
        Fake().calls.clear();
        return w;
    }
    CSDMediaWnd& Window() { return *static_cast<CSDMediaWnd*>(entry->mediaWindow); }
    vq::apptest::FakeControl& Fake() { return *host.fakes.Control(app::kSdMediaControlId); }
    Calls TakeCalls() {
        Calls out;
        for (const auto& c : Fake().calls)
            if (c.dispid != 98 && c.dispid != 99) out.push_back(Describe(c));
        Fake().calls.clear();
        return out;
    }
    static Calls Fetch(const std::string& dir, int32_t first) {
        return {"SetConfigTimeout(10000)",
                "ListMediaStorage(\"cam0001\", \"" + dir + "\", " + std::to_string(first) + ", 1, \".avi\", 1)",
                "SetConfigTimeout(0)"};
    }
    void Answers(std::vector<std::string> texts) {
        Fake().willReturnText(Dispid("ListMediaStorage"), std::move(texts));
    }
    MediaTreeNode* Folder(int i) { return Window().List()->Root()->children.at(static_cast<size_t>(i)).get(); }
    void Notify(const char* type, MediaTreeNode* node) {
        DuiLib::TNotifyUI msg;
        msg.sType = type;
        msg.pSender = node->row;
        Window().GetSkinWindow()->Notify(msg);
        Pump();
    }
    // The children as "label|name|path|kind|index", in order.
    static std::vector<std::string> Rows(const MediaTreeNode* node) {
        std::vector<std::string> out;
        for (const auto& c : node->children)
            out.push_back(c->label + "|" + c->name + "|" + c->path + "|" + std::to_string(c->kind) + "|" +
                          std::to_string(c->index));
        return out;
    }
    // The list's rows top to bottom as "name" (hidden ones in brackets).
    std::vector<std::string> ListRows() {
        std::vector<std::string> out;
        MediaFileListUI* list = Window().List();
        for (int i = 0; i < list->GetRowCount(); ++i) {
            DuiLib::CControlUI* row = list->GetRowAt(i);
            const MediaTreeNode* n = MediaFileListUI::NodeOf(row);
            const std::string name = n ? n->name : "?";
            out.push_back(row->IsVisible() ? name : "(" + name + ")");
        }
        return out;
    }

    std::unique_ptr<vq::ui::W32ClockSource> timeSource;
    VideoControlHost host;
    vq::apptest::FakeIdleGate gate;
    std::unique_ptr<Frame> frame;
    Entry entry;
};

} // namespace videotest
