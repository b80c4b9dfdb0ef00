// The model and firmware gates of the device windows. Versions compare as text, byte by byte as
// unsigned characters, so 1.10.0 is below "1.3.0": the thresholds the windows use have one-digit
// parts, for which text order and numeric order agree.
#pragma once

// The whole model text equals the model identifier (terminator included).
bool IsModel(const char* model, const char* modelId);
// The version is at least the reference: compared over the reference's length plus its terminator.
// An absent or empty version is below every non-empty reference.
bool VersionAtLeast(const char* version, const char* reference);
// Whole texts compared: the version sorts after the other one.
bool VersionGreater(const char* version, const char* other);
