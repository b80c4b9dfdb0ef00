/*
 * Asks the browser for the identifiers of the plug-in's script names and keeps them in one
 * process-wide set, against which script objects compare incoming names.
 */
#include "ScriptMethods.h"

#include "BrowserFuncs.h"

namespace np {

namespace {
PluginIdentifiers gIdentifiers;
}

const PluginIdentifiers& Identifiers() {
    return gIdentifiers;
}

void ObtainIdentifiers() {
    gIdentifiers.pluginType = NPN_GetStringIdentifier(kPluginTypeProperty);
    for (size_t i = 0; i < kPluginMethodCount; ++i)
        gIdentifiers.methods[i] = NPN_GetStringIdentifier(kPluginMethods[i].name);
    gIdentifiers.ipcamObject = NPN_GetStringIdentifier(kWindowPropertyName);
}

} // namespace np
