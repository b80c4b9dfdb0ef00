// What the page tests share: the program's templates and skin archive, the page texts, a host of
// the properties window's template whose hidden control is a fake (or the real one), a cloud or
// LAN entry, and a small page of three values on the page base.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SkinTestRig.h"
#include "lists/DeviceEntry.h"
#include "pages/PageRecords.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "pages/SettingsPage.h"
#include "shell/ControlCodes.h"
#include "shell/CtlQORVIpcam.h"
#include "shell/Texts.h"

namespace pagestest {

// The properties window's template with its hidden control bound on the first exchange.
class PropertyHost : public CDialog {
public:
    PropertyHost() : CDialog(app::kDevicePropertyTemplate) {}
    ~PropertyHost() override {
        m_ctl.DestroyControl();
        DetachEventSinks();
    }
    bool Open() { return Create(m_nIDTemplate, nullptr) && m_ctl.Site(); }
    CCtlQORVIpcam m_ctl;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, static_cast<int>(app::kDevicePropertyControlId), m_ctl);
    }
    DECLARE_EVENTSINK_MAP()
};

// The texts the pages show, as the Chinese table has them.
inline void UsePageTexts() {
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    const std::pair<uint32_t, const char*> texts[] = {
        {109, "名称与状态"},
        {110, "视频设置"},
        {111, "音频设置"},
        {116, "失败"},
        {117, "获取"},
        {118, "设置"},
        {119, "提示"},
        {276, "该设备不在线，不能进行视频设置！"},
        {283, "操作失败"},
        {289, "超时"},
        {295, "成功"},
        {314, "用户名/密码错误或者终端序列号/验证码错误"},
        {315, "请求失败，请检查网络连接"},
        {323, "当前应用正忙，请稍候再试！"},
        {327, "连接失败"},
        {361, "初始化失败！"},
        {414, "text 414"},
        {415, "text 415"},
        {146, "请求失败"},
    };
    for (const auto& [id, text] : texts)
        strings->table.byId[id] = text;
    SetResourceStrings(strings);
}

struct EntryDeleter {
    void operator()(DeviceEntry* e) const { FreeDeviceEntry(e); }
};
using EntryPtr = std::unique_ptr<DeviceEntry, EntryDeleter>;

inline EntryPtr CloudEntry() {
    EntryPtr entry(NewDeviceEntry());
    VQ_ENTRY_TEXT(*entry, account, "cam1001");
    VQ_ENTRY_TEXT(*entry, serial, "SN1001");
    entry->online = 1;
    entry->initResult = 0;
    entry->registerResult = 0;
    return entry;
}

inline EntryPtr LanEntry(int32_t index = 0) {
    EntryPtr entry(NewDeviceEntry());
    entry->index = index;
    VQ_ENTRY_TEXT(*entry, serial, "SN2002");
    VQ_ENTRY_TEXT(*entry, adminCredentials.user, "admin");
    VQ_ENTRY_TEXT(*entry, adminCredentials.password, "first-pass");
    entry->online = 1;
    return entry;
}

// Three 16-byte values at the start of the record.
struct ThreeValues {
    char v[3][pages::kValueTextSize];
};
inline ThreeValues& Values(PageBlock& block) {
    static_assert(sizeof(ThreeValues) <= kPageValuesSize);
    return *reinterpret_cast<ThreeValues*>(block.values);
}

// A page of three texts: its "controls" are plain members, its keys the page's choice.
class ThreePage : public pages::CSettingsPage {
public:
    ThreePage(const pages::PageContext& context, std::vector<uint32_t> keys)
        : CSettingsPage(9000, context), keys_(std::move(keys)) {}

    std::string controls[3];
    std::string previous[3];
    int reads = 0, sends = 0, shows = 0;
    bool valid = true;
    std::vector<std::string> steps;
    LocalConfigHandle handle = nullptr; // the LAN handle the page sends through

    int tabs = 0;
    // A key as the message loop hands it to the page.
    BOOL Key(WPARAM key) {
        MSG msg{};
        msg.message = WM_KEYDOWN;
        msg.wParam = key;
        return PreTranslateMessage(&msg);
    }

    // A message as the page's window procedure takes it.
    LRESULT Deliver(UINT message) { return WindowProc(message, 0, 0); }

    std::vector<pages::ValueSlot> Slots() {
        ThreeValues& values = Values(Block());
        std::vector<pages::ValueSlot> slots;
        for (size_t i = 0; i < keys_.size(); ++i)
            slots.push_back({keys_[i], values.v[i], sizeof values.v[i]});
        return slots;
    }

protected:
    bool ReadDevice() override {
        ++reads;
        return GetValues(Slots(), Context().lan ? Block().handle : nullptr);
    }
    bool SendChanges(const pages::ChangeList& changes) override {
        ++sends;
        return SendValues(changes, Context().lan ? Block().handle : nullptr, [this] {
            ThreeValues& values = Values(Block());
            for (size_t i = 0; i < keys_.size(); ++i)
                std::snprintf(values.v[i], sizeof values.v[i], "%s", controls[i].c_str());
        });
    }
    void ShowStored() override {
        ++shows;
        ThreeValues& values = Values(Block());
        for (size_t i = 0; i < 3; ++i)
            controls[i] = previous[i] = values.v[i];
    }
    bool ValidateValues() override {
        steps.push_back("validate");
        return valid;
    }
    void ControlsToValues() override { steps.push_back("controls to values"); }
    void MoveToNextControl() override { ++tabs; }
    void BuildChanges(pages::ChangeList& changes) override {
        for (size_t i = 0; i < keys_.size(); ++i)
            changes.AddIfChanged(keys_[i], controls[i], previous[i]);
    }

private:
    std::vector<uint32_t> keys_;
};

} // namespace pagestest
