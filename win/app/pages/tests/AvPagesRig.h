// What the video and audio page tests share: the texts of both pages, a LAN camera over the
// recording DevSetup fake or a cloud camera over the fake control in the properties window's
// place, the page made in its window from the shipped skin and shown as the sheet shows it, and
// the user's edits as the skin's controls notify them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PagesRig.h"
#include "apptest/FakeControl.h"
#include "apptest/FakeDevSetup.h"
#include "apptest/FakeIdleGate.h"
#include "lists/LocalFrame.h"
#include "pages/SetAudio.h"
#include "pages/SetVideo.h"

namespace avtest {

using skinapp::Pump;

inline void UseAvPageTexts() {
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    const std::pair<uint32_t, const char*> texts[] = {
        {110, "视频设置"},
        {111, "音频设置"},
        {116, "失败"},
        {117, "获取"},
        {118, "设置"},
        {119, "提示"},
        {171, "视频最大帧率必须是数值！"},
        {173, "当电源频为60HZ时，视频最大帧率的取值范围必须是（1～30）！"},
        {174, "视频最大帧率不允许为空！"},
        {196, "音频输入增益值必须为0~100之间的整数（0表示无增益）！"},
        {197, "音频输出增益值必须为0~100之间的整数（0表示无增益）！"},
        {276, "该设备不在线，不能进行视频设置！"},
        {278, "该设备不在线，不能进行音频设置！"},
        {289, "超时"},
        {316, "当电源频为50HZ时，视频最大帧率的取值范围必须是（1～25）！"},
        {319, "无法获取音频输出参数，请将您的终端固件版本升级到1.3.0或以上版本！"},
        {321, "无法设置音频输出参数，请将您的终端固件版本升级到1.3.0或以上版本！"},
        {323, "当前应用正忙，请稍候再试！"},
        {327, "连接失败"},
        {361, "初始化失败！"},
        {414, "text 414"},
        {415, "text 415"},
        {712, "视频连接方式为转发时，720P限制带宽256Kb/s，VGA限制带宽128Kb/s，QVGA与QQVGA限制带宽为其它。"},
    };
    for (const auto& [id, text] : texts)
        strings->table.byId[id] = text;
    SetResourceStrings(strings);
}

inline std::string Hex(uint32_t key) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", key);
    return text;
}

// The user's edits, through the controls as the skin notifies them.
inline void Choose(DuiLib::CControlUI* combo, int index) {
    ASSERT_NE(combo, nullptr);
    static_cast<DuiLib::CComboUI*>(combo)->SelectItem(index);
}
inline void Tick(DuiLib::CControlUI* option, bool on) {
    ASSERT_NE(option, nullptr);
    static_cast<DuiLib::COptionUI*>(option)->Selected(on);
}
inline void Type(DuiLib::CControlUI* edit, const std::string& text) {
    ASSERT_NE(edit, nullptr);
    edit->SetText(text);
    edit->GetManager()->SendNotify(edit, "textchanged");
}
inline int Selected(DuiLib::CControlUI* combo) {
    return combo ? static_cast<DuiLib::CComboUI*>(combo)->GetCurSel() : -2;
}
inline bool Ticked(DuiLib::CControlUI* option) {
    return option && static_cast<DuiLib::COptionUI*>(option)->IsSelected();
}

class AvPageTest : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        UseAvPageTexts();
        dev.scanRecords.push_back({{0xFF000003, "192.168.1.10"}, {0xFF00000D, "SN2002"}});
        app::Lan().scan = vq::apptest::MakeHandle(900);
    }
    void TearDown() override {
        video.reset();
        audio.reset();
        Pump();
        app::Lan().scan = nullptr;
        EXPECT_EQ(pages::CPageSkinWnd::Alive(), 0);
        SkinTest::TearDown();
    }
    // The cloud side: the properties window with its fake control, the busy gate's fake.
    vq::apptest::FakeControl* CloudControl() {
        if (!host) {
            gate = std::make_unique<vq::apptest::FakeIdleGate>();
            host = std::make_unique<vq::apptest::FakeControlHost>();
            window = std::make_unique<pagestest::PropertyHost>();
            EXPECT_TRUE(window->Open());
            control = host->Control(app::kDevicePropertyControlId);
            for (DISPID id : {28, 31, 33, 34, 35})
                control->setDefault(id, 0);
            control->setDefault(27, 5);
            control->setDefaultText(32, "<NULL>");
        }
        return control;
    }
    pages::PageContext Context(int record, uint32_t title, uint32_t offline) {
        pages::PageContext c;
        c.entry = entry.get();
        c.lan = lan;
        c.record = record;
        c.titleId = title;
        c.offlineTextId = offline;
        c.sheet = &sheet;
        c.messenger = &messages;
        if (!lan) {
            CloudControl();
            c.control = &window->m_ctl;
        }
        return c;
    }
    // Made in its window and shown as the sheet shows a page coming to the front.
    pages::CSetVideo& OpenVideo() {
        video = std::make_unique<pages::CSetVideo>(
            Context(pages::kRecordVideo, pages::kTitleVideo, pages::kTextVideoOffline));
        EXPECT_TRUE(video->Create(pages::kVideoPageTemplate, nullptr));
        Pump();
        video->ActivatePage();
        return *video;
    }
    pages::CSetAudio& OpenAudio() {
        audio = std::make_unique<pages::CSetAudio>(
            Context(pages::kRecordAudio, pages::kTitleAudio, pages::kTextAudioOffline));
        EXPECT_TRUE(audio->Create(pages::kAudioPageTemplate, nullptr));
        Pump();
        audio->ActivatePage();
        return *audio;
    }
    void Model(const char* platform, const char* version) {
        VQ_ENTRY_TEXT(*entry, platform, platform);
        VQ_ENTRY_TEXT(*entry, firmwareVersion, version);
    }
    // The keys the LAN get or set added, in order (the set's administrator pair left out).
    std::vector<std::string> LanAdds() const {
        std::vector<std::string> keys;
        for (const auto& call : dev.callsOf("LocalConfigAdd"))
            if (call.args[1] != "0x0C000001" && call.args[1] != "0x0C000002") keys.push_back(call.args[1]);
        return keys;
    }
    // The keys (and values) the fake control was given, in order.
    std::vector<std::string> CloudAdds(bool withValues = false) const {
        std::vector<std::string> keys;
        for (const auto& call : control->calls)
            if (call.dispid == 28)
                keys.push_back(Hex(static_cast<uint32_t>(call.args[1].l)) +
                               (withValues ? "=" + call.args[2].text : ""));
        return keys;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& m : messages.shown)
            out.push_back(m.text);
        return out;
    }

    bool lan = true;
    vq::apptest::FakeDevSetup dev;
    pagestest::EntryPtr entry = pagestest::LanEntry(0);
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    std::unique_ptr<vq::apptest::FakeIdleGate> gate;
    std::unique_ptr<vq::apptest::FakeControlHost> host;
    std::unique_ptr<pagestest::PropertyHost> window;
    vq::apptest::FakeControl* control = nullptr;
    std::unique_ptr<pages::CSetVideo> video;
    std::unique_ptr<pages::CSetAudio> audio;
};

} // namespace avtest
