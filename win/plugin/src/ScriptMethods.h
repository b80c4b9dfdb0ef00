// The plug-in's script method table (names, argument kinds, result kinds, in table order) and the
// identifiers the browser gives for its names, "PluginType" and "IPCAMOBJ".
#pragma once

#include <cstddef>

#include "npapi/npapi.h"

namespace np {

enum class MethodResult { Number, Text };

struct PluginMethod {
    const char* name;
    const char* arguments; // one letter per argument: n a number, s a string
    MethodResult result;
};

inline constexpr size_t kPluginMethodCount = 109;
extern const PluginMethod kPluginMethods[kPluginMethodCount];

inline constexpr const char* kPluginTypeProperty = "PluginType";
inline constexpr const char* kWindowPropertyName = "IPCAMOBJ";
// "PluginType", the methods, "IPCAMOBJ".
inline constexpr size_t kIdentifierCount = kPluginMethodCount + 2;

// One set for the process: the browser gives the same identifier for the same name.
struct PluginIdentifiers {
    NPIdentifier pluginType = nullptr;
    NPIdentifier methods[kPluginMethodCount] = {};
    NPIdentifier ipcamObject = nullptr;
};
const PluginIdentifiers& Identifiers();
// Asks the browser for all of them (again: every instance does when it is made).
void ObtainIdentifiers();

} // namespace np
