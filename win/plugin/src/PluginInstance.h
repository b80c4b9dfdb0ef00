// One embedded element's instance: it holds a whole camera control built in place, hands the
// element's window to it by subclassing, and keeps the page window object and the element's
// script object. Written over the control type, so that tests can hold a recording stand-in with
// the same members (SetHeldInPlace, SetPluginFields, SubclassWindow, UnsubclassWindow,
// FreePendingNotifications and the methods of the script method table) instead. The browser
// instance's plug-in data is the instance as its script objects' PluginScriptTarget.
#pragma once

#include <cstdio>

#include "BrowserFuncs.h"
#include "MethodAdapters.h"
#include "NpModule.h"
#include "PageEvents.h"
#include "ScriptMethods.h"
#include "ScriptObject.h"
#include "npapi/npapi.h"
#include "w32/windows.h"

namespace np {

template <class Control> class BasicPluginInstance final : public PluginScriptTarget {
public:
    explicit BasicPluginInstance(NPP instance) : instance_(instance) {
        // The control was built in place above (its ordinary constructor); its references never
        // delete it, the instance does.
        control_.SetHeldInPlace();
        vq::com::ModuleState state(PluginModule());
        if (NPN_GetValue(instance_, NPNVWindowNPObject, &windowObject_) != NPERR_NO_ERROR) windowObject_ = nullptr;
        ObtainIdentifiers();
        NPObject* object = NPN_CreateObject(instance_, ScriptablePluginObjectClass());
        bool same = false;
        NPVariant readBack;
        VOID_TO_NPVARIANT(readBack);
        if (object && windowObject_) {
            NPVariant value;
            OBJECT_TO_NPVARIANT(object, value);
            NPN_SetProperty(instance_, windowObject_, Identifiers().ipcamObject, &value);
            if (NPN_GetProperty(instance_, windowObject_, Identifiers().ipcamObject, &readBack))
                same = NPVARIANT_IS_OBJECT(readBack) && NPVARIANT_TO_OBJECT(readBack) == object;
        }
        std::fputs(same ? "Object set/get test succeeded!\n" : "Object set/get test FAILED!\n", stdout);
        std::fflush(stdout);
        control_.SetPluginFields(instance_, windowObject_);
        // The control's events become calls of the page's functions.
        outlet_.SetPage(instance_, windowObject_);
        control_.SetEventOutlet(&outlet_);
        NPN_ReleaseVariantValue(&readBack);
        NPN_ReleaseObject(object); // the window's property holds it from here
    }

    ~BasicPluginInstance() {
        vq::com::ModuleState state(PluginModule());
        if (initialised_) Shut(); // the browser's window is never destroyed with the control
        control_.SetEventOutlet(nullptr);
        outlet_.SetPage(nullptr, nullptr);
        NPN_ReleaseObject(windowObject_);
        windowObject_ = nullptr;
        NPN_ReleaseObject(scriptObject_);
        scriptObject_ = nullptr;
        control_.SetPluginFields(nullptr, nullptr);
        // The control goes last, with the instance's members.
    }

    BasicPluginInstance(const BasicPluginInstance&) = delete;
    BasicPluginInstance& operator=(const BasicPluginInstance&) = delete;

    // Binds the control to the record's window: false, with nothing changed, for a record without
    // a window or a window the control cannot take over.
    bool Init(NPWindow* record) {
        vq::com::ModuleState state(PluginModule());
        const HWND window = record ? static_cast<HWND>(record->window) : nullptr;
        if (!window) return false;
        if (!control_.SubclassWindow(window)) return false;
        window_ = window;
        windowRecord_ = record;
        initialised_ = true;
        return true;
    }

    // Gives the window back to its previous procedure; the control's notifications still queued
    // for it are freed first, so that no record outlives the control's hold on the window.
    void Shut() {
        vq::com::ModuleState state(PluginModule());
        control_.FreePendingNotifications();
        control_.UnsubclassWindow();
        window_ = nullptr;
        initialised_ = false;
    }

    bool IsInitialised() const { return initialised_; }

    // The element's script object, made on first request; retained once more for every caller.
    NPObject* GetScriptableObject() {
        if (!scriptObject_) scriptObject_ = NPN_CreateObject(instance_, ScriptablePluginObjectClass());
        if (scriptObject_) NPN_RetainObject(scriptObject_);
        return scriptObject_;
    }

    int16_t HandleEvent(void*) { return 0; }

    // A script call of the table's row on the control.
    void CallMethod(size_t row, const ScriptArgument* arguments, MethodOutput& output) override {
        PluginMethodAdapters<Control>()[row].call(control_, arguments, output);
    }

    NPP BrowserInstance() const { return instance_; }
    HWND Window() const { return window_; }
    NPWindow* WindowRecord() const { return windowRecord_; }
    NPObject* PageWindowObject() const { return windowObject_; }
    Control& TheControl() { return control_; }

private:
    NPP instance_;
    HWND window_ = nullptr;
    NPWindow* windowRecord_ = nullptr;
    bool initialised_ = false;
    NPObject* scriptObject_ = nullptr;
    NPObject* windowObject_ = nullptr;
    ScriptEventOutlet outlet_;
    Control control_;
};

} // namespace np
