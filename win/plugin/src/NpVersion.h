// What the browser reads of the plug-in library: its version resource's strings and fixed part,
// and the texts its instances give.
#pragma once

#include <cstdint>

namespace np {

// The string table, language and code page 040904e4.
inline constexpr const char* kCompanyName = " ";
inline constexpr const char* kFileDescription = "npCtlQORVIpcam2";
inline constexpr const char* kFileExtents = "dll";
inline constexpr const char* kFileOpenName = "npCtlQORVIpcam2";
inline constexpr const char* kFileVersion = "2, 2, 0, 1";
inline constexpr const char* kInternalName = "npCtlQORVIpcam2";
inline constexpr const char* kMimeType = "application/npCtlQORVIpcam2";
inline constexpr const char* kOriginalFilename = "npCtlQORVIpcam2.dll";
inline constexpr const char* kProductName = "NPAPI plugin of CtlQORVIpcam2";
inline constexpr const char* kProductVersion = "2, 2, 0, 1";
inline constexpr uint16_t kTranslationLanguage = 0x0409;
inline constexpr uint16_t kTranslationCodePage = 0x04E4;
// The fixed part reads 2.1.0.1 for both file and product (only the strings say 2.2.0.1).
inline constexpr uint16_t kFixedVersion[4] = {2, 1, 0, 1};

// For Unix hosts: the one type, its extensions and its description, as the version resource has them.
inline constexpr const char* kMimeDescription = "application/npCtlQORVIpcam2:dll:npCtlQORVIpcam2";

// What an instance answers for its name and description.
inline constexpr const char* kInstanceName = "NPRuntimeTest";
inline constexpr const char* kInstanceDescription = "NPRuntime scriptability API test plugin";

} // namespace np
