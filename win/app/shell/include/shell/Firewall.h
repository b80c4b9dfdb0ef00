// The firewall step of start-up: the firewall manager's current profile, whether the program is an
// enabled authorised application in it, and adding it when it is not. Each failure prints its one
// line on standard output and the caller goes on. The manager is reached through the COM layer by
// its class; where no module serves it (Linux has no firewall manager) its creation fails and
// nothing on the machine changes.
#pragma once

#include <string>

#include "com/Bstr.h"
#include "com/Unknown.h"
#include "com/Variant.h"

// The manager's classes and interfaces, by their published identifiers.
inline constexpr CLSID CLSID_NetFwMgr = {0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
inline constexpr CLSID CLSID_NetFwAuthorizedApplication = {
    0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
inline constexpr IID IID_INetFwMgr = {0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
inline constexpr IID IID_INetFwPolicy = {0xD46D2478, 0x9AC9, 0x4008, {0x9D, 0xC7, 0x55, 0x63, 0xCE, 0x55, 0x36, 0xCC}};
inline constexpr IID IID_INetFwProfile = {0x174A0DDA, 0xE9F9, 0x449D, {0x99, 0x3B, 0x21, 0xAB, 0x66, 0x7C, 0xA4, 0x56}};
inline constexpr IID IID_INetFwAuthorizedApplications = {
    0x644EFD52, 0xCCF9, 0x486C, {0x97, 0xA2, 0x39, 0xF3, 0x52, 0x57, 0x0B, 0x30}};
inline constexpr IID IID_INetFwAuthorizedApplication = {
    0xB5E64FFA, 0xC2C5, 0x444E, {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};

struct INetFwAuthorizedApplication : IUnknown {
    static constexpr const IID& kIid = IID_INetFwAuthorizedApplication;
    virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT put_ProcessImageFileName(BSTR path) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;

protected:
    ~INetFwAuthorizedApplication() = default;
};

struct INetFwAuthorizedApplications : IUnknown {
    static constexpr const IID& kIid = IID_INetFwAuthorizedApplications;
    // The entry of the image path; a failure when there is none.
    virtual HRESULT Item(BSTR imagePath, INetFwAuthorizedApplication** app) = 0;
    virtual HRESULT Add(INetFwAuthorizedApplication* app) = 0;

protected:
    ~INetFwAuthorizedApplications() = default;
};

struct INetFwProfile : IUnknown {
    static constexpr const IID& kIid = IID_INetFwProfile;
    virtual HRESULT get_AuthorizedApplications(INetFwAuthorizedApplications** apps) = 0;

protected:
    ~INetFwProfile() = default;
};

struct INetFwPolicy : IUnknown {
    static constexpr const IID& kIid = IID_INetFwPolicy;
    virtual HRESULT get_CurrentProfile(INetFwProfile** profile) = 0;

protected:
    ~INetFwPolicy() = default;
};

struct INetFwMgr : IUnknown {
    static constexpr const IID& kIid = IID_INetFwMgr;
    virtual HRESULT get_LocalPolicy(INetFwPolicy** policy) = 0;

protected:
    ~INetFwMgr() = default;
};

namespace app {

// The current profile (a reference the caller releases), or the failure after its printed line.
HRESULT GetFirewallProfile(INetFwProfile** profile);
// Whether imagePath is an enabled authorised application of the profile; not found is success
// with enabled false.
HRESULT WindowsFirewallAppIsEnabled(INetFwProfile* profile, const std::u16string& imagePath, bool* enabled);
// Adds imagePath under name unless it is enabled already.
HRESULT WindowsFirewallAddApp(INetFwProfile* profile, const std::u16string& imagePath, const std::u16string& name);

// The program's own path (at most 260 characters) and name (its file name without extension, at
// most 31), from the ANSI code page to UTF-16.
struct FirewallProgram {
    std::u16string path;
    std::u16string name;
};
FirewallProgram FirewallProgramOf(const std::string& ansiPath);

} // namespace app
