// The instance's script objects: an NPObject header followed by the browser instance they belong
// to, with virtual operations that their class record's routines call. Objects are made only
// through the browser's create-object function with a class record, and freed only by its
// deallocate routine (through the virtual destructor).
#pragma once

#include <cstddef>

#include "ScriptValues.h"
#include "npapi/npapi.h"

namespace np {

// What a browser instance's plug-in data is to its script objects: the instance, which calls the
// method of the table's row on its control.
class PluginScriptTarget {
public:
    virtual void CallMethod(size_t row, const ScriptArgument* arguments, MethodOutput& output) = 0;

protected:
    ~PluginScriptTarget() = default;
};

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
// Its instance's plug-in data is a PluginScriptTarget; with none (the instance ended) every call
// answers false.
class ScriptablePluginObject : public ScriptablePluginObjectBase {
public:
    using ScriptablePluginObjectBase::ScriptablePluginObjectBase;

    bool HasMethod(NPIdentifier name) override;
    // Table row by identifier, exact argument count, arguments converted first to last (the texts
    // freed on a refusal), the control's method, its result; false for every refusal.
    bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) override;
    bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result) override;
    bool HasProperty(NPIdentifier name) override;
    // "PluginType" gives a new ConstructablePluginObject on every read; other names a void value.
    bool GetProperty(NPIdentifier name, NPVariant* result) override;
};

// What IPCAMOBJ.PluginType gives: an object the page can only construct further ones from.
class ConstructablePluginObject : public ScriptablePluginObjectBase {
public:
    using ScriptablePluginObjectBase::ScriptablePluginObjectBase;

    bool Construct(const NPVariant* args, uint32_t argCount, NPVariant* result) override;
};

// The class records (structure version 3), one per class.
NPClass* ScriptablePluginObjectClass();
NPClass* ConstructablePluginObjectClass();

} // namespace np
