// The component categories manager over the registry tree.
#include "com/CatRegister.h"

#include <cstdio>

#include "Internal.h"
#include "com/Bstr.h"
#include "com/ComApi.h"
#include "com/Faults.h"
#include "com/Registry.h"

namespace vq::com {

namespace {

// Ends in a backslash so that a category's GUID text can be appended directly.
const std::string kCategories = HKCR_ROOT "\\Component Categories\\";

// Gives the key that holds one of the class's two category lists; the categories are subkeys of
// it.
std::string ClassKey(REFCLSID clsid, const char* list) {
    return HKCR_ROOT "\\CLSID\\" + GuidText(clsid) + "\\" + list;
}

// Lower-case hex without prefix or padding, so 0x409 becomes "409". It serves as the value name
// under the category's key.
std::string LocaleName(LCID lcid) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(lcid));
    return buf;
}

// The interface methods ask InjectedFault first, so a result set there comes back before the
// arguments are checked or the registry is touched. The loops stop at the first failure and do not
// undo the entries already handled.
class CategoryManager : public ComObject<ICatRegister> {
public:
    CategoryManager() : ComObject(LayerModule()) {}

    // Stores the description as a value named after the locale under the category's key, so one
    // category can carry a description for several locales.
    HRESULT RegisterCategories(ULONG count, CATEGORYINFO* infos) override {
        if (HRESULT f = InjectedFault(ComCall::RegisterCategories); FAILED(f)) return f;
        if (count && !infos) return E_INVALIDARG;
        RegistryTree& tree = RegistryTree::Instance();
        for (ULONG i = 0; i < count; ++i) {
            // The field holds at most 127 units and a terminator, whatever the caller left after it.
            OLECHAR text[128];
            size_t n = 0;
            while (n < 127 && infos[i].szDescription[n]) {
                text[n] = infos[i].szDescription[n];
                ++n;
            }
            // The copy stops at 127 units, so n is at most 127 and this stays inside text even
            // when the caller's field has no terminator.
            text[n] = 0;
            HRESULT hr = tree.SetValue(kCategories + GuidText(infos[i].catid), LocaleName(infos[i].lcid),
                                       internal::Utf8FromOle(text));
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    // Works on the category's whole key, not on one locale's value, so the descriptions for all
    // locales go together.
    HRESULT UnRegisterCategories(ULONG count, CATID* catids) override {
        if (HRESULT f = InjectedFault(ComCall::UnRegisterCategories); FAILED(f)) return f;
        if (count && !catids) return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i) {
            HRESULT hr = RegistryTree::Instance().DeleteTree(kCategories + GuidText(catids[i]));
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
        if (HRESULT f = InjectedFault(ComCall::RegisterClassImplCategories); FAILED(f)) return f;
        return AddTo(ClassKey(clsid, "Implemented Categories"), count, catids);
    }
    HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
        if (HRESULT f = InjectedFault(ComCall::UnRegisterClassImplCategories); FAILED(f)) return f;
        return RemoveFrom(ClassKey(clsid, "Implemented Categories"), count, catids);
    }
    HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
        if (HRESULT f = InjectedFault(ComCall::RegisterClassReqCategories); FAILED(f)) return f;
        return AddTo(ClassKey(clsid, "Required Categories"), count, catids);
    }
    HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
        if (HRESULT f = InjectedFault(ComCall::UnRegisterClassReqCategories); FAILED(f)) return f;
        return RemoveFrom(ClassKey(clsid, "Required Categories"), count, catids);
    }

private:
    // Membership is the mere presence of a subkey named by the category's GUID; no value is
    // written. With a count of 0 nothing is created, not even the list key.
    static HRESULT AddTo(const std::string& list, ULONG count, CATID* catids) {
        if (count && !catids) return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i) {
            HRESULT hr = RegistryTree::Instance().CreateKey(list + "\\" + GuidText(catids[i]));
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    // A class that no longer names any category loses the list key as well.
    static HRESULT RemoveFrom(const std::string& list, ULONG count, CATID* catids) {
        if (count && !catids) return E_INVALIDARG;
        RegistryTree& tree = RegistryTree::Instance();
        for (ULONG i = 0; i < count; ++i) {
            HRESULT hr = tree.DeleteTree(list + "\\" + GuidText(catids[i]));
            // Returning here skips the check for an empty list, so the list key stays after a
            // failed removal.
            if (FAILED(hr)) return hr;
        }
        // Also reached with a count of 0, in which case an already empty list key is still
        // removed.
        return tree.DeleteKeyIfEmpty(list);
    }
};

// Factory for the category manager, handed out by CoGetClassObject without a registry entry. One
// instance serves the whole process and is not reference counted, which is why QueryInterface
// gives out the pointer without calling AddRef.
class CategoryManagerClass : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // Fixed answers that never reach 0, so no caller can take the shared factory for destroyed;
    // Release deletes nothing.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return CreateComObject<CategoryManager>(iid, out);
    }
    // Locks are counted on LayerModule, the same module that CategoryManager objects are created
    // against.
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            LayerModule().Lock();
        else
            LayerModule().Unlock();
        return S_OK;
    }
};

// Creates a manager for one call and lets the ComPtr release it afterwards. The calling thread
// must have initialised COM, or CoCreateInstance fails with CO_E_NOTINITIALIZED and call is not
// run.
template <class F> HRESULT WithManager(F&& call) {
    ComPtr<ICatRegister> manager;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                                  manager.PutVoid());
    if (FAILED(hr)) return hr;
    return call(*manager.Get());
}

} // namespace

namespace internal {
IClassFactory& CategoryManagerFactory() {
    // Allocated once and not deleted, so the reference stays valid even while static objects are
    // being destroyed at exit.
    static CategoryManagerClass* factory = new CategoryManagerClass;
    return *factory;
}
} // namespace internal

void FillCategoryInfo(CATEGORYINFO* info, REFCATID catid, LCID lcid, const char* description) {
    info->catid = catid;
    info->lcid = lcid;
    // The temporary Bstr lives until the end of this statement, and U16FromBstr copies the units
    // out before it goes.
    std::u16string text = U16FromBstr(Bstr::FromAnsi(description).Get());
    // szDescription takes 127 units and a terminator: a 200-unit description is cut to 127, with
    // the zero at index 127.
    size_t n = text.size() < 127 ? text.size() : 127;
    for (size_t i = 0; i < n; ++i)
        info->szDescription[i] = text[i];
    info->szDescription[n] = 0;
}

HRESULT CreateComponentCategory(REFCATID catid, const char* description) {
    CATEGORYINFO info;
    // The locale 0x409 makes RegisterCategories store the description under the value name "409".
    FillCategoryInfo(&info, catid, 0x409, description);
    return WithManager([&](ICatRegister& m) { return m.RegisterCategories(1, &info); });
}

HRESULT RegisterCLSIDInCategory(REFCLSID clsid, REFCATID catid) {
    // The interface takes a pointer to non-const CATID, so the const reference is copied to a
    // local that outlives the call.
    CATID id = catid;
    return WithManager([&](ICatRegister& m) { return m.RegisterClassImplCategories(clsid, 1, &id); });
}

HRESULT UnRegisterCLSIDInCategory(REFCLSID clsid, REFCATID catid) {
    CATID id = catid;
    return WithManager([&](ICatRegister& m) { return m.UnRegisterClassImplCategories(clsid, 1, &id); });
}

} // namespace vq::com
