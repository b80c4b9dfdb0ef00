/*
 * Writes and removes the registry entries that describe a class, and finds a class id from its
 * ProgID. The links run both ways: the class key names the ProgID, and the ProgID's key holds the
 * class id in its CLSID subkey, which ClassIdFromProgId reads. Registration and removal build the
 * class key with the same helper, so they address the same place.
 */
#include "com/SelfReg.h"

#include "Internal.h"
#include "com/Module.h"
#include "com/Registry.h"

namespace vq::com {

namespace {
std::string ClassKey(REFCLSID clsid) {
    return HKCR_ROOT "\\CLSID\\" + GuidText(clsid);
}
} // namespace

bool RegisterClassEntries(const ComModule& module, const ClassRegistration& reg) {
    RegistryTree& tree = RegistryTree::Instance();
    std::string path = module.Path();
    std::string key = ClassKey(reg.clsid);
    std::string clsidText = GuidText(reg.clsid);
    HRESULT hr = S_OK;
    // After the first failure hr stays failed and later calls do nothing, so the steps below need
    // no checks. Entries already written are not taken back.
    auto set = [&](const std::string& k, const std::string& name, const std::string& value) {
        if (SUCCEEDED(hr)) hr = tree.SetValue(k, name, value);
    };
    set(key, "", reg.userTypeName);
    set(key + "\\InprocServer32", "", path);
    set(key + "\\InprocServer32", "ThreadingModel", reg.threadingModel);
    if (!reg.progId.empty()) {
        set(key + "\\ProgID", "", reg.progId);
        set(HKCR_ROOT "\\" + reg.progId, "", reg.userTypeName);
        set(HKCR_ROOT "\\" + reg.progId + "\\CLSID", "", clsidText);
    }
    // Entries for controls only. MiscStatus holds "0" by default and the class's own bits under
    // subkey 1. Version is decimal, so major 1 and minor 10 give "1.10".
    if (reg.control) {
        if (SUCCEEDED(hr)) hr = tree.CreateKey(key + "\\Control");
        set(key + "\\MiscStatus", "", "0");
        set(key + "\\MiscStatus\\1", "", std::to_string(reg.miscStatus));
        set(key + "\\ToolboxBitmap32", "", path + ", " + std::to_string(reg.toolboxBitmapId));
        set(key + "\\TypeLib", "", GuidText(reg.libid));
        set(key + "\\Version", "", std::to_string(reg.libMajor) + "." + std::to_string(reg.libMinor));
    }
    return SUCCEEDED(hr);
}

bool UnregisterClassEntries(REFCLSID clsid, const std::string& progId) {
    RegistryTree& tree = RegistryTree::Instance();
    bool ok = SUCCEEDED(tree.DeleteTree(ClassKey(clsid)));
    // DeleteTree stands before "&& ok" so that the ProgID key is removed even when deleting the
    // class key failed.
    if (!progId.empty()) ok = SUCCEEDED(tree.DeleteTree(HKCR_ROOT "\\" + progId)) && ok;
    return ok;
}

HRESULT ClassIdFromProgId(const std::string& progId, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    std::string text;
    // A backslash would make the ProgID address a deeper key, so such names count as unknown.
    if (progId.empty() || progId.find('\\') != std::string::npos ||
        !RegistryTree::Instance().GetValue(HKCR_ROOT "\\" + progId + "\\CLSID", "", &text))
        return CO_E_CLASSSTRING;
    return ParseGuid(text, clsid) ? S_OK : CO_E_CLASSSTRING;
}

} // namespace vq::com

COM_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    return vq::com::ClassIdFromProgId(vq::com::internal::Utf8FromOle(progId), clsid);
}
