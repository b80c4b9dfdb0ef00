// Type library tables, their registration in the registry tree, and the type information objects
// over them.
#include "com/TypeLib.h"

#include <cstdio>

#include "Internal.h"
#include "com/Faults.h"
#include "com/Loader.h"
#include "com/Module.h"
#include "com/Registry.h"

namespace vq::com {

const TypeMember* TypeInterface::Find(DISPID id) const {
    return internal::FindDispid(members, id);
}

const TypeMember* TypeInterface::Find(std::string_view n) const {
    return internal::FindName(members, n);
}

// The first name picks the member and the others name its parameters, each answered with its
// position. For a member Move(x, y), the names "Move", "y" give Move's dispid and 1. An unknown
// parameter makes the result DISP_E_UNKNOWNNAME, but the remaining names are still looked up.
HRESULT TypeInterface::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) const {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // Filled first, so that names not found read DISPID_UNKNOWN whichever way the call ends.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    std::string name;
    const TypeMember* m = NameFromOle(names[0], &name) ? Find(name) : nullptr;
    if (!m) return DISP_E_UNKNOWNNAME;
    ids[0] = m->dispid;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
        bool found = false;
        if (NameFromOle(names[i], &name)) {
            for (size_t p = 0; p < m->params.size() && !found; ++p) {
                if (SameName(m->params[p].name, name)) {
                    ids[i] = static_cast<MEMBERID>(p);
                    found = true;
                }
            }
        }
        if (!found) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// Returns a pointer into the table, valid as long as the table is.
const TypeInterface* TypeLibTable::FindInterface(REFIID iid) const {
    for (const TypeInterface& i : interfaces)
        if (IsEqualIID(i.iid, iid)) return &i;
    return nullptr;
}

namespace {

const std::string kTypeLibs = HKCR_ROOT "\\TypeLib\\";
const std::string kInterfaces = HKCR_ROOT "\\Interface\\";
// Libraries of this layer are 64-bit modules.
constexpr const char* kSysKind = "win64";

// Both numbers are hexadecimal: version 1.10 becomes "1.a". Registration, removal and lookup must
// share this form, or they would miss each other's keys.
std::string VersionText(WORD major, WORD minor) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x.%x", major, minor);
    return buf;
}

// Locale keys are hexadecimal without leading zeros, so locale 1033 is "409".
std::string Hex(DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(v));
    return buf;
}

// Type information over one interface of a table. It holds only a reference to the table, so
// something must keep the table's library loaded: keepAlive_ does this for objects that come from
// a TypeLib, while CreateTypeInfo passes an empty one and relies on its caller.
class TypeInfo : public ComObject<ITypeInfo> {
public:
    TypeInfo(ComModule& module, const TypeInterface& itf, std::shared_ptr<void> keepAlive)
        : ComObject(module), itf_(itf), keepAlive_(std::move(keepAlive)) {}

    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        return itf_.GetIDsOfNames(names, count, ids);
    }
    HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) override {
        if (!names || !count) return E_INVALIDARG;
        *count = 0;
        const TypeMember* m = itf_.Find(id);
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        std::vector<const std::string*> all{&m->name};
        for (const TypeParam& p : m->params)
            all.push_back(&p.name);
        // The member's own name comes first, then its parameters in order, cut off at max. Move(x,
        // y) with max 2 gives "Move" and "x" and a count of 2. The caller frees the strings.
        for (UINT i = 0; i < max && i < all.size(); ++i) {
            names[i] = BstrFromAnsi(all[i]->c_str());
            if (!names[i]) {
                for (UINT k = 0; k < i; ++k)
                    SysFreeString(names[k]);
                return E_OUTOFMEMORY;
            }
            *count = i + 1;
        }
        return S_OK;
    }
    const TypeInterface& Interface() override { return itf_; }

private:
    const TypeInterface& itf_;
    std::shared_ptr<void> keepAlive_;
};

// A type library object over a table inside a loaded module. It is counted on the layer's module,
// and its shared module_ keeps the library, and so the table, in memory.
class TypeLib : public ComObject<ITypeLib> {
public:
    TypeLib(const TypeLibTable& table, std::shared_ptr<LoadedModule> module)
        : ComObject(LayerModule()), table_(table), module_(std::move(module)) {}
    HRESULT GetTypeInfoOfGuid(REFGUID iid, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        const TypeInterface* itf = table_.FindInterface(iid);
        if (!itf) return TYPE_E_ELEMENTNOTFOUND;
        // The type information gets its own share of the module, so it stays usable after the
        // TypeLib object is released.
        return CreateComObject<TypeInfo>(IID_ITypeInfo, reinterpret_cast<void**>(info), LayerModule(), *itf,
                                         std::shared_ptr<void>(module_));
    }
    const TypeLibTable& Table() override { return table_; }

private:
    const TypeLibTable& table_;
    std::shared_ptr<LoadedModule> module_;
};

// An IDispatch that looks names up and invokes members through a DispatchTable on a plain object
// pointer. It does not own object_, table_ or typeInfo_, so all three must outlive it.
class TableDispatch : public ComObject<IDispatch> {
public:
    TableDispatch(ComModule& module, const DispatchTable& table, void* object, const TypeInterface* typeInfo)
        : ComObject(module), module_(module), table_(table), object_(object), typeInfo_(typeInfo) {}

    HRESULT GetTypeInfoCount(UINT* count) override {
        // One type information when the object was created with a TypeInterface, none otherwise;
        // GetTypeInfo accepts only index 0 to match.
        if (!count) return E_INVALIDARG;
        *count = typeInfo_ ? 1 : 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        if (!typeInfo_ || index != 0) return DISP_E_BADINDEX;
        return CreateTypeInfo(module_, *typeInfo_, info);
    }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        // The interface id is a reserved argument here: only GUID_NULL is accepted, in Invoke as
        // well.
        if (!IsEqualIID(iid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        return table_.GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT* argError) override {
        if (!IsEqualIID(iid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        return table_.Invoke(object_, id, flags, params, result, argError);
    }

private:
    ComModule& module_;
    const DispatchTable& table_;
    void* object_;
    const TypeInterface* typeInfo_;
};

} // namespace

// The caller must see to it that itf stays valid for as long as the new object lives.
HRESULT CreateTypeInfo(ComModule& module, const TypeInterface& itf, ITypeInfo** out) {
    return CreateComObject<TypeInfo>(IID_ITypeInfo, reinterpret_cast<void**>(out), module, itf,
                                     std::shared_ptr<void>());
}

HRESULT CreateTableDispatch(ComModule& module, const DispatchTable& table, void* object, const TypeInterface* typeInfo,
                            IDispatch** out) {
    return CreateComObject<TableDispatch>(IID_IDispatch, reinterpret_cast<void**>(out), module, table, object,
                                          typeInfo);
}

// Writes the version key with its flags, module path and help folder, then one key for each
// interface that points back to the library. The first failed write stops the rest, and whatever
// the cause the caller gets TYPE_E_REGISTRYACCESS. Entries written before the failure stay.
HRESULT RegisterTypeLib(const TypeLibTable& lib, const std::string& modulePath, const std::string& helpDir) {
    // A fault set for this call is returned before the registry is touched.
    if (HRESULT f = InjectedFault(ComCall::RegisterTypeLib); FAILED(f)) return f;
    RegistryTree& tree = RegistryTree::Instance();
    std::string libText = GuidText(lib.libid);
    std::string version = kTypeLibs + libText + "\\" + VersionText(lib.major, lib.minor);
    HRESULT hr = S_OK;
    auto set = [&](const std::string& key, const std::string& name, const std::string& value) {
        if (SUCCEEDED(hr)) hr = tree.SetValue(key, name, value);
    };
    set(version, "", lib.helpString.empty() ? lib.name : lib.helpString);
    set(version + "\\FLAGS", "", std::to_string(lib.flags));
    set(version + "\\" + Hex(lib.lcid) + "\\" + kSysKind, "", modulePath);
    set(version + "\\HELPDIR", "", helpDir);
    // The TypeLib subkey records library id and version; UnRegisterTypeLib compares both to find
    // the interfaces it must remove.
    for (const TypeInterface& itf : lib.interfaces) {
        std::string key = kInterfaces + GuidText(itf.iid);
        set(key, "", itf.name);
        set(key + "\\ProxyStubClsid", "", GuidText(CLSID_PSDispatch));
        set(key + "\\ProxyStubClsid32", "", GuidText(CLSID_PSDispatch));
        set(key + "\\TypeLib", "", libText);
        set(key + "\\TypeLib", "Version", VersionText(lib.major, lib.minor));
    }
    return FAILED(hr) ? TYPE_E_REGISTRYACCESS : S_OK;
}

HRESULT RegisterModuleTypeLib(const ComModule& module, UINT resourceId) {
    const TypeLibTable* lib = module.Resources().TypeLib(resourceId);
    if (!lib) return TYPE_E_CANTLOADLIBRARY;
    std::string path = module.Path();
    // The help folder is the module's own folder: "/opt/app/lib.so" gives "/opt/app". A path
    // without a slash gives an empty text.
    size_t slash = path.find_last_of('/');
    return RegisterTypeLib(*lib, path, slash == std::string::npos ? std::string() : path.substr(0, slash));
}

} // namespace vq::com

using namespace vq::com;

// Removes one version of a library for all its locales, since the locale and system kind arguments
// are not used. Interfaces go first, then the version key, then the library key if no other
// version is left in it.
COM_API HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID, SYSKIND) {
    if (HRESULT f = InjectedFault(ComCall::UnRegisterTypeLib); FAILED(f)) return f;
    RegistryTree& tree = RegistryTree::Instance();
    std::string libText = GuidText(libid);
    std::string version = VersionText(major, minor);
    std::string versionKey = kTypeLibs + libText + "\\" + version;
    if (!tree.KeyExists(versionKey)) return TYPE_E_REGISTRYACCESS;
    // SubKeys returns a copy of the names, so deleting inside the loop skips nothing.
    for (const std::string& iid : tree.SubKeys(HKCR_ROOT "\\Interface")) {
        std::string key = kInterfaces + iid + "\\TypeLib", owner, ownerVersion;
        // An interface whose key names another library or another version is left in place.
        if (tree.GetValue(key, "", &owner) && SameName(owner, libText) &&
            tree.GetValue(key, "Version", &ownerVersion) && ownerVersion == version) {
            if (FAILED(tree.DeleteTree(kInterfaces + iid))) return TYPE_E_REGISTRYACCESS;
        }
    }
    if (FAILED(tree.DeleteTree(versionKey)) || FAILED(tree.DeleteKeyIfEmpty(kTypeLibs + libText)))
        return TYPE_E_REGISTRYACCESS;
    return S_OK;
}

COM_API HRESULT QueryPathOfRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, BSTR* path) {
    if (!path) return E_INVALIDARG;
    *path = nullptr;
    RegistryTree& tree = RegistryTree::Instance();
    std::string versionKey = kTypeLibs + GuidText(libid) + "\\" + VersionText(major, minor);
    // The asked locale, then the neutral one, then whichever the library was registered for.
    std::vector<std::string> locales{Hex(lcid), "0"};
    for (const std::string& sub : tree.SubKeys(versionKey))
        if (!SameName(sub, "FLAGS") && !SameName(sub, "HELPDIR")) locales.push_back(sub);
    // The first locale with a path that is not empty wins. If 409 is asked for and only 0 and 407
    // are registered, 0 is taken. A locale listed twice only costs a second lookup.
    for (const std::string& locale : locales) {
        std::string file;
        if (tree.GetValue(versionKey + "\\" + locale + "\\" + kSysKind, "", &file) && !file.empty()) {
            *path = BstrFromU16(internal::OleFromUtf8(file));
            // The caller frees the string. A null here is reported as lack of memory, not as a
            // missing registration.
            return *path ? S_OK : E_OUTOFMEMORY;
        }
    }
    return TYPE_E_LIBNOTREGISTERED;
}

// Loads the module at path and takes the library table with resource id 1. A file that fails to
// load, has no module object or has no such table gives TYPE_E_CANTLOADLIBRARY.
COM_API HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib) {
    if (!path || !lib) return E_INVALIDARG;
    *lib = nullptr;
    std::shared_ptr<LoadedModule> module;
    if (FAILED(LoadedModule::Load(internal::Utf8FromOle(path), &module))) return TYPE_E_CANTLOADLIBRARY;
    const TypeLibTable* table = module->Module() ? module->Module()->Resources().TypeLib(1) : nullptr;
    if (!table) return TYPE_E_CANTLOADLIBRARY;
    // The new object takes a share of the module, so the library stays loaded when the local
    // pointer goes away.
    return CreateComObject<TypeLib>(IID_ITypeLib, reinterpret_cast<void**>(lib), *table, module);
}

// Finds the registered file, then loads it as LoadTypeLib does. The path string belongs to this
// function and is freed whether or not the load succeeded.
COM_API HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
    if (!lib) return E_INVALIDARG;
    *lib = nullptr;
    BSTR path = nullptr;
    HRESULT hr = QueryPathOfRegTypeLib(libid, major, minor, lcid, &path);
    if (FAILED(hr)) return hr;
    hr = LoadTypeLib(path, lib);
    SysFreeString(path);
    return hr;
}
