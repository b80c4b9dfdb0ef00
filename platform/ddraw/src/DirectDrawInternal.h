// The objects of the DirectDraw stand-in; not installed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "ddraw/DirectDrawSwitches.h"
#include "gdi/PixelStore.h"

namespace vq::gdi {

// Reference counting and QueryInterface for one interface.
template <class I> class DdObject : public I {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, I::kIid)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<I*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    DdObject() = default;
    virtual ~DdObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};

// The knobs of DirectDrawSwitches.h as the objects read them.
struct DirectDrawState {
    std::mutex m;
    DirectDrawFaults faults;
    int surfaceCalls = 0; // CreateSurface calls since the knobs were set
    std::atomic<int> directDraws{0}, surfaces{0}, clippers{0};
    std::atomic<int> directDrawsMade{0}, surfacesMade{0}, clippersMade{0}; // since the process began
};
DirectDrawState& ddState();
DirectDrawFaults CurrentFaults();
// Counts a CreateSurface; true when this one is to fail.
bool NextSurfaceFails();

class Clipper final : public DdObject<IDirectDrawClipper> {
public:
    Clipper();
    ~Clipper() override;
    HRESULT SetHWnd(DWORD flags, HWND hwnd) override;
    HRESULT GetHWnd(HWND* hwnd) override;
    HWND Window();

private:
    std::mutex m_;
    HWND hwnd_ = nullptr;
};

class DirectDraw;

// Makes a surface of a description already checked by DirectDraw::CreateSurface.
HRESULT MakeSurface(DirectDraw* owner, const DDSURFACEDESC2& desc, IDirectDrawSurface7** out);

class DirectDraw final : public DdObject<IDirectDraw7> {
public:
    DirectDraw();
    ~DirectDraw() override;
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override;
    HRESULT CreateSurface(LPDDSURFACEDESC2 desc, IDirectDrawSurface7** surface, IUnknown* outer) override;
    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) override;

    // The one primary surface of this object, while it lives.
    bool ClaimPrimary();
    void PrimaryGone();

private:
    std::mutex m_;
    bool cooperative_ = false;
    bool hasPrimary_ = false;
};

} // namespace vq::gdi
