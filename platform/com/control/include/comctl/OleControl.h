// The control framework over the window layer: COleControl, a COM object with a window of its own
// that a host embeds (IOleObject verbs, IOleWindow), drives through its dispatch map (IDispatch)
// and hears through its event map (IConnectionPointContainer). Its window paints through OnDraw;
// mouse and key messages fire the stock events of the event map. Every interface call runs in the
// control's module state.
//
// Objects of a control live on the thread that made their window (the host's user-interface
// thread): interface calls, messages and events all happen there.
#pragma once

#include <initializer_list>
#include <vector>

#include "com/ConnectionPoint.h"
#include "com/EventTable.h"
#include "com/Module.h"
#include "com/Ole.h"
#include "com/TypeLib.h"
#include "comwnd/Wnd.h"
#include "gdi/wingdi.h"

// Switches to a module's state until the end of the scope.
#define AFX_MANAGE_STATE(module) vq::com::ModuleState afxManagedState_(module)

// Stock event arguments: buttons and shift keys.
inline constexpr SHORT LEFT_BUTTON = 1;
inline constexpr SHORT RIGHT_BUTTON = 2;
inline constexpr SHORT MIDDLE_BUTTON = 4;
inline constexpr SHORT SHIFT_MASK = 1;
inline constexpr SHORT CTRL_MASK = 2;
inline constexpr SHORT ALT_MASK = 4;

// Stock event dispids.
inline constexpr DISPID DISPID_CLICK = -600;
inline constexpr DISPID DISPID_DBLCLICK = -601;
inline constexpr DISPID DISPID_KEYDOWN = -602;
inline constexpr DISPID DISPID_KEYPRESS = -603;
inline constexpr DISPID DISPID_KEYUP = -604;
inline constexpr DISPID DISPID_MOUSEDOWN = -605;
inline constexpr DISPID DISPID_MOUSEMOVE = -606;
inline constexpr DISPID DISPID_MOUSEUP = -607;

class COleControl : public CWnd,
                    public vq::com::ComObject<IDispatch, IConnectionPointContainer, IOleObject, IOleWindow> {
public:
    // Control flags (GetControlFlags).
    static constexpr DWORD clipPaintDC = 0x01;
    static constexpr DWORD canOptimizeDraw = 0x08;
    static constexpr DWORD noFlickerActivate = 0x20;

    // The control counts as a live object of module; events go out on eventsIid.
    COleControl(vq::com::ComModule& module, REFIID dispatchIid, REFIID eventsIid);
    ~COleControl() override;

    // IDispatch, over the dispatch map; type information from the registered type library.
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;
    // IConnectionPointContainer: the events interface's point.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
    // IOleObject and IOleWindow.
    HRESULT DoVerb(LONG verb, LPMSG msg, IUnknown* site, LONG index, HWND parent, LPCRECT rect) override;
    HRESULT Close(DWORD saveOption) override;
    HRESULT GetUserClassID(CLSID* clsid) override;
    HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override;
    HRESULT GetWindow(HWND* hwnd) override;

    // Fires an event of the event map to every advised sink, on the calling thread; the event map's
    // refusal when the arguments do not fit.
    HRESULT FireEvent(DISPID id, std::initializer_list<vq::com::EventArg> args);
    void FireClick();
    void FireDblClick();
    void FireMouseDown(SHORT button, SHORT shift, LONG x, LONG y);
    void FireMouseUp(SHORT button, SHORT shift, LONG x, LONG y);
    void FireMouseMove(SHORT button, SHORT shift, LONG x, LONG y);
    void FireKeyDown(SHORT* keyCode, SHORT shift);
    void FireKeyUp(SHORT* keyCode, SHORT shift);
    void FireKeyPress(SHORT* keyAscii);

    // Repaints the whole control.
    void InvalidateControl();
    vq::com::ComModule& ControlModule() const { return module_; }

protected:
    // What the control declares about itself.
    virtual const vq::com::DispatchTable& GetDispatchMap() const = 0;
    virtual const vq::com::EventTable& GetEventMap() const = 0;
    // The object the dispatch map's handlers are called with (the most derived control).
    virtual void* DispatchObject() = 0;
    virtual const CLSID& GetClassID() const = 0;
    virtual const GUID& GetTypeLibID() const = 0;
    virtual UINT GetUserTypeNameID() const = 0;
    virtual DWORD GetMiscStatus() const = 0;
    virtual std::vector<CLSID> GetPropPageIDs() const = 0;
    virtual DWORD GetControlFlags() const { return clipPaintDC; }
    // TRUE: the window superclasses a system class, whose own painting runs first (OnDraw).
    virtual BOOL IsSubclassedControl() const { return FALSE; }
    virtual void OnResetState() {}
    // Draws the control into dc over bounds; the superclass's paint for a subclassed control.
    virtual void OnDraw(HDC dc, const RECT& bounds, const RECT& invalid);
    // The superclass paints into dc (a subclassed control's own look).
    void DoSuperclassPaint(HDC dc, const RECT& bounds);
    // The "Properties" verb: the control's property pages in a frame owned by owner.
    virtual HRESULT OnProperties(HWND owner);
    // The window as a child of parent over rect.
    virtual BOOL CreateControlWindow(HWND parent, const RECT& rect);

    void OnPaint();
    LRESULT OnMouseButton(WPARAM wParam, LPARAM lParam);
    void OnMouseMove(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    LRESULT OnChar(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    static SHORT ShiftState();
    vq::com::ComModule& module_;
    IID dispatchIid_;
    IID eventsIid_;
    vq::com::ConnectionPoints points_;
    SHORT buttonsDown_ = 0;   // pressed in the control, not yet released
    SHORT doubleClicked_ = 0; // pressed by a double click: its release is no click
};

// A property page over a dialog resource of its module: its window holds the dialog's items.
// The page exchanges nothing with the objects unless a derived page does (DoDataExchange).
class COlePropertyPage : public vq::com::ComObject<IPropertyPage> {
public:
    COlePropertyPage(vq::com::ComModule& module, UINT dialogId, UINT captionId);
    ~COlePropertyPage() override;

    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT Apply() override;
    HWND PageWindow() override;

    const std::string& Caption() const { return caption_; }
    const vq::com::DialogResource* Dialog() const { return dialog_; }
    size_t ObjectCount() const { return objects_.size(); }

protected:
    // Moves values between the page and its objects (toObjects: on Apply).
    virtual void DoDataExchange(bool toObjects);

private:
    vq::com::ComModule& module_;
    std::string caption_;
    const vq::com::DialogResource* dialog_;
    std::vector<vq::com::ComPtr<IUnknown>> objects_;
    std::unique_ptr<CWnd> window_;
    std::vector<std::unique_ptr<CWnd>> items_;
};
