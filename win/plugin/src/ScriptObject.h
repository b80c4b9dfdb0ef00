// The instance's script objects: an NPObject header followed by the browser instance they belong
// to, with virtual operations that their class record's routines call. Objects are made only
// through the browser's create-object function with a class record, and freed only by its
// deallocate routine (through the virtual destructor).
#pragma once

#include "npapi/npapi.h"

namespace np {

class ScriptablePluginObjectBase : public NPObject {
public:
    explicit ScriptablePluginObjectBase(NPP npp) : npp_(npp) {}
    virtual ~ScriptablePluginObjectBase() = default;
    ScriptablePluginObjectBase(const ScriptablePluginObjectBase&) = delete;
    ScriptablePluginObjectBase& operator=(const ScriptablePluginObjectBase&) = delete;

    // In the base Invalidate does nothing and every other operation answers false.
    virtual void Invalidate() {}
    virtual bool HasMethod(NPIdentifier name);
    virtual bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result);
    virtual bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result);
    virtual bool HasProperty(NPIdentifier name);
    virtual bool GetProperty(NPIdentifier name, NPVariant* result);
    virtual bool SetProperty(NPIdentifier name, const NPVariant* value);
    virtual bool RemoveProperty(NPIdentifier name);
    virtual bool Enumerate(NPIdentifier** identifiers, uint32_t* count);
    virtual bool Construct(const NPVariant* args, uint32_t argCount, NPVariant* result);

    NPP Instance() const { return npp_; }

protected:
    NPP npp_;
};

// The element's script object and the page's IPCAMOBJ: the instance's control as seen by script.
class ScriptablePluginObject : public ScriptablePluginObjectBase {
public:
    using ScriptablePluginObjectBase::ScriptablePluginObjectBase;
};

// The class record of ScriptablePluginObject (structure version 3).
NPClass* ScriptablePluginObjectClass();

} // namespace np
