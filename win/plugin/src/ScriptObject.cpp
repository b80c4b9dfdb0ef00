#include "ScriptObject.h"

#include <new>

namespace np {

bool ScriptablePluginObjectBase::HasMethod(NPIdentifier) {
    return false;
}
bool ScriptablePluginObjectBase::Invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*) {
    return false;
}
bool ScriptablePluginObjectBase::InvokeDefault(const NPVariant*, uint32_t, NPVariant*) {
    return false;
}
bool ScriptablePluginObjectBase::HasProperty(NPIdentifier) {
    return false;
}
bool ScriptablePluginObjectBase::GetProperty(NPIdentifier, NPVariant*) {
    return false;
}
bool ScriptablePluginObjectBase::SetProperty(NPIdentifier, const NPVariant*) {
    return false;
}
bool ScriptablePluginObjectBase::RemoveProperty(NPIdentifier) {
    return false;
}
bool ScriptablePluginObjectBase::Enumerate(NPIdentifier**, uint32_t*) {
    return false;
}
bool ScriptablePluginObjectBase::Construct(const NPVariant*, uint32_t, NPVariant*) {
    return false;
}

namespace {

ScriptablePluginObjectBase* self(NPObject* object) {
    return static_cast<ScriptablePluginObjectBase*>(object);
}

// The ten routines after allocate and deallocate, each passing to the operation of its name.
void invalidate(NPObject* o) {
    self(o)->Invalidate();
}
bool hasMethod(NPObject* o, NPIdentifier name) {
    return self(o)->HasMethod(name);
}
bool invoke(NPObject* o, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result) {
    return self(o)->Invoke(name, args, count, result);
}
bool invokeDefault(NPObject* o, const NPVariant* args, uint32_t count, NPVariant* result) {
    return self(o)->InvokeDefault(args, count, result);
}
bool hasProperty(NPObject* o, NPIdentifier name) {
    return self(o)->HasProperty(name);
}
bool getProperty(NPObject* o, NPIdentifier name, NPVariant* result) {
    return self(o)->GetProperty(name, result);
}
bool setProperty(NPObject* o, NPIdentifier name, const NPVariant* value) {
    return self(o)->SetProperty(name, value);
}
bool removeProperty(NPObject* o, NPIdentifier name) {
    return self(o)->RemoveProperty(name);
}
bool enumerate(NPObject* o, NPIdentifier** identifiers, uint32_t* count) {
    return self(o)->Enumerate(identifiers, count);
}
bool construct(NPObject* o, const NPVariant* args, uint32_t count, NPVariant* result) {
    return self(o)->Construct(args, count, result);
}
void deallocate(NPObject* o) {
    delete self(o);
}

template <class Object> NPObject* allocate(NPP npp, NPClass*) {
    return new (std::nothrow) Object(npp);
}

template <class Object> NPClass classRecord() {
    return NPClass{NP_CLASS_STRUCT_VERSION,
                   &allocate<Object>,
                   &deallocate,
                   &invalidate,
                   &hasMethod,
                   &invoke,
                   &invokeDefault,
                   &hasProperty,
                   &getProperty,
                   &setProperty,
                   &removeProperty,
                   &enumerate,
                   &construct};
}

NPClass gScriptablePluginObjectClass = classRecord<ScriptablePluginObject>();

} // namespace

NPClass* ScriptablePluginObjectClass() {
    return &gScriptablePluginObjectClass;
}

} // namespace np
