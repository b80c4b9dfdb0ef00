// Component categories: the category manager (StdComponentCategoriesMgr, created in-process
// through CoCreateInstance) and its ICatRegister calls, which keep categories and the classes
// that implement or require them in the registry tree:
//   HKEY_CLASSES_ROOT\Component Categories\{catid}   value "409" (the locale in hex): description
//   HKEY_CLASSES_ROOT\CLSID\{clsid}\Implemented Categories\{catid}
//   HKEY_CLASSES_ROOT\CLSID\{clsid}\Required Categories\{catid}
#pragma once

#include "com/Unknown.h"

typedef struct tagCATEGORYINFO {
    CATID catid;
    LCID lcid;
    OLECHAR szDescription[128];
} CATEGORYINFO;

struct VQ_COM_API ICatRegister : IUnknown {
    static constexpr const IID& kIid = IID_ICatRegister;
    virtual HRESULT RegisterCategories(ULONG count, CATEGORYINFO* infos) = 0;
    virtual HRESULT UnRegisterCategories(ULONG count, CATID* catids) = 0;
    virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;
    virtual HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;
    virtual HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;
    virtual HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;

protected:
    ~ICatRegister() = default;
};

namespace vq::com {

// The steps a control module takes with the manager, each creating it for the one call: a
// category with its description for locale 0x409 (cut to 127 characters), and a class marked as
// implementing a category or no longer implementing it. Each returns the manager's HRESULT.
VQ_COM_API HRESULT CreateComponentCategory(REFCATID catid, const char* description);
VQ_COM_API HRESULT RegisterCLSIDInCategory(REFCLSID clsid, REFCATID catid);
VQ_COM_API HRESULT UnRegisterCLSIDInCategory(REFCLSID clsid, REFCATID catid);
// The description field as CreateComponentCategory fills it.
VQ_COM_API void FillCategoryInfo(CATEGORYINFO* info, REFCATID catid, LCID lcid, const char* description);

} // namespace vq::com
