// CDialog: a window made from a dialog template of the program (CWinApp::SetResources) or of the
// current module, with the template's controls as children. Items whose class is a class id in
// braces are places for hosted controls: no window is made for them; a control host asks the
// dialog for the parent and rectangle of such an id (GetControlPlace) and hands the control's
// events to its event sink map (CreateEventSink).
//
// Modeless: Create with a parent; the window lives until it is destroyed (OnOK and OnCancel only
// hide it, as EndDialog does for a modeless dialog). Modal: DoModal is state plus a completion,
// holding no loop of its own: the dialog shows, owned by the parent's top-level window (else the
// active window), which is disabled; after EndDialog(code) the window goes, the owner is enabled
// and active again, and then the completion runs with the code, from the thread's queue. A window
// destroyed another way (its owner went first) completes with -1, as the quit message does.
//
// Keys taken from the queue reach PreTranslateMessage before the focus window: the default sends
// Enter to the default command (IDOK), Escape to IDCANCEL, and Tab (Shift+Tab) moves the focus to
// the next (previous) visible, enabled tab-stop control of the template.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "afx/AfxDefs.h"
#include "com/Resources.h"
#include "com/Variant.h"

class CDialog;
struct IDispatch;

// ---- Event sink maps ------------------------------------------------------------------------------
// One handler: a control id, an event dispid and a call that unpacks the event's arguments into
// a member function's parameters (LONG, SHORT, ULONG, BYTE or BSTR; by-reference values are read).
struct AFX_EVENTSINKMAP_ENTRY {
    UINT nCtrlID;
    DISPID dispid;
    HRESULT (*pfn)(CDialog* dialog, const DISPPARAMS* params);
};
struct AFX_EVENTSINKMAP {
    const AFX_EVENTSINKMAP* (*pfnGetBaseMap)();
    const AFX_EVENTSINKMAP_ENTRY* lpEntries; // ends with {0, 0, nullptr}
};

namespace afx {

// The argument at position index (first argument 0) of params as T; FALSE when it cannot be one.
bool EventArg(const DISPPARAMS* params, UINT index, LONG* out);
bool EventArg(const DISPPARAMS* params, UINT index, SHORT* out);
bool EventArg(const DISPPARAMS* params, UINT index, ULONG* out);
bool EventArg(const DISPPARAMS* params, UINT index, BYTE* out);
bool EventArg(const DISPPARAMS* params, UINT index, BSTR* out);

template <class Cls, class... Args, size_t... I>
HRESULT CallSinkHandlerAt(Cls* target, void (Cls::*handler)(Args...), const DISPPARAMS* params,
                          std::index_sequence<I...>) {
    if (!params || params->cArgs != sizeof...(Args)) return DISP_E_BADPARAMCOUNT;
    std::tuple<std::decay_t<Args>...> values{};
    const bool converted = (EventArg(params, static_cast<UINT>(I), &std::get<I>(values)) && ...);
    if (!converted) return DISP_E_TYPEMISMATCH;
    (target->*handler)(std::get<I>(values)...);
    return S_OK;
}

template <class Cls, class... Args>
HRESULT CallSinkHandler(Cls* target, void (Cls::*handler)(Args...), const DISPPARAMS* params) {
    return CallSinkHandlerAt(target, handler, params, std::index_sequence_for<Args...>{});
}

// A handler that answers a BOOL (whether it handled the event): the answer is the handler's own,
// the host only needs it to have run.
template <class Cls, class... Args, size_t... I>
HRESULT CallSinkHandlerAt(Cls* target, BOOL (Cls::*handler)(Args...), const DISPPARAMS* params,
                          std::index_sequence<I...>) {
    if (!params || params->cArgs != sizeof...(Args)) return DISP_E_BADPARAMCOUNT;
    std::tuple<std::decay_t<Args>...> values{};
    const bool converted = (EventArg(params, static_cast<UINT>(I), &std::get<I>(values)) && ...);
    if (!converted) return DISP_E_TYPEMISMATCH;
    (void)(target->*handler)(std::get<I>(values)...);
    return S_OK;
}

template <class Cls, class... Args>
HRESULT CallSinkHandler(Cls* target, BOOL (Cls::*handler)(Args...), const DISPPARAMS* params) {
    return CallSinkHandlerAt(target, handler, params, std::index_sequence_for<Args...>{});
}

} // namespace afx

// The parameter type lists of the class library; the handler's own parameters decide the conversion.
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_BSTR "\x08"
#define VTS_UI1 "\x11"
#define VTS_UI4 "\x13"
#define VTS_NONE ""

#define DECLARE_EVENTSINK_MAP()                                                                                        \
protected:                                                                                                             \
    static const AFX_EVENTSINKMAP* GetThisEventSinkMap();                                                              \
    const AFX_EVENTSINKMAP* GetEventSinkMap() const override;

#define BEGIN_EVENTSINK_MAP(theClass, baseClass)                                                                       \
    const AFX_EVENTSINKMAP* theClass::GetEventSinkMap() const {                                                        \
        return GetThisEventSinkMap();                                                                                  \
    }                                                                                                                  \
    const AFX_EVENTSINKMAP* theClass::GetThisEventSinkMap() {                                                          \
        using TheSinkBaseClass = baseClass;                                                                            \
        static const AFX_EVENTSINKMAP_ENTRY entries[] = {

// void memberFxn(args...) of theClass; vtsParams documents the arguments.
#define ON_EVENT(theClass, id, dispid, memberFxn, vtsParams)                                                           \
    {static_cast<UINT>(id), static_cast<DISPID>(dispid), [](CDialog* d, const DISPPARAMS* p) -> HRESULT {              \
         return afx::CallSinkHandler(static_cast<theClass*>(d), &theClass::memberFxn, p);                              \
     }},

#define END_EVENTSINK_MAP()                                                                                            \
    { 0, 0, nullptr }                                                                                                  \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const AFX_EVENTSINKMAP map = {&TheSinkBaseClass::GetThisEventSinkMap, entries};                             \
    return &map;                                                                                                       \
    }

// ---- Data exchange -------------------------------------------------------------------------------------
// DoDataExchange's direction and dialog: saving reads the controls into members, else the members go
// into the controls.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
    // Set by an exchange that could not be made (no such control); UpdateData then answers FALSE.
    BOOL m_bFailed = FALSE;
};

// The text of the template's control id and value.
void DDX_Text(CDataExchange* dx, int id, std::string& value);
// The control's window attached to control (SubclassWindow) the first time; later exchanges keep it.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// ---- Dialogs ------------------------------------------------------------------------------------------
using ModalCompletion = std::function<void(INT_PTR result)>;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    // An open modal session ends with no completion (the object it would report on is gone).
    ~CDialog() override;

    // Modeless, from the template, a child of parent for a WS_CHILD template, else owned by its
    // top-level window. FALSE when the template is missing, a control cannot be made, or
    // OnInitDialog destroyed the window.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // A dialog is made from its template only: the window-class form stays out of reach.
private:
    using CWnd::Create;

public:
    // 0: the session is open and completion will run; -1: the dialog could not be shown (or a quit
    // is ending the sessions) and completion runs with -1 from the queue all the same.
    INT_PTR DoModal(ModalCompletion completion = {});
    // Ends a modal session with result (the window goes once the current message is done); hides a
    // modeless dialog.
    void EndDialog(INT_PTR result);
    BOOL IsModal() const { return m_bInModal; }
    // DoDataExchange in the direction given; FALSE when an exchange failed.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // The template's control of that id, as an object of this dialog (NULL when there is none).
    CWnd* GetDlgItem(int id);
    HWND GetDlgItemHandle(int id) const;
    void NextDlgCtrl();
    void PrevDlgCtrl();
    void SetDefID(UINT id) { m_nDefID = id; }
    UINT GetDefID() const { return m_nDefID; }
    UINT TemplateId() const { return m_nIDTemplate; }

    // ---- Hosting
    // The window a hosted control of that id goes in (this one) and its rectangle there, from the
    // template; FALSE for no such place.
    BOOL GetControlPlace(UINT controlId, HWND* parent, RECT* rect) const;
    // The places of the template, in its order.
    std::vector<UINT> ControlPlaceIds() const;
    // A sink that hands the events of control controlId to this dialog's event sink map (events
    // without an entry are answered S_OK and dropped). The caller owns the reference; it answers
    // for IDispatch and for events (the control's events interface, compared by the host).
    IDispatch* CreateEventSink(UINT controlId, REFIID events);
    // The entry for (controlId, dispid) along the map chain: its result; DISP_E_MEMBERNOTFOUND when
    // none. While a sink is held the dialog must outlive it or call DetachEventSinks.
    HRESULT OnEvent(UINT controlId, DISPID dispid, const DISPPARAMS* params);
    // Sinks made for this dialog drop every later event.
    void DetachEventSinks();

protected:
    // Puts the members into the controls (UpdateData(FALSE)); TRUE: the first tab stop takes the focus.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange*) {}
    // Takes the controls' values (UpdateData(TRUE)); ends with IDOK when that succeeded.
    virtual void OnOK();
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    BOOL PreTranslateMessage(MSG* msg) override;
    // Enter, Escape and Tab as the class comment says; TRUE when msg was one of them.
    BOOL IsDialogMessage(MSG* msg);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    virtual const AFX_EVENTSINKMAP* GetEventSinkMap() const;
    static const AFX_EVENTSINKMAP* GetThisEventSinkMap();

    // The template's size in pixels (dialog units of an 8-point face: 6 x 13 pixels per 4 x 8 units).
    static RECT DialogUnitsToPixels(int x, int y, int cx, int cy);
    // The template in use, from the program's resources, else the current module's.
    static const vq::com::DialogResource* FindTemplate(UINT templateId);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    DECLARE_MESSAGE_MAP()

private:
    friend class CPropertySheet;
    friend struct DialogAccess;
    friend class CPropertyPage;
    LRESULT HandleInitDialog(WPARAM, LPARAM);
    void HandleOK() { OnOK(); }
    void HandleCancel() { OnCancel(); }
    // Makes the window and its controls and runs OnInitDialog; owner is the parent or owner handle
    // (child: made a child of it whatever the template's style).
    BOOL CreateFromTemplate(HWND owner, bool modal, bool child = false);
    void FinishModal(INT_PTR result);
    void MoveFocus(bool previous);
    void DropControls();

    struct Place {
        UINT id;
        RECT rect;
    };
    std::vector<HWND> m_controls; // the template's, in its order
    std::vector<Place> m_places;
    std::vector<std::unique_ptr<CWnd>> m_items; // GetDlgItem's objects
    std::shared_ptr<CDialog*> m_sinkTarget;     // what the sinks reach; cleared by DetachEventSinks
    UINT m_nDefID = IDOK;
    bool m_bInModal = false;
    bool m_bEndPending = false;
    INT_PTR m_nModalResult = -1;
    uint64_t m_nSession = 0; // the open session's number on its thread
    HWND m_hWndModalOwner = nullptr;
    bool m_bOwnerDisabled = false;
    ModalCompletion m_completion;
};
