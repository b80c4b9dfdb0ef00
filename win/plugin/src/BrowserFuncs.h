// The plug-in's copy of the browser's function table, and the browser functions it calls through
// that copy. An entry the browser's table did not cover is null: its call fails (or does nothing).
#pragma once

#include "npapi/npapi.h"

namespace np {

// NP_Initialize's checks and copy: 3 for a null table or one smaller than the entries the module
// calls, 8 for a major version above ours, else 0 with the table copied. Only the entries the
// browser's size covers are read.
NPError TakeBrowserFuncs(const NPNetscapeFuncs* browser);
const NPNetscapeFuncs& BrowserFuncs();

} // namespace np

NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value);
NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name);
NPObject* NPN_CreateObject(NPP npp, NPClass* aClass);
NPObject* NPN_RetainObject(NPObject* obj);
void NPN_ReleaseObject(NPObject* obj);
bool NPN_Evaluate(NPP npp, NPObject* obj, NPString* script, NPVariant* result);
bool NPN_GetProperty(NPP npp, NPObject* obj, NPIdentifier propertyName, NPVariant* result);
bool NPN_SetProperty(NPP npp, NPObject* obj, NPIdentifier propertyName, const NPVariant* value);
void NPN_ReleaseVariantValue(NPVariant* variant);
void* NPN_MemAlloc(uint32_t size);
