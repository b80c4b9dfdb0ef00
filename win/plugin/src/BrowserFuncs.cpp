/*
 * Holds one copy of the browser's NPAPI function table for the whole module and forwards the NPN_
 * calls through it. TakeBrowserFuncs fills the copy and has to succeed first; until then the
 * entries are null and the wrappers take their fallback results. The wrappers test their entry on
 * each call, so callers need no check of their own.
 */
#include "BrowserFuncs.h"

namespace np {

namespace {

NPNetscapeFuncs gBrowser{};

// Copies one entry when the browser's table reaches to its end.
template <class Entry> void copyEntry(const NPNetscapeFuncs* from, Entry NPNetscapeFuncs::*entry, size_t offset) {
    // Tests the entry's end, not its start, so a partly covered entry is not read: with 8-byte
    // pointers, an entry at offset 40 needs a size of at least 48.
    if (offset + sizeof(Entry) <= from->size) gBrowser.*entry = from->*entry;
}
#define NP_COPY_ENTRY(from, name) copyEntry(from, &NPNetscapeFuncs::name, offsetof(NPNetscapeFuncs, name))

} // namespace

NPError TakeBrowserFuncs(const NPNetscapeFuncs* browser) {
    if (!browser) return NPERR_INVALID_FUNCTABLE_ERROR;
    // The high byte is the major version, so a newer minor version alone passes: 27 >> 8 is 0, 256
    // >> 8 is 1.
    if ((browser->version >> 8) > NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
    if (browser->size < kNPNetscapeFuncsMinSize) return NPERR_INVALID_FUNCTABLE_ERROR;
    // Cleared only after the checks pass: a refused table leaves the earlier copy in place, and a
    // shorter accepted one keeps no old pointers.
    gBrowser = NPNetscapeFuncs{};
    // This is the browser's size, not the extent of what is copied: entries not listed below stay
    // null even when the size covers them.
    gBrowser.size = browser->size;
    gBrowser.version = browser->version;
    NP_COPY_ENTRY(browser, geturl);
    NP_COPY_ENTRY(browser, getvalue);
    NP_COPY_ENTRY(browser, getstringidentifier);
    NP_COPY_ENTRY(browser, createobject);
    NP_COPY_ENTRY(browser, retainobject);
    NP_COPY_ENTRY(browser, releaseobject);
    NP_COPY_ENTRY(browser, evaluate);
    NP_COPY_ENTRY(browser, getproperty);
    NP_COPY_ENTRY(browser, setproperty);
    NP_COPY_ENTRY(browser, releasevariantvalue);
    NP_COPY_ENTRY(browser, memalloc);
    NP_COPY_ENTRY(browser, memfree);
    NP_COPY_ENTRY(browser, setexception);
    return NPERR_NO_ERROR;
}

const NPNetscapeFuncs& BrowserFuncs() {
    return gBrowser;
}

} // namespace np

using np::gBrowser;

NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value) {
    return gBrowser.getvalue ? gBrowser.getvalue(instance, variable, value) : NPERR_GENERIC_ERROR;
}
NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name) {
    return gBrowser.getstringidentifier ? gBrowser.getstringidentifier(name) : nullptr;
}
NPObject* NPN_CreateObject(NPP npp, NPClass* aClass) {
    return gBrowser.createobject ? gBrowser.createobject(npp, aClass) : nullptr;
}
NPObject* NPN_RetainObject(NPObject* obj) {
    // Without the browser's entry, obj comes back with no reference added.
    return gBrowser.retainobject && obj ? gBrowser.retainobject(obj) : obj;
}
void NPN_ReleaseObject(NPObject* obj) {
    if (gBrowser.releaseobject && obj) gBrowser.releaseobject(obj);
}
bool NPN_Evaluate(NPP npp, NPObject* obj, NPString* script, NPVariant* result) {
    // When the entry is missing, result is left unwritten, so read it only after true.
    return gBrowser.evaluate && gBrowser.evaluate(npp, obj, script, result);
}
bool NPN_GetProperty(NPP npp, NPObject* obj, NPIdentifier propertyName, NPVariant* result) {
    return gBrowser.getproperty && gBrowser.getproperty(npp, obj, propertyName, result);
}
bool NPN_SetProperty(NPP npp, NPObject* obj, NPIdentifier propertyName, const NPVariant* value) {
    return gBrowser.setproperty && gBrowser.setproperty(npp, obj, propertyName, value);
}
void NPN_ReleaseVariantValue(NPVariant* variant) {
    if (gBrowser.releasevariantvalue && variant) gBrowser.releasevariantvalue(variant);
}
void* NPN_MemAlloc(uint32_t size) {
    return gBrowser.memalloc ? gBrowser.memalloc(size) : nullptr;
}
