/*
 * Holds the IP and DNS part that more than one settings page can share: it turns a record's texts
 * into AddressValues, moves them to and from the skin, checks them and works out what to send.
 * AddressOf feeds Show, Read takes the user's edits back, CheckAddressValues judges them, and
 * AddressChanges compares them with the loaded values. A static address brings DNS by hand with
 * it, a rule kept in the control states and not in the checks. LanResetFurtherMac stands apart and
 * sends a single MAC item through the entry's further handle.
 */
#include "pages/AddressPart.h"

#include <cstring>

#include "pages/LanAccess.h"
#include "shell/AppExports.h"
#include "shell/InputChecks.h"

namespace pages {
namespace {

bool Valid(const std::string& text, int32_t mode) {
    return CheckIPv4Address(text.c_str(), mode) == 0; // "0.0.0.0" (-2) is no address either
}

} // namespace

// Gives the text id of the first failure, or 0 when all is well; DNS comes first, so with a bad
// server and a bad address the server is told. Values of a part set to automatic are not checked,
// so leftovers there cannot block an apply.
uint32_t CheckAddressValues(const AddressValues& v) {
    if (v.dnsStatic && !v.dns1.empty() && !Valid(v.dns1, kIPv4AddressMode)) return kTextDns1Invalid;
    if (v.dnsStatic && !v.dns2.empty() && !Valid(v.dns2, kIPv4AddressMode)) return kTextDns2Invalid;
    if (v.ipStatic && !v.ip.empty() && !Valid(v.ip, kIPv4AddressMode)) return kTextStaticIpInvalid;
    // The mask is required only beside an address: a valid address with an empty mask fails here,
    // while both empty pass.
    if (v.ipStatic && v.mask.empty() && !v.ip.empty()) return kTextMaskMissing;
    if (v.ipStatic && !v.mask.empty() && !Valid(v.mask, kIPv4MaskMode)) return kTextMaskInvalid;
    if (v.ipStatic && !v.gateway.empty() && !Valid(v.gateway, kIPv4AddressMode)) return kTextGatewayInvalid;
    return 0;
}

// Fills every text of out even when nothing changed; only the result says whether there is
// something to send.
bool AddressChanges(const AddressValues& c, const AddressValues& loaded, AddressTexts& out) {
    const bool ipSwitched = c.ipStatic != loaded.ipStatic;
    const bool dnsSwitched = c.dnsStatic != loaded.dnsStatic;
    const bool dnsEdited = c.dns1 != loaded.dns1 || c.dns2 != loaded.dns2;
    out.dnsstatic = std::string(c.dnsStatic ? "1" : "0");
    out.dns1 = c.dnsStatic ? c.dns1 : "";
    out.dns2 = c.dnsStatic ? c.dns2 : "";
    if (!c.ipStatic) {
        out.ipstatic = std::string("0");
        out.ipaddr = out.netmask = out.defaultgateway = "";
        // Edits to address, mask or gateway don't count while the address is automatic, because
        // out carries them as empty texts anyway. Server edits count only with DNS by hand, for
        // the same reason.
        return ipSwitched || dnsSwitched || (c.dnsStatic && dnsEdited);
    }
    out.ipstatic = std::string("1");
    out.ipaddr = c.ip;
    out.netmask = c.mask;
    out.defaultgateway = c.gateway;
    return ipSwitched || dnsSwitched || dnsEdited || c.ip != loaded.ip || c.mask != loaded.mask ||
           c.gateway != loaded.gateway;
}

AddressValues AddressOf(const char* ipstatic, const char* ipaddr, const char* netmask, const char* gateway,
                        const char* dnsstatic, const char* dns1, const char* dns2) {
    AddressValues v;
    // Only the exact text "1" means static; "0", an empty text or anything else reads as
    // automatic.
    v.ipStatic = std::strcmp(ipstatic, "1") == 0;
    v.dnsStatic = std::strcmp(dnsstatic, "1") == 0;
    v.ip = ipaddr;
    v.mask = netmask;
    v.gateway = gateway;
    v.dns1 = dns1;
    v.dns2 = dns2;
    return v;
}

void AddressControls::ApplyIpState(CPageSkinWnd* skin, bool ipStatic) const {
    if (!skin) return;
    for (const char* name : {names_.ip, names_.mask, names_.gateway})
        if (auto* edit = skin->Find<DuiLib::CEditUI>(name)) edit->SetEnabled(ipStatic);
    auto* autoDns = skin->Find<DuiLib::COptionUI>(names_.autoDns);
    // Going back to an automatic address only frees the automatic DNS option; the DNS choice
    // itself stays as it was.
    if (!ipStatic) {
        if (autoDns) autoDns->SetEnabled(true);
        return;
    }
    if (autoDns) {
        autoDns->Selected(false, false);
        autoDns->SetEnabled(false);
    }
    if (auto* staticDns = skin->Find<DuiLib::COptionUI>(names_.staticDns)) staticDns->Selected(true, false);
    ApplyDnsState(skin, true);
}

void AddressControls::ApplyDnsState(CPageSkinWnd* skin, bool dnsStatic) const {
    if (!skin) return;
    for (const char* name : {names_.dns1, names_.dns2})
        if (auto* edit = skin->Find<DuiLib::CEditUI>(name)) edit->SetEnabled(dnsStatic);
}

void AddressControls::Show(CPageSkinWnd* skin, const AddressValues& v) const {
    if (!skin) return;
    if (auto* option = skin->Find<DuiLib::COptionUI>(v.ipStatic ? names_.staticIp : names_.autoIp))
        option->Selected(true, false);
    ApplyIpState(skin, v.ipStatic);
    // Must follow ApplyIpState, which selects DNS by hand for a static address; the stored DNS
    // choice is set last and so wins.
    if (auto* option = skin->Find<DuiLib::COptionUI>(v.dnsStatic ? names_.staticDns : names_.autoDns))
        option->Selected(true, false);
    ApplyDnsState(skin, v.dnsStatic || v.ipStatic);
    const std::pair<const char*, const std::string*> texts[] = {{names_.ip, &v.ip},
                                                                {names_.mask, &v.mask},
                                                                {names_.gateway, &v.gateway},
                                                                {names_.dns1, &v.dns1},
                                                                {names_.dns2, &v.dns2}};
    // Disabled boxes are filled too, so a later Read finds the loaded texts there and sees no
    // false edit.
    for (const auto& [name, text] : texts)
        if (auto* edit = skin->Find<DuiLib::CEditUI>(name)) edit->SetText(*text);
}

// An option the skin lacks reads as not selected, thus automatic, while a missing edit box leaves
// its value in v untouched.
void AddressControls::Read(CPageSkinWnd* skin, AddressValues& v) const {
    if (!skin) return;
    auto selected = [skin](const char* name) {
        auto* option = skin->Find<DuiLib::COptionUI>(name);
        return option && option->IsSelected();
    };
    v.ipStatic = selected(names_.staticIp);
    v.dnsStatic = selected(names_.staticDns);
    const std::pair<const char*, std::string*> texts[] = {{names_.ip, &v.ip},
                                                          {names_.mask, &v.mask},
                                                          {names_.gateway, &v.gateway},
                                                          {names_.dns1, &v.dns1},
                                                          {names_.dns2, &v.dns2}};
    for (const auto& [name, text] : texts)
        if (auto* edit = skin->Find<DuiLib::CEditUI>(name)) *text = edit->GetText();
}

// True means the name was one of the four address options and the boxes now follow it; false
// leaves the notification to the caller.
bool AddressControls::OptionChosen(CPageSkinWnd* skin, const std::string& name) const {
    if (name == names_.autoIp || name == names_.staticIp) {
        ApplyIpState(skin, name == names_.staticIp);
        return true;
    }
    if (name == names_.autoDns || name == names_.staticDns) {
        ApplyDnsState(skin, name == names_.staticDns);
        return true;
    }
    return false;
}

bool LanResetFurtherMac(DeviceEntry& entry, uint32_t macKey) {
    // Without a further handle there is nothing to commit, which counts as success.
    if (!entry.furtherHandle) return true;
    AppExports& x = Exports();
    // Both MAC items go first, so that an item left from the other interface is not sent along
    // with macKey.
    x.LocalConfigRemove(entry.furtherHandle, static_cast<LocalConfigItemId>(kLanEthernetMacKey));
    x.LocalConfigRemove(entry.furtherHandle, static_cast<LocalConfigItemId>(kLanWifiMacKey));
    ChangeList mac;
    mac.Add(macKey, "");
    return LanSetGeneric(entry.furtherHandle, entry, mac).ok;
}

} // namespace pages
