// The result codes of the UI layer's services, each with a function that names it.
#pragma once

namespace vq::ui {

enum class DefaultsError {
    Ok = 0,
    NoFolder,    // the config folder could not be made
    WriteFailed, // the temporary file could not be written or renamed
    Damaged,     // the file did not read (it was set aside)
    TooLarge,
};
const char* ErrorName(DefaultsError error);

enum class CredentialError {
    Ok = 0,
    NotFound,
    NoService, // no Secret Service on the session bus (nothing was written anywhere)
    TimedOut,  // the call passed its 5 s bound
    Refused,   // the service answered with a failure (a locked collection, a dismissed prompt)
    BadName,   // an empty name, or a text that the store cannot carry
    BadData,   // the stored secret is not of our form
};
const char* ErrorName(CredentialError error);

enum class StringsError {
    Ok = 0,
    Missing,   // the file is not there or cannot be read
    Malformed, // not a string table of ours
    TooLarge,
};
const char* ErrorName(StringsError error);

enum class ResourceError {
    Ok = 0,
    NotFound,
    BadName,    // empty, "..", a leading "/" or "\", or a NUL byte
    TooLarge,   // an entry over 4 MiB
    Encrypted,  // an encrypted archive entry
    BadCrc,     // the entry's bytes do not match its CRC
    BadArchive, // not a zip archive we can read
    ReadFailed,
    Malformed,   // an interface file that is not of our form
    UnknownType, // an image whose content is none of the known types
};
const char* ErrorName(ResourceError error);

enum class ShellError {
    Ok = 0,
    BadTarget,   // empty, or holding a NUL byte or a line break
    SpawnFailed, // the opener could not be started
};
const char* ErrorName(ShellError error);

enum class PowerError {
    Ok = 0,
    NoBus,      // the bus could not be reached
    Subscribed, // already watching
};
const char* ErrorName(PowerError error);

} // namespace vq::ui
