// Objects with reference counts and interfaces found by GUID. An interface is an abstract class
// naming its identifier as kIid; an object lists the interfaces it answers for.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "com/ComTypes.h"

struct VQ_COM_API IUnknown {
    static constexpr const IID& kIid = IID_IUnknown;
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

struct VQ_COM_API IClassFactory : IUnknown {
    static constexpr const IID& kIid = IID_IClassFactory;
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

namespace vq::com {

class ComModule;

// Counts the objects that keep a module loaded (DllCanUnloadNow). Objects of the COM layer
// itself count in the layer's own module.
VQ_COM_API ComModule& LayerModule();
VQ_COM_API void ModuleObjectAdded(ComModule& module);
VQ_COM_API void ModuleObjectRemoved(ComModule& module);

// A heap object with a reference count, answering for the interfaces I... (the first one also
// for IUnknown). It counts as a live object of its module from construction to destruction.
template <class... I> class ComObject : public I... {
public:
    explicit ComObject(ComModule& module);
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            (void)((IsEqualIID(iid, I::kIid) ? (*out = static_cast<I*>(this), true) : false) || ...);
            if (!*out) *out = FindExtraInterface(iid);
        }
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0 && !heldInPlace_) delete this;
        return left;
    }
    // An object built in place (a member of another object, or on the stack) is not the heap's:
    // its last Release leaves it to its holder, which destroys it with itself.
    void SetHeldInPlace() { heldInPlace_ = true; }
    IUnknown* Unknown() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

protected:
    virtual ~ComObject();
    // For interfaces an object answers for beyond its bases (an events interface a sink is
    // advised on, say); null when none.
    virtual void* FindExtraInterface(REFIID) { return nullptr; }

private:
    template <class F, class...> struct FirstOf { using type = F; };
    using First = typename FirstOf<I...>::type;
    std::atomic<ULONG> refs_{0};
    bool heldInPlace_ = false;
    ComModule& module_;
};

template <class... I> ComObject<I...>::ComObject(ComModule& module) : module_(module) {
    ModuleObjectAdded(module_);
}
template <class... I> ComObject<I...>::~ComObject() {
    ModuleObjectRemoved(module_);
}

// Holds one reference.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { Reset(); }
    void Reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    // Takes over a reference already counted (an out parameter's).
    static ComPtr Adopt(T* p) {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* Detach() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// Creates a T (a ComObject) and asks it for iid; the object goes again when that fails.
template <class T, class... A> HRESULT CreateComObject(REFIID iid, void** out, A&&... args) {
    if (!out) return E_POINTER;
    *out = nullptr;
    T* obj = new (std::nothrow) T(std::forward<A>(args)...);
    if (!obj) return E_OUTOFMEMORY;
    obj->AddRef();
    HRESULT hr = obj->QueryInterface(iid, out);
    obj->Release();
    return hr;
}

} // namespace vq::com
