#include "pages/PageSkin.h"

#include <cstdio>
#include <set>

#include "pages/ScanWiFi.h"
#include "shell/SkinWindows.h"
#include "shell/Texts.h"

namespace pages {
namespace {

int g_pageSkinsAlive = 0;

bool takesFocus(const DuiLib::CControlUI* control) {
    static const std::set<std::string> classes{"EditUI", "ButtonUI", "OptionUI", "CheckBoxUI", "ComboUI"};
    return classes.count(control->GetClass()) != 0;
}

void collectFocusable(DuiLib::CControlUI* control, std::vector<DuiLib::CControlUI*>& out) {
    if (!control || !control->IsVisible() || !control->IsEnabled()) return;
    if (takesFocus(control)) out.push_back(control);
    for (int i = 0; i < control->GetCount(); ++i)
        collectFocusable(control->GetItemAt(i), out);
}

} // namespace

const std::vector<PageSkinSpec>& PageSkinTable() {
    static const std::vector<PageSkinSpec> table{
        {"CSetDateTimeUIWnd",
         "UISetDateTime",
         "QV-PROPERTY-DATETIME.xml",
         {"EditYear", "EditMonth", "EditDay", "EditHour", "EditMinute", "ComboTimeZone"}},
        {"CSetEthernetUIWnd",
         "UISetEthernet",
         "QV-PROPERTY-ETH.xml",
         {"OptAutoGetIP", "OptStaticIP", "EdtIPAddress", "EdtSubnetMask", "EdtDefaultGate", "OptAutoGetDNS",
          "OptStaticDns", "EdtDns1", "EdtDns2"}},
        {"CSetWiFiUIWnd",
         "UISetWiFi",
         "QV-PROPERTY-WIFI.xml",
         {"OptWIFIEnable", "BtnSearchWiFi", "EdtEssid", "OptNone", "OptWep", "OptWpa", "CmbType", "EdtPwd",
          "OptAutoGetIP", "OptStaticIP", "EdtIPAddress", "EdtSubnetMask", "EdtDefaultGate", "OptAutoGetDNS",
          "OptStaticDNS", "EdtDns1", "EdtDns2"}},
    };
    return table;
}

std::map<std::string, std::vector<std::string>> PageSkinNamesByFile() {
    std::map<std::string, std::vector<std::string>> out;
    for (const PageSkinSpec& spec : PageSkinTable())
        out[spec.skinFile] = spec.controls;
    out[ScanWifiSpec().skinFile] = ScanWifiSpec().controls; // the Wi-Fi page's scan dialog
    return out;
}

CPageSkinWnd::CPageSkinWnd(const PageSkinSpec& spec, Notifier notify) : m_spec(spec), m_notify(std::move(notify)) {
    ++g_pageSkinsAlive;
}

CPageSkinWnd::~CPageSkinWnd() {
    --g_pageSkinsAlive;
}

int CPageSkinWnd::Alive() {
    return g_pageSkinsAlive;
}

bool CPageSkinWnd::Attach(HWND page) {
    Subclass(page);
    m_pm.Init(m_hWnd);
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* root = builder.Create(m_spec.skinFile, "", nullptr, &m_pm);
    if (!root) {
        std::fprintf(stderr, "page skin %s: %s\n", m_spec.skinFile, builder.GetLastFault().text().c_str());
        return false;
    }
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    for (const std::string& name : m_spec.controls)
        if (!m_pm.FindControl(name))
            std::fprintf(stderr, "%s: no control named \"%s\"\n", m_spec.skinFile, name.c_str());
    return true;
}

void CPageSkinWnd::MoveFocusToNext() {
    std::vector<DuiLib::CControlUI*> order;
    collectFocusable(m_pm.GetRoot(), order);
    if (order.empty()) return;
    size_t next = 0;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == m_pm.GetFocus()) next = (i + 1) % order.size();
    m_pm.SetFocus(order[next]);
}

void CPageSkinWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (m_notify) m_notify(msg);
}

LRESULT CPageSkinWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CPageSkinWnd::OnFinalMessage(HWND) {
    if (m_slot && *m_slot == this) *m_slot = nullptr;
    delete this;
}

void FailPageStart() {
    ::MessageBoxA(nullptr, LoadResString(kTextInitFailed).c_str(), LoadResString(kTextError).c_str(), MB_OK);
    ::ExitProcess(static_cast<UINT>(-1));
}

} // namespace pages
