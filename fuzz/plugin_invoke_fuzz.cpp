// The plug-in's script object as a page drives it: arbitrary method names, argument counts and
// variant arrays through Invoke (and the other operations), over a recording stand-in of the
// control whose text answers are arbitrary bytes, under either code page. Every answer is checked
// against the table: a call is taken only for a row's name with its exact count, and its result is
// of the row's kind.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NpHost.h"
#include "PluginInstance.h"
#include "RecordingMethods.h"
#include "ScriptMethods.h"

namespace {

class FuzzModule : public vq::com::ComModule {
public:
    FuzzModule() : ComModule("plugin_invoke_fuzz", nullptr) {}
};

struct FuzzControl : plugintest::RecordingMethods {
    void SetHeldInPlace() {}
    void SetPluginFields(void*, void*) {}
    BOOL SubclassWindow(HWND) { return TRUE; }
    HWND UnsubclassWindow() { return nullptr; }
    void FreePendingNotifications() {}
};

using Instance = np::BasicPluginInstance<FuzzControl>;

// Reads the input front to back; past its end every read gives zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string Bytes(size_t n) {
        std::string s;
        while (n-- && at_ < size_)
            s.push_back(static_cast<char>(data_[at_++]));
        return s;
    }
    double Real() {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | Byte();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Page {
    vq::nphost::NpHost host;
    vq::nphost::Element element;
    Instance* instance = nullptr;
    NPObject* object = nullptr;
    // The media folder: made empty, and nothing is ever put in it (the stand-in writes no file).
    static inline char folder[] = "/tmp/plugin_invoke_fuzz_XXXXXX";
    Page() {
        if (mkdtemp(folder)) {
            setenv("VQ_PLUGIN_MEDIA_FOLDER", folder, 1);
            std::atexit([] { rmdir(folder); });
        }
        if (np::TakeBrowserFuncs(&host.BrowserTable()) != NPERR_NO_ERROR) abort();
        instance = new Instance(&element.npp);
        element.npp.pdata = static_cast<np::PluginScriptTarget*>(instance);
        object = instance->GetScriptableObject();
        if (!object) abort();
    }
};

Page& ThePage() {
    static Page* page = new Page; // lives for the process
    return *page;
}

} // namespace

namespace np {
vq::com::ComModule& PluginModule() {
    static FuzzModule module;
    return module;
}
bool ModuleStarted() {
    return true;
}
} // namespace np

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Page& page = ThePage();
    Reader in(data, size);
    const uint8_t mode = in.Byte();
    W32SetACP(mode & 1 ? 936 : 1252);
    FuzzControl& control = page.instance->TheControl();
    control.calls.clear();
    if (mode & 2)
        control.textAnswer.reset();
    else
        control.textAnswer = in.Bytes(in.Byte());

    // A row's name or any bytes.
    const uint8_t pick = in.Byte();
    std::string name = pick < np::kPluginMethodCount ? np::kPluginMethods[pick].name : in.Bytes(in.Byte() % 40);
    name = name.c_str();
    const NPIdentifier id = page.host.BrowserTable().getstringidentifier(name.c_str());

    const uint32_t count = in.Byte() % 13;
    std::vector<std::string> texts(count);
    std::vector<NPVariant> args(count);
    for (uint32_t i = 0; i < count; ++i) {
        NPVariant& v = args[i];
        switch (in.Byte() % 7) {
        case 0:
            VOID_TO_NPVARIANT(v);
            break;
        case 1:
            NULL_TO_NPVARIANT(v);
            break;
        case 2:
            BOOLEAN_TO_NPVARIANT(in.Byte() & 1, v);
            break;
        case 3:
            INT32_TO_NPVARIANT(static_cast<int32_t>(in.Byte() << 24 | in.Byte() << 16 | in.Byte() << 8 | in.Byte()), v);
            break;
        case 4:
            DOUBLE_TO_NPVARIANT(in.Real(), v);
            break;
        case 5:
            texts[i] = in.Bytes(in.Byte());
            STRINGN_TO_NPVARIANT(texts[i].data(), static_cast<uint32_t>(texts[i].size()), v);
            break;
        default:
            OBJECT_TO_NPVARIANT(page.object, v);
            break;
        }
    }

    NPClass* cls = page.object->_class;
    NPVariant result;
    VOID_TO_NPVARIANT(result);
    const bool taken = cls->invoke(page.object, id, args.data(), count, &result);
    const np::PluginMethod* row = nullptr;
    for (const np::PluginMethod& m : np::kPluginMethods)
        if (name == m.name) row = &m;
    if (cls->hasMethod(page.object, id) != (row != nullptr)) abort();
    if (taken) {
        if (!row || np::ArgumentCount(*row) != count) abort();
        if (row->result == np::MethodResult::Number && !NPVARIANT_IS_INT32(result)) abort();
        if (row->result == np::MethodResult::Text) {
            if (!NPVARIANT_IS_STRING(result)) abort();
            const NPString& s = result.value.stringValue;
            if (s.UTF8Characters[s.UTF8Length] != '\0' || std::strlen(s.UTF8Characters) != s.UTF8Length) abort();
        }
        // The stand-in saw at most this one call (none for a path the media folder refused).
        if (control.calls.size() > 1) abort();
    } else {
        if (!control.calls.empty() || !NPVARIANT_IS_VOID(result)) abort();
    }
    page.host.BrowserTable().releasevariantvalue(&result);

    // The properties with the same name.
    if (cls->hasProperty(page.object, id) != (name == np::kPluginTypeProperty)) abort();
    if (!cls->getProperty(page.object, id, &result)) abort();
    page.host.BrowserTable().releasevariantvalue(&result);
    return 0;
}
