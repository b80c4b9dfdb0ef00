// Shared between the sources of the COM layer; not installed.
#pragma once

#include <string>
#include <string_view>

#include "com/Dispatch.h"
#include "com/Module.h"
#include "com/Unknown.h"

namespace vq::com::internal {

// Every ComModule constructed in the process, found by the library that holds it.
void AddModule(ComModule* module);
void RemoveModule(ComModule* module);
// The module object inside the library dlopen returned handle for; null when it has none.
ComModule* ModuleInLibrary(void* handle);

// The layer's own class that CoCreateInstance finds without the registry.
IClassFactory& CategoryManagerFactory();

// UTF-16 from and to a code page (CP_ACP, CP_UTF8); "" when nothing converts.
std::u16string Widen(UINT codePage, const char* text, size_t length);
std::string Narrow(UINT codePage, const OLECHAR* text, size_t units);
// UTF-16 and UTF-8 for file names and registry texts.
std::string Utf8FromOle(LPCOLESTR text);
std::u16string OleFromUtf8(const std::string& text);

// The first item whose dispid is id, or whose name is name without regard to case.
template <class Items> auto FindDispid(const Items& items, DISPID id) -> decltype(&items.front()) {
    for (const auto& item : items)
        if (item.dispid == id) return &item;
    return nullptr;
}
template <class Items> auto FindName(const Items& items, std::string_view name) -> decltype(&items.front()) {
    for (const auto& item : items)
        if (SameName(item.name, name)) return &item;
    return nullptr;
}

} // namespace vq::com::internal
