/*
 * Asks the Windows Firewall COM interfaces whether a program is authorized in the current profile,
 * and adds it when it is not. The caller fetches the profile first, owns that reference, and
 * passes it to the query and add functions; the add runs the query itself and ends early when the
 * program is already enabled. COM has to be initialized on the calling thread beforehand. A
 * separate helper derives the path and display name of an entry from an ANSI path.
 */
#include "shell/Firewall.h"

#include <cstdio>

#include "com/ComApi.h"

namespace app {

namespace {

using vq::com::Bstr;
using vq::com::ComPtr;

// Going through uint32_t drops the sign first, so a code such as 0x80004003 prints as eight digits
// even where long has 64 bits.
void printFailure(const char* what, HRESULT hr) {
    std::printf("%s failed: 0x%08lx\n", what, static_cast<unsigned long>(static_cast<uint32_t>(hr)));
}

std::string ansiOf(const std::u16string& text) {
    const Bstr b(text);
    return vq::com::AnsiFromBstr(b.Get());
}

} // namespace

// On success the caller owns one reference in *profile and must release it; on failure *profile is
// null. A call that reports success but delivers no object is turned into E_POINTER, so testing
// the HRESULT is enough.
HRESULT GetFirewallProfile(INetFwProfile** profile) {
    if (!profile) return E_POINTER;
    *profile = nullptr;
    ComPtr<INetFwMgr> manager;
    HRESULT hr = CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr, manager.PutVoid());
    if (FAILED(hr)) {
        printFailure("CoCreateInstance", hr);
        return hr;
    }
    ComPtr<INetFwPolicy> policy;
    hr = manager->get_LocalPolicy(policy.Put());
    if (FAILED(hr) || !policy) {
        hr = FAILED(hr) ? hr : E_POINTER;
        printFailure("get_LocalPolicy", hr);
        return hr;
    }
    hr = policy->get_CurrentProfile(profile);
    if (FAILED(hr) || !*profile) {
        hr = FAILED(hr) ? hr : E_POINTER;
        printFailure("get_CurrentProfile", hr);
        // A result that came with a failure code is released before it is cleared, or its
        // reference would leak.
        if (*profile) (*profile)->Release();
        *profile = nullptr;
    }
    return hr;
}

// S_OK means the question was answered, not that the program is enabled; the answer is in
// *enabled, which is already false before the first COM call.
HRESULT WindowsFirewallAppIsEnabled(INetFwProfile* profile, const std::u16string& imagePath, bool* enabled) {
    if (!profile || !enabled) return E_POINTER;
    *enabled = false;
    ComPtr<INetFwAuthorizedApplications> apps;
    HRESULT hr = profile->get_AuthorizedApplications(apps.Put());
    if (FAILED(hr) || !apps) {
        hr = FAILED(hr) ? hr : E_POINTER;
        printFailure("get_AuthorizedApplications", hr);
        return hr;
    }
    Bstr path(imagePath);
    if (!path.Get()) return E_OUTOFMEMORY;
    ComPtr<INetFwAuthorizedApplication> app;
    // A failed lookup counts as "not on the list" whatever its code, so WindowsFirewallAddApp can
    // go on to add the program.
    if (FAILED(apps->Item(path.Get(), app.Put())) || !app) {
        std::printf("Authorized application %s is disabled in the firewall.\n", ansiOf(imagePath).c_str());
        return S_OK;
    }
    // VARIANT_TRUE is -1, so the flag is compared with VARIANT_FALSE and not with 1.
    VARIANT_BOOL flag = VARIANT_FALSE;
    hr = app->get_Enabled(&flag);
    if (FAILED(hr)) {
        printFailure("get_Enabled", hr);
        return hr;
    }
    *enabled = flag != VARIANT_FALSE;
    std::printf("Authorized application %s is %s in the firewall.\n", ansiOf(imagePath).c_str(),
                *enabled ? "enabled" : "disabled");
    return S_OK;
}

// Success means the program was already enabled or Add accepted it. An entry that exists but is
// disabled takes the same way as a missing one: a new entry object is filled and added.
HRESULT WindowsFirewallAddApp(INetFwProfile* profile, const std::u16string& imagePath, const std::u16string& name) {
    if (!profile) return E_POINTER;
    bool enabled = false;
    HRESULT hr = WindowsFirewallAppIsEnabled(profile, imagePath, &enabled);
    if (FAILED(hr)) {
        printFailure("WindowsFirewallAppIsEnabled", hr);
        return hr;
    }
    if (enabled) return S_OK;
    ComPtr<INetFwAuthorizedApplications> apps;
    hr = profile->get_AuthorizedApplications(apps.Put());
    if (FAILED(hr) || !apps) {
        hr = FAILED(hr) ? hr : E_POINTER;
        printFailure("get_AuthorizedApplications", hr);
        return hr;
    }
    ComPtr<INetFwAuthorizedApplication> app;
    hr = CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                          IID_INetFwAuthorizedApplication, app.PutVoid());
    if (FAILED(hr) || !app) {
        hr = FAILED(hr) ? hr : E_POINTER;
        printFailure("CoCreateInstance", hr);
        return hr;
    }
    Bstr path(imagePath);
    if (!path.Get()) {
        printFailure("SysAllocString", E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    hr = app->put_ProcessImageFileName(path.Get());
    if (FAILED(hr)) {
        printFailure("put_ProcessImageFileName", hr);
        return hr;
    }
    // An empty name counts as memory running out, as an allocation of it would.
    Bstr appName(name);
    if (name.empty() || !appName.Get()) {
        printFailure("SysAllocString", E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    hr = app->put_Name(appName.Get());
    if (FAILED(hr)) {
        printFailure("put_Name", hr);
        return hr;
    }
    // The entry is only a local object until this call, so its path and name must be set before
    // it.
    hr = apps->Add(app.Get());
    if (FAILED(hr)) {
        printFailure("Add", hr);
        return hr;
    }
    std::printf("Authorized application %s is now enabled in the firewall.\n", ansiOf(imagePath).c_str());
    return S_OK;
}

// Caps the path at 260 bytes, then takes the name after the last slash or backslash, without its
// last extension and at most 31 bytes long. "C:\Apps\cam.view.exe" gives the name "cam.view". A
// file called ".exe" leaves an empty name, which WindowsFirewallAddApp refuses.
FirewallProgram FirewallProgramOf(const std::string& ansiPath) {
    const std::string path = ansiPath.substr(0, 260);
    std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    name = name.substr(0, 31);
    const Bstr p = Bstr::FromAnsi(path.c_str()), n = Bstr::FromAnsi(name.c_str());
    return {vq::com::U16FromBstr(p.Get()), vq::com::U16FromBstr(n.Get())};
}

} // namespace app
