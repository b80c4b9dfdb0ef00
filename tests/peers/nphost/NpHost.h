// A test browser for plug-in libraries: it loads a library, resolves its exports and offers a
// browser function table of fakes. Identifiers are interned names; objects made through it keep
// reference counts and are deallocated at zero (every one is tracked, so a test can ask that none
// is left); the page has a window object with a property map; evaluated script texts are recorded;
// memory handed out is counted. Element windows are W32Compat windows of a class of the host's,
// whose procedure records the messages that reach it; the host pumps the thread's queue as a
// browser's main thread does. The page runs script in an embedded engine (Duktape): every text
// given to NPN_Evaluate is run there besides being recorded, and a test page of recording
// functions keeps the calls the texts made with their arguments. One host at a time per process.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "npapi/npapi.h"
#include "w32/windows.h"

namespace vq::nphost {

// One embedded element: its instance record and window record.
struct Element {
    NPP_t npp{};
    NPWindow window{};
};

class NpHost {
public:
    NpHost();
    // Destroys what is left: the elements' windows, the page window object, the library.
    ~NpHost();
    NpHost(const NpHost&) = delete;
    NpHost& operator=(const NpHost&) = delete;

    // dlopen with the exports resolved: false with the reason in *error. Unload lets the library
    // go, but it stays mapped until the process ends (a fresh load needs another path).
    bool Load(const std::string& path, std::string* error);
    void Unload();

    NP_GetEntryPointsFunc getEntryPoints = nullptr;
    NP_InitializeFunc initialize = nullptr;
    NP_ShutdownFunc npShutdown = nullptr;
    NP_GetMIMEDescriptionFunc getMimeDescription = nullptr;
    NP_GetValueFunc getValue = nullptr;

    // The browser table of fakes (full size, version 0.27) and the plug-in's table as filled.
    NPNetscapeFuncs& BrowserTable() { return browser_; }
    NPPluginFuncs& PluginTable() { return plugin_; }
    // NP_Initialize and NP_GetEntryPoints with the full tables: false when either fails.
    bool Start();

    // The page: its window object (NPN_GetValue 15 hands it out, retained) until ClosePage.
    NPObject* WindowObject() const { return window_; }
    void SetOfferWindowObject(bool offer) { offerWindowObject_ = offer; }
    // The window's property of that name (null when none or not an object).
    NPObject* WindowPropertyObject(const std::string& name) const;
    // Releases the window's properties and the host's reference to the window object.
    void ClosePage();

    // Instances, through the plug-in's table.
    NPError NewInstance(Element& element, const char* mimeType = "application/npCtlQORVIpcam2");
    NPError DestroyInstance(Element& element);
    // A new element window (hidden, top-level) of the host's recording class.
    HWND CreateElementWindow();
    // NPP_SetWindow with a record for window (null: a record without one).
    NPError SetWindow(Element& element, HWND window, uint32_t width = 320, uint32_t height = 240);
    // Dispatches up to limit queued messages of the calling thread; the number dispatched.
    int Pump(int limit = 1000);
    // The element class's procedure, and the messages it received (window, message) in order.
    static WNDPROC ElementProcedure();
    struct Received {
        HWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const std::vector<Received>& ElementMessages() const { return received_; }

    // Identifiers: the names asked for, each once however often it was asked.
    std::vector<std::string> IdentifierNames() const;
    size_t IdentifierRequests() const { return identifierRequests_; }
    std::string NameOf(NPIdentifier id) const;

    // Objects made through NPN_CreateObject and not yet deallocated, and all ever made.
    size_t LiveObjects() const { return live_.size(); }
    size_t CreatedObjects() const { return created_; }
    bool IsLive(NPObject* object) const { return live_.count(object) != 0; }
    // Blocks from NPN_MemAlloc not yet freed.
    size_t LiveAllocations() const { return allocations_.size(); }
    // While set, NPN_MemAlloc answers null (the browser's memory ran out).
    void SetFailAllocations(bool fail) { failAllocations_ = fail; }
    // The texts given to NPN_Evaluate, in order, and the objects they were evaluated on.
    const std::vector<std::string>& Evaluated() const { return evaluated_; }
    const std::vector<std::string>& Exceptions() const { return exceptions_; }

    // The page's script. RunPageScript runs a program in the page (false when it does not parse
    // or throws). RecordingPage is a page whose functions of those names record each call.
    bool RunPageScript(const std::string& source);
    static std::string RecordingPage(const std::vector<std::string>& functions);
    struct PageValue {
        bool number = false;
        double value = 0;
        std::string text; // a string's characters in UTF-8
    };
    struct PageCall {
        std::string function;
        std::vector<PageValue> args;
    };
    const std::vector<PageCall>& PageCalls() const { return pageCalls_; }
    void ClearPageCalls() { pageCalls_.clear(); }
    // Evaluated texts that did not parse, and those that threw (a page function missing).
    size_t SyntaxErrors() const { return syntaxErrors_; }
    size_t ScriptErrors() const { return scriptErrors_; }

    // The C entry points find the host through this.
    static NpHost* Current();

private:
    struct Fakes;
    friend struct Fakes;
    void* library_ = nullptr;
    NPNetscapeFuncs browser_{};
    NPPluginFuncs plugin_{};
    NPObject* window_ = nullptr;
    bool offerWindowObject_ = true;
    std::map<std::string, std::unique_ptr<std::string>> identifiers_;
    size_t identifierRequests_ = 0;
    std::set<NPObject*> live_;
    size_t created_ = 0;
    std::set<void*> allocations_;
    bool failAllocations_ = false;
    std::vector<std::string> evaluated_;
    std::vector<std::string> exceptions_;
    struct Page;
    std::unique_ptr<Page> page_;
    std::vector<PageCall> pageCalls_;
    size_t syntaxErrors_ = 0;
    size_t scriptErrors_ = 0;
    std::vector<HWND> windows_;
    std::vector<Received> received_;
};

} // namespace vq::nphost
