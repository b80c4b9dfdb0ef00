/*
 * Puts a page test into a closed environment and takes it down again. SetUp installs the skin, the
 * texts, the message loop with its alert and exit hooks, and a scan with one camera; the helpers
 * then act on a page's skin or read the fake's recorded calls. Alerts without a script and exit
 * codes are collected during the test and must be empty in TearDown, which also expects the test's
 * pages to be gone.
 */
#include "LanPagesRig.h"

#include "lists/LocalFrame.h"
#include "shell/SkinWindows.h"

namespace pagestest {

void UseLanPageTexts() {
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    const std::pair<uint32_t, const char*> texts[] = {
        {112, "以太网设置"},
        {113, "Wi-Fi设置"},
        {116, "失败"},
        {117, "获取"},
        {118, "设置"},
        {119, "提示"},
        {121, "成功"},
        {123, "需重新启动后才生效"},
        {127, "搜索无线设备"},
        {144, "日期与时间"},
        {189, "首选服务器地址非法！"},
        {190, "备用服务器地址非法！"},
        {191, "静态IP地址非法！"},
        {192, "静态IP地址不为空，请输入子网掩码！"},
        {193, "子网掩码非法！"},
        {194, "默认网关非法！"},
        {198, "无线网络标识ESSID长度应小于等于32个字符！"},
        {199, "无线网络标识ESSID不允许输入特殊字符[\"][>],[<],[&],[$],[']!"},
        {200, "安全密钥长度应小于等于64个字符！"},
        {201, "安全密钥不允许输入特殊字符[\"][>],[<],[&],[$],[']!"},
        {267, "日期与时间必须是数值！"},
        {268, "日期与时间不允许为空！"},
        {270, "日期（月）必须是1-12！"},
        {274, "日期与时间（时）必须是0-23！"},
        {275, "日期与时间（分）必须是0-59！"},
        {283, "操作失败"},
        {289, "超时"},
        {295, "成功"},
        {296, "日期输入错误！"},
        {362, "获取终端设备本地时间无效！"},
        {414, "text 414"},
        {415, "text 415"},
    };
    for (const auto& [id, text] : texts)
        strings->table.byId[id] = text;
    // Replaces the whole string table, so a page that uses a new text needs its id in the list
    // above.
    SetResourceStrings(strings);
}

void LanPageTest::SetUp() {
    W32SetScreenSize(1920, 1080);
    UseSkinArchive(APP_PROGRAM_DIR);
    UseLanPageTexts();
    // The hooks take a reference to this loop, so it is made first, and TearDown resets the hooks
    // before it.
    loop = vq::ui::Loop::onW32Queue(clock);
    alerts = std::make_shared<vq::ui::ScriptedAlerts>([this](const std::string& what) { unscripted.push_back(what); });
    hooks = std::make_unique<vq::ui::W32ServiceHooks>(nullptr, alerts, nullptr, *loop);
    // The hook is a plain function that gets the fixture through its self argument. It records the
    // code in exits, and TearDown must remove it before the fixture goes.
    W32SetExitProcessHook([](void* self, UINT code) { static_cast<LanPageTest*>(self)->exits.push_back(int(code)); },
                          this);
    // One record at index 0, which matches the entry from LanEntry(0).
    dev.scanRecords.push_back({{0xFF000003, "192.168.1.10"}, {0xFF00000D, "SN2002"}});
    app::Lan().scan = vq::apptest::MakeHandle(900);
}

void LanPageTest::TearDown() {
    app::Lan().scan = nullptr;
    W32SetExitProcessHook(nullptr, nullptr);
    hooks.reset();
    loop.reset();
    SetResourceStrings(nullptr);
    EXPECT_TRUE(unscripted.empty());
    EXPECT_TRUE(exits.empty());
    // A page kept alive past the test body is counted here and fails the test.
    EXPECT_EQ(pages::CPageSkinWnd::Alive(), 0);
}

pages::PageContext LanPageTest::Context(bool lan) {
    pages::PageContext c;
    c.entry = entry.get();
    c.lan = lan;
    c.sheet = &sheet;
    c.messenger = &messages;
    return c;
}

void LanPageTest::Type(pages::CPageSkinWnd* skin, const std::string& name, const std::string& text) {
    auto* edit = Control<DuiLib::CEditUI>(skin, name);
    if (!edit) return;
    // SetText is followed by the notification by hand, so the page reacts as it does to typing.
    edit->SetText(text);
    skin->GetManager().SendNotify(edit, "textchanged");
}

void LanPageTest::Choose(pages::CPageSkinWnd* skin, const std::string& name) {
    if (auto* option = Control<DuiLib::COptionUI>(skin, name)) option->Selected(true);
}

// Filters by the handle's recorded name, so adds on another handle do not mix in.
std::vector<std::string> LanPageTest::AddsOn(void* handle) const {
    std::vector<std::string> out;
    for (const vq::apptest::Call& call : dev.callsOf("LocalConfigAdd"))
        if (call.args[0] == vq::apptest::HandleArg(handle)) out.push_back(call.args[1] + "=" + call.args[2]);
    return out;
}

} // namespace pagestest
