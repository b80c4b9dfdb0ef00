// Shared between the sources of the COM layer; not installed.
#pragma once

#include <string>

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

// UTF-16 and UTF-8 for file names and registry texts.
std::string Utf8FromOle(LPCOLESTR text);
std::u16string OleFromUtf8(const std::string& text);

} // namespace vq::com::internal
