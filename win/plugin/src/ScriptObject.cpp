/*
 * Connects the browser's C-style object calls to C++ script objects. A class record holds plain
 * routines that cast the object header back to its C++ class and call the virtual operation there.
 * For a method call, Invoke finds the table row by identifier, converts the arguments, has the
 * instance's plug-in data run the method and stores its output as the browser's result. Names
 * match only once ObtainIdentifiers has filled the shared set.
 */
#include "ScriptObject.h"

#include <cstdio>
#include <new>

#include "BrowserFuncs.h"
#include "NpModule.h"
#include "ScriptMethods.h"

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
    // The C++ class has virtual functions and the NPObject header has none, so the two addresses
    // may differ. The static_cast makes the adjustment; a reinterpret_cast would not.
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

// Returns null when memory runs out instead of letting an exception pass into the browser. The
// class pointer and reference count in the header are left for the browser's create-object
// function to set.
template <class Object> NPObject* allocate(NPP npp, NPClass*) {
    return new (std::nothrow) Object(npp);
}

// Only allocate depends on the concrete class; the other routines are shared because they dispatch
// virtually. The entries are positional and must stay in the order of NPClass's fields.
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

// Live objects keep pointing at their class record, so the records have static storage.
NPClass gScriptablePluginObjectClass = classRecord<ScriptablePluginObject>();
NPClass gConstructablePluginObjectClass = classRecord<ConstructablePluginObject>();

// The row of the name, in table order; kPluginMethodCount for none.
size_t methodRow(NPIdentifier name) {
    // Before ObtainIdentifiers has run, a null name would otherwise match row 0.
    if (!name) return kPluginMethodCount;
    const PluginIdentifiers& ids = Identifiers();
    for (size_t row = 0; row < kPluginMethodCount; ++row)
        if (ids.methods[row] == name) return row;
    return kPluginMethodCount;
}

void writeLine(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

} // namespace

NPClass* ScriptablePluginObjectClass() {
    return &gScriptablePluginObjectClass;
}
NPClass* ConstructablePluginObjectClass() {
    return &gConstructablePluginObjectClass;
}

bool ScriptablePluginObject::HasMethod(NPIdentifier name) {
    return methodRow(name) < kPluginMethodCount;
}

bool ScriptablePluginObject::Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) {
    vq::com::ModuleState state(PluginModule());
    // pdata is a void pointer, so this cast is right only if what was stored there was converted
    // to PluginScriptTarget* first.
    auto* target = npp_ ? static_cast<PluginScriptTarget*>(npp_->pdata) : nullptr;
    if (!target) return false;
    const size_t row = methodRow(name);
    if (row == kPluginMethodCount) return false;
    const PluginMethod& method = kPluginMethods[row];
    // There are no optional arguments: "Invite" with two values instead of three is refused. A
    // null args is accepted only with a count of zero.
    if (argCount != ArgumentCount(method) || (argCount && !args) || !result) return false;
    ScriptArgument arguments[kMaxMethodArguments];
    LocalText texts[kMaxMethodArguments]; // freed on every way out
    // All arguments are converted before the control is called, so a bad last argument means the
    // method does not run at all.
    for (uint32_t i = 0; i < argCount; ++i) {
        if (method.arguments[i] == 'n') {
            if (!NumberFromVariant(args[i], &arguments[i].number)) return false;
        } else {
            if (!NPVARIANT_IS_STRING(args[i])) return false;
            texts[i].reset(NPVariantToLocalString(args[i]));
            if (!texts[i]) return false;
            // Borrowed from texts, so the pointer is valid only until Invoke returns; CallMethod
            // must copy a text it wants to keep.
            arguments[i].text = texts[i].get();
        }
    }
    MethodOutput output;
    target->CallMethod(row, arguments, output);
    // True means only that the method was called. A failure of the method itself can reach the
    // page only through the output value.
    StoreMethodOutput(method.result, output, result);
    return true;
}

// Calling the object itself as a function succeeds with -1, unlike the base class, which refuses.
bool ScriptablePluginObject::InvokeDefault(const NPVariant*, uint32_t, NPVariant* result) {
    writeLine("ScriptablePluginObject default method called!\n");
    if (result) INT32_TO_NPVARIANT(-1, *result);
    return true;
}

bool ScriptablePluginObject::HasProperty(NPIdentifier name) {
    return name && name == Identifiers().pluginType;
}

bool ScriptablePluginObject::GetProperty(NPIdentifier name, NPVariant* result) {
    if (!result) return false;
    // Set before the name is checked, so an unknown property reads as undefined in script instead
    // of failing.
    VOID_TO_NPVARIANT(*result);
    if (!name || name != Identifiers().pluginType) return true;
    NPObject* made = NPN_CreateObject(npp_, ConstructablePluginObjectClass());
    if (!made) return false;
    // The new object's first reference passes to the browser with the result, so it is not
    // released here.
    OBJECT_TO_NPVARIANT(made, *result);
    return true;
}

// Ignores its arguments and makes another object of the same class for the same instance, so the
// result can be constructed from in turn.
bool ConstructablePluginObject::Construct(const NPVariant*, uint32_t, NPVariant* result) {
    writeLine("Creating new ConstructablePluginObject!\n");
    if (!result) return false;
    NPObject* made = NPN_CreateObject(npp_, ConstructablePluginObjectClass());
    if (!made) return false;
    OBJECT_TO_NPVARIANT(made, *result);
    return true;
}

} // namespace np
