// The control's events as calls of the page's functions: one script text per event, the page
// function's name and its arguments, evaluated on the page's window object.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "com/EventTable.h"
#include "ctl/EventOutlet.h"
#include "npapi/npapi.h"

namespace np {

// The script text's buffer; a text must fit with its terminating zero.
constexpr size_t kScriptTextSize = 2048;

// The page function of the control's event id (201 to 204), null for any other.
const char* PageFunctionOf(DISPID id);

// Writes "function(arg, arg, ...);" into out (size bytes): numbers as signed decimals, texts (in
// the local code page) converted to UTF-8 and written as string literals, a text that cannot be
// converted as an empty one. The length written, terminator not counted; 0 when the whole text
// and its terminator would not fit (out then holds no usable text).
size_t WriteScriptCall(const char* function, std::initializer_list<vq::com::EventArg> args, char* out, size_t size);

// A UTF-8 text as one script string literal, quotes included, written as WriteScriptCall writes
// its texts: the length, or 0 when it and its terminator would not fit.
size_t WriteScriptLiteral(const char* utf8, size_t length, char* out, size_t size);

// The plug-in's event outlet: each event of the control becomes its page function's call,
// evaluated on the page window object of the element's browser instance; the result is released
// unread. Without a page window object, or for a text over the buffer, nothing is evaluated.
class ScriptEventOutlet final : public ctl::EventOutlet {
public:
    void SetPage(NPP instance, NPObject* windowObject) {
        instance_ = instance;
        windowObject_ = windowObject;
    }
    void Fire(DISPID id, std::initializer_list<vq::com::EventArg> args) override;

private:
    NPP instance_ = nullptr;
    NPObject* windowObject_ = nullptr;
};

} // namespace np
