// Type libraries as data: what a module's TYPELIB resource describes (the library, its
// dispatch interfaces with members and parameter names, its classes), with a look-up of its
// own, separate from any dispatch table. Registering writes the library and its interfaces into
// the registry tree; LoadRegTypeLib finds a registered library again through its module.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/Dispatch.h"

#define LIBFLAG_FRESTRICTED 0x1
#define LIBFLAG_FCONTROL 0x2
#define LIBFLAG_FHIDDEN 0x4
#define TYPEFLAG_FCANCREATE 0x2
#define TYPEFLAG_FHIDDEN 0x10
#define TYPEFLAG_FCONTROL 0x20
#define TYPEFLAG_FDISPATCHABLE 0x1000

typedef enum tagSYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 } SYSKIND;

namespace vq::com {

struct TypeParam {
    VARTYPE kind = kLong;
    std::string name;
    std::string typeName; // the declared type where it says more than the kind (OLE_XPOS_PIXELS)
};

struct TypeMember {
    DISPID dispid = 0;
    std::string name;
    std::vector<TypeParam> params;
    VARTYPE result = VT_EMPTY; // VT_EMPTY: no result (events)
};

struct VQ_COM_API TypeInterface {
    IID iid{};
    std::string name;
    std::string helpString;
    uint32_t flags = 0; // TYPEFLAG_*
    std::vector<TypeMember> members;

    const TypeMember* Find(DISPID id) const;
    const TypeMember* Find(std::string_view name) const; // without regard to case
    // The first name is the member, further names its parameters (their positions).
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) const;
};

struct TypeCoClass {
    CLSID clsid{};
    std::string name;
    std::string helpString;
    uint32_t flags = 0; // TYPEFLAG_*
    IID defaultInterface{};
    IID defaultSource{};
};

struct VQ_COM_API TypeLibTable {
    GUID libid{};
    std::string name;
    WORD major = 1, minor = 0;
    LCID lcid = 0;
    uint32_t flags = 0; // LIBFLAG_*
    std::string helpString;
    std::string helpFile;
    std::vector<TypeInterface> interfaces;
    std::vector<TypeCoClass> coclasses;

    const TypeInterface* FindInterface(REFIID iid) const;
};

class ComModule;
class LoadedModule;

// Writes the library (name, version, flags, file, help folder) and its interfaces into the
// registry tree under HKEY_CLASSES_ROOT. The same library registered again leaves the same tree.
VQ_COM_API HRESULT RegisterTypeLib(const TypeLibTable& lib, const std::string& modulePath, const std::string& helpDir);
// Registers a module's TYPELIB resource with the module's own file and folder.
VQ_COM_API HRESULT RegisterModuleTypeLib(const ComModule& module, UINT resourceId = 1);

} // namespace vq::com

// The parts of the type information interfaces the Windows code of this tree calls.
struct VQ_COM_API ITypeInfo : IUnknown {
    static constexpr const IID& kIid = IID_ITypeInfo;
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
    // The member's name, then its parameters' names.
    virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) = 0;
    virtual const vq::com::TypeInterface& Interface() = 0;

protected:
    ~ITypeInfo() = default;
};

struct VQ_COM_API ITypeLib : IUnknown {
    static constexpr const IID& kIid = IID_ITypeLib;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID iid, ITypeInfo** info) = 0;
    virtual const vq::com::TypeLibTable& Table() = 0;

protected:
    ~ITypeLib() = default;
};

// Removes the library's version and the interfaces registered with it; TYPE_E_REGISTRYACCESS
// when it is not registered.
COM_API HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);
// The module file registered for the library; TYPE_E_LIBNOTREGISTERED when there is none.
COM_API HRESULT QueryPathOfRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, BSTR* path);
// Loads the module at path (its start runs) and takes its TYPELIB resource 1; the library keeps
// the module loaded.
COM_API HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib);
COM_API HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);

#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001u)

namespace vq::com {
// Type information over one interface of a table that outlives it; the object counts in module.
VQ_COM_API HRESULT CreateTypeInfo(ComModule& module, const TypeInterface& itf, ITypeInfo** out);
// IDispatch over a dispatch table, calling its handlers with object; typeInfo (may be null) is
// what GetTypeInfo describes. The tables outlive the object, which counts in module.
VQ_COM_API HRESULT CreateTableDispatch(ComModule& module, const DispatchTable& table, void* object,
                                       const TypeInterface* typeInfo, IDispatch** out);
} // namespace vq::com
