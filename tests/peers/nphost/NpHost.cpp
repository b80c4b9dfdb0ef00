/*
 * Plays the browser to a plug-in library within one process. Load resolves the exports, Start
 * passes the browser table to the plug-in and has the plug-in fill its own, and the instance calls
 * then go through that second table. Calls coming back from the plug-in land in static functions
 * that carry no host argument, so they find their state through one global pointer set by the
 * constructor. Objects, strings and memory blocks follow the reference and allocation rules kept
 * here, and teardown must release them while the library is still loaded.
 */
#include "NpHost.h"

#include <dlfcn.h>
#include <duktape.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace vq::nphost {

namespace {

// Set by the constructor and cleared by the destructor only if it still points to that host. A
// host built while another lives takes over the callbacks.
NpHost* gCurrent = nullptr;
constexpr const char* kElementClass = "VqNpHostElement";

// The page's window object: a property map whose values it holds (objects retained, strings copied).
struct PageWindow : NPObject {
    // Keys compare by address, which works because getStringIdentifier returns one pointer for
    // each name.
    std::map<NPIdentifier, NPVariant> properties;
};

} // namespace

// The page's script engine, one heap per host.
struct NpHost::Page {
    // Stays null when the heap could not be created; run then answers 2 and the destructor has
    // nothing to destroy.
    duk_context* context = nullptr;
    Page() : context(duk_create_heap_default()) {
        if (!context) return;
        // DUK_VARARGS leaves the argument count as the caller made it, so record can read it from
        // the stack top.
        duk_push_c_function(context, &record, DUK_VARARGS);
        duk_put_global_string(context, "__vqRecord");
    }
    ~Page() {
        if (context) duk_destroy_heap(context);
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // __vqRecord(function, args...): one call of the page, its arguments as they arrived.
    static duk_ret_t record(duk_context* ctx) {
        const duk_idx_t count = duk_get_top(ctx);
        // Index 0 must hold the function's name, so a call without arguments is not recorded.
        // Returning 0 gives the script undefined.
        if (count < 1 || !gCurrent) return 0;
        PageCall call;
        call.function = duk_safe_to_string(ctx, 0);
        for (duk_idx_t i = 1; i < count; ++i) {
            PageValue value;
            // Only real numbers are kept as numbers: 5 arrives as value 5, while "5" and true
            // arrive as the texts "5" and "true".
            if (duk_is_number(ctx, i)) {
                value.number = true;
                value.value = duk_get_number(ctx, i);
            } else {
                duk_size_t length = 0;
                // The safe conversion yields an error's text instead of throwing, so an argument
                // whose toString fails does not cut the record short.
                const char* text = duk_safe_to_lstring(ctx, i, &length);
                value.text.assign(text, length);
            }
            call.args.push_back(std::move(value));
        }
        gCurrent->pageCalls_.push_back(std::move(call));
        return 0;
    }

    // 0 run, 1 did not parse, 2 threw.
    int run(const char* source, size_t length) {
        if (!context) return 2;
        // On failure the error object takes the place of the function on the stack, so it has to
        // be popped here as well.
        if (duk_pcompile_lstring(context, 0, source, length) != 0) {
            duk_pop(context);
            return 1;
        }
        // The protected call leaves one value, the result or the error, and one pop balances the
        // stack in both cases.
        const int thrown = duk_pcall(context, 0);
        duk_pop(context);
        return thrown ? 2 : 0;
    }
};

// The functions behind the browser table, and the class of the page's window object. They are
// static so that their addresses fit the C function pointers, and nested as a friend so that they
// reach the host's private records.
struct NpHost::Fakes {
    // Needs a living host: the pointer is not checked.
    static NpHost& host() { return *gCurrent; }

    // Makes an independent copy: an object gains a reference and a string gets its own block, so
    // the copy must later go through releaseVariantValue.
    static void copyVariant(const NPVariant& from, NPVariant* to) {
        *to = from;
        if (NPVARIANT_IS_OBJECT(from) && from.value.objectValue) retainObject(from.value.objectValue);
        if (NPVARIANT_IS_STRING(from)) {
            const uint32_t length = from.value.stringValue.UTF8Length;
            // The extra byte holds a terminator that the length does not count: "abc" takes 4
            // bytes and keeps length 3. Using memAlloc lets memFree release the block and keeps it
            // in the count.
            char* copy = static_cast<char*>(memAlloc(length + 1));
            if (length) std::memcpy(copy, from.value.stringValue.UTF8Characters, length);
            copy[length] = '\0';
            to->value.stringValue.UTF8Characters = copy;
        }
    }

    static NPError getURL(NPP, const char*, const char*) { return NPERR_GENERIC_ERROR; }
    static NPError getValue(NPP, NPNVariable variable, void* value) {
        if (variable != NPNVWindowNPObject || !value) return NPERR_GENERIC_ERROR;
        // After ClosePage window_ is null, so a late request fails like one made while the offer
        // is switched off.
        if (!host().offerWindowObject_ || !host().window_) return NPERR_GENERIC_ERROR;
        *static_cast<NPObject**>(value) = retainObject(host().window_);
        return NPERR_NO_ERROR;
    }
    static NPIdentifier getStringIdentifier(const NPUTF8* name) {
        if (!name) return nullptr;
        // Counts repeated requests too, but not those with a null name.
        ++host().identifierRequests_;
        auto& slot = host().identifiers_[name];
        // The identifier is the address of this heap string. Entries are never erased, so it stays
        // valid for the host's life and NameOf can read the name back through it.
        if (!slot) slot = std::make_unique<std::string>(name);
        return slot.get();
    }
    static NPObject* createObject(NPP npp, NPClass* aClass) {
        if (!aClass) return nullptr;
        // A class without allocate gets a zeroed plain NPObject from calloc, which matches the
        // free in releaseObject.
        NPObject* object =
            aClass->allocate ? aClass->allocate(npp, aClass) : static_cast<NPObject*>(std::calloc(1, sizeof(NPObject)));
        if (!object) return nullptr;
        // Class and count are set after allocate, overriding whatever it left there. The single
        // reference belongs to the caller.
        object->_class = aClass;
        object->referenceCount = 1;
        host().live_.insert(object);
        ++host().created_;
        return object;
    }
    static NPObject* retainObject(NPObject* object) {
        if (object) ++object->referenceCount;
        return object;
    }
    static void releaseObject(NPObject* object) {
        // A count already at zero is left alone, so it cannot wrap around to a huge value.
        if (!object || object->referenceCount == 0) return;
        if (--object->referenceCount != 0) return;
        // Leaves the live set before deallocate runs, because the pointer may be freed there.
        host().live_.erase(object);
        if (object->_class && object->_class->deallocate)
            object->_class->deallocate(object);
        else
            std::free(object);
    }
    static bool evaluate(NPP, NPObject* object, NPString* script, NPVariant* result) {
        // The result is made void before any check, so the caller has a valid variant even on
        // failure. The script's own value is never passed back.
        if (result) VOID_TO_NPVARIANT(*result);
        if (!object || !script) return false;
        // Recorded before it runs, so texts that fail to parse or throw are kept as well. The
        // length is passed along because an NPString need not end in a zero.
        host().evaluated_.emplace_back(script->UTF8Characters, script->UTF8Length);
        switch (host().page_->run(script->UTF8Characters, script->UTF8Length)) {
        case 0:
            return true;
        case 1:
            ++host().syntaxErrors_;
            return false;
        default:
            ++host().scriptErrors_;
            return false;
        }
    }
    static bool getProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result) {
        // A class without the callback counts as a failed read, not as a void value.
        if (!object || !result || !object->_class || !object->_class->getProperty) return false;
        return object->_class->getProperty(object, name, result);
    }
    static bool setProperty(NPP, NPObject* object, NPIdentifier name, const NPVariant* value) {
        if (!object || !value || !object->_class || !object->_class->setProperty) return false;
        return object->_class->setProperty(object, name, value);
    }
    static void releaseVariantValue(NPVariant* variant) {
        if (!variant) return;
        if (NPVARIANT_IS_OBJECT(*variant)) releaseObject(variant->value.objectValue);
        if (NPVARIANT_IS_STRING(*variant)) memFree(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
        // Turning the variant void makes a second release of it do nothing.
        VOID_TO_NPVARIANT(*variant);
    }
    static void* memAlloc(uint32_t size) {
        if (host().failAllocations_) return nullptr;
        // malloc(0) may return null, which would look like exhausted memory, so a zero size asks
        // for one byte.
        void* block = std::malloc(size ? size : 1);
        if (block) host().allocations_.insert(block);
        return block;
    }
    static void memFree(void* block) {
        if (!block) return;
        host().allocations_.erase(block);
        std::free(block);
    }
    static void setException(NPObject*, const NPUTF8* message) {
        host().exceptions_.emplace_back(message ? message : "");
    }

    // The window object's class.
    static NPObject* windowAllocate(NPP, NPClass*) { return new PageWindow; }
    static void windowDeallocate(NPObject* object) {
        auto* window = static_cast<PageWindow*>(object);
        // ClosePage empties the map first, but a holder of a remaining reference can still set
        // properties afterwards; those are released here.
        for (auto& [name, value] : window->properties)
            releaseVariantValue(&value);
        delete window;
    }
    static bool windowHasProperty(NPObject* object, NPIdentifier name) {
        return static_cast<PageWindow*>(object)->properties.count(name) != 0;
    }
    static bool windowGetProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
        auto& properties = static_cast<PageWindow*>(object)->properties;
        auto it = properties.find(name);
        if (it == properties.end()) {
            // A missing property reads as void with success, as undefined does in script;
            // windowHasProperty tells the two apart.
            VOID_TO_NPVARIANT(*result);
            return true;
        }
        copyVariant(it->second, result);
        return true;
    }
    static bool windowSetProperty(NPObject* object, NPIdentifier name, const NPVariant* value) {
        auto& properties = static_cast<PageWindow*>(object)->properties;
        NPVariant copy;
        // The new value is copied before the old one is released. Setting a property to the object
        // it already holds takes a count of 1 to 2 and back to 1; the other order would free the
        // object first.
        copyVariant(*value, &copy);
        auto it = properties.find(name);
        if (it != properties.end()) {
            releaseVariantValue(&it->second);
            it->second = copy;
        } else {
            properties.emplace(name, copy);
        }
        return true;
    }
    static bool windowRemoveProperty(NPObject* object, NPIdentifier name) {
        auto& properties = static_cast<PageWindow*>(object)->properties;
        auto it = properties.find(name);
        if (it == properties.end()) return false;
        releaseVariantValue(&it->second);
        properties.erase(it);
        return true;
    }

    static NPClass* windowClass() {
        // Static because objects keep a pointer to their class. The null entries mean that the
        // window has no methods to invoke and no invalidation, enumeration or construction.
        static NPClass record = {NP_CLASS_STRUCT_VERSION,
                                 &windowAllocate,
                                 &windowDeallocate,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 &windowHasProperty,
                                 &windowGetProperty,
                                 &windowSetProperty,
                                 &windowRemoveProperty,
                                 nullptr,
                                 nullptr};
        return &record;
    }

    static LRESULT CALLBACK elementProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // The class stays registered after a host has gone, so unlike the other callbacks this one
        // checks for a host.
        if (gCurrent) gCurrent->received_.push_back({window, message, wParam, lParam});
        return DefWindowProcA(window, message, wParam, lParam);
    }
};

// gCurrent must be set before the window object is made, since createObject records into the
// current host. The window object therefore counts as live and created: a fresh host reports 1 for
// each.
NpHost::NpHost() : page_(std::make_unique<Page>()) {
    gCurrent = this;
    browser_.size = sizeof(NPNetscapeFuncs);
    // The major version goes in the high byte and the minor in the low one, so 0.27 becomes 27.
    browser_.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    browser_.geturl = &Fakes::getURL;
    browser_.getvalue = &Fakes::getValue;
    browser_.getstringidentifier = &Fakes::getStringIdentifier;
    browser_.createobject = &Fakes::createObject;
    browser_.retainobject = &Fakes::retainObject;
    browser_.releaseobject = &Fakes::releaseObject;
    browser_.evaluate = &Fakes::evaluate;
    browser_.getproperty = &Fakes::getProperty;
    browser_.setproperty = &Fakes::setProperty;
    browser_.releasevariantvalue = &Fakes::releaseVariantValue;
    browser_.memalloc = &Fakes::memAlloc;
    browser_.memfree = &Fakes::memFree;
    browser_.setexception = &Fakes::setException;
    plugin_.size = sizeof(NPPluginFuncs);
    window_ = Fakes::createObject(nullptr, Fakes::windowClass());

    WNDCLASSA wc{};
    wc.lpfnWndProc = &Fakes::elementProc;
    wc.lpszClassName = kElementClass;
    RegisterClassA(&wc); // a second host finds the class registered already
}

// The order matters. Windows go first, while gCurrent still lets their last messages be recorded;
// ClosePage may run deallocate code inside the library, so it comes before Unload.
NpHost::~NpHost() {
    for (HWND w : windows_)
        if (IsWindow(w)) DestroyWindow(w);
    ClosePage();
    Unload();
    if (gCurrent == this) gCurrent = nullptr;
}

NpHost* NpHost::Current() {
    return gCurrent;
}

bool NpHost::Load(const std::string& path, std::string* error) {
    // Kept mapped after dlclose: the process-wide objects a library keeps by pointer stay reachable
    // for the leak check (its end then runs at exit).
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library_) {
        if (error) *error = dlerror();
        return false;
    }
    getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(library_, "NP_GetEntryPoints"));
    initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(library_, "NP_Initialize"));
    npShutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(library_, "NP_Shutdown"));
    getMimeDescription = reinterpret_cast<NP_GetMIMEDescriptionFunc>(dlsym(library_, "NP_GetMIMEDescription"));
    getValue = reinterpret_cast<NP_GetValueFunc>(dlsym(library_, "NP_GetValue"));
    // Only these three exports are required; the MIME description and NP_GetValue pointers may
    // stay null after a successful load.
    if (!getEntryPoints || !initialize || !npShutdown) {
        if (error) *error = "the library lacks NP_GetEntryPoints, NP_Initialize or NP_Shutdown";
        // Also clears the pointers that did resolve, so none is left set after a failed load.
        Unload();
        return false;
    }
    return true;
}

void NpHost::Unload() {
    if (library_) dlclose(library_);
    library_ = nullptr;
    getEntryPoints = nullptr;
    initialize = nullptr;
    npShutdown = nullptr;
    getMimeDescription = nullptr;
    getValue = nullptr;
}

bool NpHost::Start() {
    // Evaluation stops at the first failure, so the plug-in's table is only requested once
    // NP_Initialize has succeeded.
    return initialize && getEntryPoints && initialize(&browser_) == NPERR_NO_ERROR &&
           getEntryPoints(&plugin_) == NPERR_NO_ERROR;
}

NPObject* NpHost::WindowPropertyObject(const std::string& name) const {
    if (!window_) return nullptr;
    // Looks the name up without interning it, so a test's question adds neither a name nor a
    // request.
    auto it = identifiers_.find(name);
    if (it == identifiers_.end()) return nullptr;
    auto& properties = static_cast<PageWindow*>(window_)->properties;
    auto p = properties.find(it->second.get());
    if (p == properties.end() || !NPVARIANT_IS_OBJECT(p->second)) return nullptr;
    // The pointer is borrowed: no reference is added, and it lasts only as long as something else
    // holds the object.
    return p->second.value.objectValue;
}

void NpHost::ClosePage() {
    if (!window_) return;
    auto& properties = static_cast<PageWindow*>(window_)->properties;
    // A value's release may reach the plug-in, which may look at the page: take the map first.
    std::map<NPIdentifier, NPVariant> values;
    values.swap(properties);
    for (auto& [name, value] : values)
        Fakes::releaseVariantValue(&value);
    NPObject* window = window_;
    // Cleared before the release, so the host no longer offers the object. The object itself
    // survives if the plug-in still holds a reference.
    window_ = nullptr;
    Fakes::releaseObject(window);
}

NPError NpHost::NewInstance(Element& element, const char* mimeType) {
    if (!plugin_.newp) return NPERR_INVALID_FUNCTABLE_ERROR;
    // Starts from a clean record even when an element is reused. The plug-in gets this record's
    // address, so the element must not move while the instance lives.
    element.npp = NPP_t{};
    return plugin_.newp(const_cast<char*>(mimeType), &element.npp, NP_EMBED, 0, nullptr, nullptr, nullptr);
}

NPError NpHost::DestroyInstance(Element& element) {
    if (!plugin_.destroy) return NPERR_INVALID_FUNCTABLE_ERROR;
    // Preset to a non-null address so that a plug-in which never writes the pointer is caught: it
    // gets NPERR_GENERIC_ERROR even if its own result was success.
    NPSavedData* saved = reinterpret_cast<NPSavedData*>(&element); // must come back null
    const NPError result = plugin_.destroy(&element.npp, &saved);
    if (saved) return NPERR_GENERIC_ERROR;
    return result;
}

HWND NpHost::CreateElementWindow() {
    HWND w = CreateWindowExA(0, kElementClass, "element", 0, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
    // Remembered for the destructor, which skips windows that were destroyed in the meantime.
    if (w) windows_.push_back(w);
    return w;
}

NPError NpHost::SetWindow(Element& element, HWND window, uint32_t width, uint32_t height) {
    if (!plugin_.setwindow) return NPERR_INVALID_FUNCTABLE_ERROR;
    // The record lives in the element rather than on the stack, so a plug-in that keeps the
    // pointer can still read it after the call.
    element.window = NPWindow{};
    element.window.window = window;
    element.window.width = width;
    element.window.height = height;
    element.window.type = 1;
    return plugin_.setwindow(&element.npp, &element.window);
}

int NpHost::Pump(int limit) {
    int dispatched = 0;
    MSG msg{};
    // The limit is tested before a message is removed, so the rest stay queued, and windows that
    // keep posting to themselves cannot hold the loop forever.
    while (dispatched < limit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        ++dispatched;
    }
    return dispatched;
}

bool NpHost::RunPageScript(const std::string& source) {
    // Goes straight to the engine: unlike evaluate, it neither records the text nor adds to the
    // error counts.
    return page_->run(source.data(), source.size()) == 0;
}

std::string NpHost::RecordingPage(const std::vector<std::string>& functions) {
    std::string page;
    // For "f" this yields a function f that calls __vqRecord with 'f' followed by its own
    // arguments. Names are pasted in unescaped, so each must be a valid script identifier.
    for (const std::string& name : functions)
        page += "function " + name + "() { __vqRecord.apply(null, ['" + name +
                "'].concat(Array.prototype.slice.call(arguments))); }\n";
    return page;
}

WNDPROC NpHost::ElementProcedure() {
    return &Fakes::elementProc;
}

std::vector<std::string> NpHost::IdentifierNames() const {
    std::vector<std::string> names;
    // The map is sorted, so names come out in string order, not in the order they were requested.
    for (const auto& [name, slot] : identifiers_)
        names.push_back(name);
    return names;
}

std::string NpHost::NameOf(NPIdentifier id) const {
    // Accepts only null or identifiers made by getStringIdentifier, because the pointer is read as
    // a std::string.
    return id ? *static_cast<const std::string*>(id) : std::string();
}

} // namespace vq::nphost
