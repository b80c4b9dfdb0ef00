// Automation: IDispatch, and the dispatch table that turns an Invoke into a call of a plain
// C++ handler. A table entry holds the member's name, dispid, parameter kinds, result kind and
// handler; Invoke checks the argument count and kinds against the entry before the handler runs.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "com/Variant.h"

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8
#define DISPID_UNKNOWN (-1)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009u)

struct ITypeInfo;

struct VQ_COM_API IDispatch : IUnknown {
    static constexpr const IID& kIid = IID_IDispatch;
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argError) = 0;

protected:
    ~IDispatch() = default;
};

namespace vq::com {

// Parameter kinds at the boundary: long (VT_I4), unsigned long (VT_UI4), text (VT_BSTR) and byte
// pointer (a raw address passed through).
inline constexpr VARTYPE kLong = VT_I4;
inline constexpr VARTYPE kULong = VT_UI4;
inline constexpr VARTYPE kText = VT_BSTR;
inline constexpr VARTYPE kBytes = VT_BYREF | VT_UI1;

// The arguments of one call, converted to their declared kinds, first argument first. Texts are
// ANSI copies that live for the call; a null BSTR arrives as "".
class VQ_COM_API DispArgs {
public:
    struct Arg {
        VARTYPE kind = VT_EMPTY;
        int32_t l = 0;
        uint32_t ul = 0;
        std::string text;
        BYTE* bytes = nullptr;
    };
    size_t Count() const { return args_.size(); }
    int32_t Long(size_t i) const { return i < args_.size() ? args_[i].l : 0; }
    uint32_t ULong(size_t i) const { return i < args_.size() ? args_[i].ul : 0; }
    const char* Text(size_t i) const { return i < args_.size() ? args_[i].text.c_str() : ""; }
    BYTE* Bytes(size_t i) const { return i < args_.size() ? args_[i].bytes : nullptr; }
    std::vector<Arg>& Items() { return args_; }

private:
    std::vector<Arg> args_;
};

// A method's result; the entry's result kind says which field counts. Text results are ANSI and
// leave the dispatcher as new BSTRs.
struct DispValue {
    int32_t l = 0;
    uint32_t ul = 0;
    std::string text;
};

// object is what the caller of Invoke passed (the control); stubs ignore it.
using DispHandler = void (*)(void* object, const DispArgs& args, DispValue& result);
// An entry whose method is not bound yet: Invoke answers E_NOTIMPL after its checks.
inline constexpr DispHandler kNotBound = nullptr;

struct DispEntry {
    std::string name;
    DISPID dispid = 0;
    std::vector<VARTYPE> params;
    VARTYPE result = kLong;
    DispHandler handler = kNotBound;
};

class VQ_COM_API DispatchTable {
public:
    explicit DispatchTable(std::vector<DispEntry> entries);

    const std::vector<DispEntry>& Entries() const { return entries_; }
    const DispEntry* Find(DISPID id) const;
    const DispEntry* Find(std::string_view name) const; // without regard to case

    // The first name is the member; the map keeps no parameter names, so further names stay
    // DISPID_UNKNOWN. DISP_E_UNKNOWNNAME when any name is unknown.
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const;
    // DISP_E_MEMBERNOTFOUND for a dispid without entry or a call that is not a method call,
    // DISP_E_NONAMEDARGS, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH (argError: the index in
    // rgvarg), all before the handler; E_NOTIMPL for an entry not bound yet.
    HRESULT Invoke(void* object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, UINT* argError) const;

private:
    std::vector<DispEntry> entries_;
};

// Names of members compare without regard to ASCII case.
VQ_COM_API bool SameName(std::string_view a, std::string_view b);
// The ASCII form of an automation name; false when it holds other characters.
VQ_COM_API bool NameFromOle(LPCOLESTR name, std::string* out);

// Binds a plain function or a member function as a handler. Parameters: int32_t (long),
// uint32_t (unsigned long), const char* (text), BYTE* (byte pointer); result: int32_t, uint32_t
// or std::string.
namespace detail {
template <class T> T ArgAs(const DispArgs& args, size_t i) {
    if constexpr (std::is_same_v<T, int32_t>)
        return args.Long(i);
    else if constexpr (std::is_same_v<T, uint32_t>)
        return args.ULong(i);
    else if constexpr (std::is_same_v<T, const char*>)
        return args.Text(i);
    else {
        static_assert(std::is_same_v<T, BYTE*>, "parameters are int32_t, uint32_t, const char* or BYTE*");
        return args.Bytes(i);
    }
}
template <class R> void Store(DispValue& out, R value) {
    if constexpr (std::is_same_v<R, int32_t>)
        out.l = value;
    else if constexpr (std::is_same_v<R, uint32_t>)
        out.ul = value;
    else {
        static_assert(std::is_same_v<R, std::string>, "results are int32_t, uint32_t or std::string");
        out.text = std::move(value);
    }
}
template <auto F, class Sig> struct Binder;
template <auto F, class R, class... A> struct Binder<F, R (*)(A...)> {
    static void Call(void*, const DispArgs& args, DispValue& out) { Run(args, out, std::index_sequence_for<A...>{}); }
    template <size_t... N> static void Run(const DispArgs& args, DispValue& out, std::index_sequence<N...>) {
        Store<R>(out, F(ArgAs<A>(args, N)...));
    }
};
template <auto F, class T, class R, class... A> struct Binder<F, R (T::*)(A...)> {
    static void Call(void* object, const DispArgs& args, DispValue& out) {
        Run(*static_cast<T*>(object), args, out, std::index_sequence_for<A...>{});
    }
    template <size_t... N> static void Run(T& self, const DispArgs& args, DispValue& out, std::index_sequence<N...>) {
        Store<R>(out, (self.*F)(ArgAs<A>(args, N)...));
    }
};
} // namespace detail

template <auto F> constexpr DispHandler Bind() {
    return &detail::Binder<F, decltype(F)>::Call;
}

} // namespace vq::com
