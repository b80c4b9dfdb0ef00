#include "shell/DeviceGates.h"

#include <cstring>

bool IsModel(const char* model, const char* modelId) {
    return model && modelId && std::strcmp(model, modelId) == 0;
}

bool VersionAtLeast(const char* version, const char* reference) {
    if (!reference) return false;
    // strncmp compares as unsigned characters and stops at the first terminator.
    return std::strncmp(version ? version : "", reference, std::strlen(reference) + 1) >= 0;
}

bool VersionGreater(const char* version, const char* other) {
    return std::strcmp(version ? version : "", other ? other : "") > 0;
}
