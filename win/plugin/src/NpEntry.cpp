// The library's exported entry points and the plug-in function table's routines.
#include <new>

#include "BrowserFuncs.h"
#include "CtlQORVIpcamCtrl.h"
#include "NpModule.h"
#include "NpVersion.h"
#include "PluginInstance.h"
#include "npapi/npapi.h"

namespace {

using PluginInstance = np::BasicPluginInstance<ctl::CCtlQORVIpcamCtrl>;

// The plug-in data is the instance as its script objects see it.
PluginInstance* instanceOf(NPP instance) {
    // pdata is a void pointer and must be read back as the type NPP_New stored,
    // PluginScriptTarget, before the step down to the instance; a direct cast would give a wrong
    // address if that base did not sit at offset zero. A null pdata stays null through both casts,
    // which is what the callers test for.
    return static_cast<PluginInstance*>(static_cast<np::PluginScriptTarget*>(instance->pdata));
}

// Offered for any non-null instance: NPP_Write drops the data, so no buffer sets a limit.
constexpr int32_t kWriteReadyBytes = 0x0FFFFFFF;

NPError NPP_New(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    // A failed allocation becomes an error code here, and pdata is set only once the constructor
    // has returned.
    PluginInstance* plugin = new (std::nothrow) PluginInstance(instance);
    if (!plugin) return NPERR_OUT_OF_MEMORY_ERROR;
    instance->pdata = static_cast<np::PluginScriptTarget*>(plugin);
    return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData** save) {
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    if (save) *save = nullptr;
    if (PluginInstance* plugin = instanceOf(instance)) {
        instance->pdata = nullptr; // a script call from here on finds no instance
        // Gives the window back before the control goes. Shut also clears the initialised flag, so
        // the destructor does not run it again.
        plugin->Shut();
        delete plugin;
    }
    return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    if (!window) return NPERR_GENERIC_ERROR;
    PluginInstance* plugin = instanceOf(instance);
    if (!plugin) return NPERR_GENERIC_ERROR;
    // Only the first record with a window binds; later calls (another window, a resize, none) change nothing.
    if (!plugin->IsInitialised() && window->window) plugin->Init(window);
    // Init's answer is not passed on: when the control cannot take the window over, the browser
    // still gets NPERR_NO_ERROR and the instance stays uninitialised, so the next call tries
    // again.
    return NPERR_NO_ERROR;
}

// A stream needs no state, since NPP_Write discards its bytes and NPP_StreamAsFile does nothing;
// only a null instance is turned down.
NPError NPP_NewStream(NPP instance, NPMIMEType, NPStream*, NPBool, uint16_t*) {
    return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}
NPError NPP_DestroyStream(NPP instance, NPStream*, NPError) {
    return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}
NPError NPP_SetValue(NPP instance, NPNVariable, void*) {
    return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}
void NPP_StreamAsFile(NPP, NPStream*, const char*) {}
int32_t NPP_WriteReady(NPP instance, NPStream*) {
    return instance ? kWriteReadyBytes : NPERR_INVALID_INSTANCE_ERROR;
}
// Every byte offered is taken and dropped.
int32_t NPP_Write(NPP instance, NPStream*, int32_t, int32_t len, void*) {
    return instance ? len : NPERR_INVALID_INSTANCE_ERROR;
}
void NPP_Print(NPP, void*) {}
int16_t NPP_HandleEvent(NPP instance, void* event) {
    // Zero tells the browser that the event was not handled.
    if (!instance || !instanceOf(instance)) return 0;
    return instanceOf(instance)->HandleEvent(event);
}
void NPP_URLNotify(NPP, const char*, NPError, void*) {}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    PluginInstance* plugin = instanceOf(instance);
    if (!plugin || !value) return NPERR_GENERIC_ERROR;
    switch (variable) {
    case NPPVpluginNameString:
        *static_cast<const char**>(value) = np::kInstanceName;
        return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
        *static_cast<const char**>(value) = np::kInstanceDescription;
        return NPERR_NO_ERROR;
    // The object comes with one reference added for the browser, which releases it when done.
    case NPPVpluginScriptableNPObject:
        *static_cast<NPObject**>(value) = plugin->GetScriptableObject();
        return NPERR_NO_ERROR;
    default:
        return NPERR_GENERIC_ERROR;
    }
}

} // namespace

NP_EXPORT(NPError) NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) {
    if (!np::ModuleStarted()) return NPERR_GENERIC_ERROR;
    // The size is tested before anything is written, since it tells how much of the table the
    // browser has allocated.
    if (!pluginFuncs || pluginFuncs->size < kNPPluginFuncsMinSize) return NPERR_INVALID_FUNCTABLE_ERROR;
    // The size field stays as the browser set it.
    pluginFuncs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    pluginFuncs->newp = NPP_New;
    pluginFuncs->destroy = NPP_Destroy;
    pluginFuncs->setwindow = NPP_SetWindow;
    pluginFuncs->newstream = NPP_NewStream;
    pluginFuncs->destroystream = NPP_DestroyStream;
    pluginFuncs->setvalue = NPP_SetValue;
    pluginFuncs->asfile = NPP_StreamAsFile;
    pluginFuncs->writeready = NPP_WriteReady;
    pluginFuncs->write = NPP_Write;
    pluginFuncs->print = NPP_Print;
    pluginFuncs->event = NPP_HandleEvent;
    pluginFuncs->urlnotify = NPP_URLNotify;
    pluginFuncs->javaClass = nullptr;
    pluginFuncs->getvalue = NPP_GetValue;
    return NPERR_NO_ERROR;
}

NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* browserFuncs) {
    if (!np::ModuleStarted()) return NPERR_GENERIC_ERROR;
    return np::TakeBrowserFuncs(browserFuncs);
}

// Has nothing to release: instances end in NPP_Destroy, and the socket library is given back at
// unload, in the module's ExitInstance.
NP_EXPORT(NPError) NP_Shutdown(void) {
    if (!np::ModuleStarted()) return NPERR_GENERIC_ERROR;
    return NPERR_NO_ERROR;
}

NP_EXPORT(const char*) NP_GetMIMEDescription(void) {
    if (!np::ModuleStarted()) return nullptr;
    return np::kMimeDescription;
}

// Answers for the library without an instance, so the name here is kProductName where NPP_GetValue
// gives kInstanceName. The pointers stored refer to constants and must not be freed.
NP_EXPORT(NPError) NP_GetValue(void*, NPPVariable variable, void* value) {
    if (!np::ModuleStarted() || !value) return NPERR_GENERIC_ERROR;
    switch (variable) {
    case NPPVpluginNameString:
        *static_cast<const char**>(value) = np::kProductName;
        return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
        *static_cast<const char**>(value) = np::kFileDescription;
        return NPERR_NO_ERROR;
    default:
        return NPERR_GENERIC_ERROR;
    }
}
