/*
 * Gives each service error code its enumerator's name as text, with one overload per enum so that
 * the argument's type picks the table. The results are string literals: they are never null, last
 * for the whole run and must not be freed.
 */
#include "ui/services/ServiceErrors.h"

namespace vq::ui {

const char* ErrorName(DefaultsError error) {
    switch (error) {
    case DefaultsError::Ok:
        return "Ok";
    case DefaultsError::NoFolder:
        return "NoFolder";
    case DefaultsError::WriteFailed:
        return "WriteFailed";
    case DefaultsError::Damaged:
        return "Damaged";
    case DefaultsError::TooLarge:
        return "TooLarge";
    }
    // Reached only by a value that no case names, such as a number cast to the enum. The switch
    // has no default, so a compiler that checks enum switches can point out a newly added value.
    return "?";
}

const char* ErrorName(CredentialError error) {
    switch (error) {
    case CredentialError::Ok:
        return "Ok";
    case CredentialError::NotFound:
        return "NotFound";
    case CredentialError::NoService:
        return "NoService";
    case CredentialError::TimedOut:
        return "TimedOut";
    // Also the credential store's fallback for bus errors it does not class as a timeout or a lost
    // service.
    case CredentialError::Refused:
        return "Refused";
    case CredentialError::BadName:
        return "BadName";
    case CredentialError::BadData:
        return "BadData";
    }
    return "?";
}

const char* ErrorName(StringsError error) {
    switch (error) {
    case StringsError::Ok:
        return "Ok";
    // The strings table says Missing where the credential and resource tables say NotFound, so the
    // texts cannot be compared across services.
    case StringsError::Missing:
        return "Missing";
    case StringsError::Malformed:
        return "Malformed";
    case StringsError::TooLarge:
        return "TooLarge";
    }
    return "?";
}

const char* ErrorName(ResourceError error) {
    switch (error) {
    case ResourceError::Ok:
        return "Ok";
    case ResourceError::NotFound:
        return "NotFound";
    case ResourceError::BadName:
        return "BadName";
    // The same text comes from the defaults and strings overloads; a log line needs the service's
    // name beside it.
    case ResourceError::TooLarge:
        return "TooLarge";
    case ResourceError::Encrypted:
        return "Encrypted";
    case ResourceError::BadCrc:
        return "BadCrc";
    case ResourceError::BadArchive:
        return "BadArchive";
    case ResourceError::ReadFailed:
        return "ReadFailed";
    case ResourceError::Malformed:
        return "Malformed";
    case ResourceError::UnknownType:
        return "UnknownType";
    }
    return "?";
}

const char* ErrorName(ShellError error) {
    switch (error) {
    case ShellError::Ok:
        return "Ok";
    case ShellError::BadTarget:
        return "BadTarget";
    // Means that the opener could not be started. One that starts and then fails is not reported
    // this way.
    case ShellError::SpawnFailed:
        return "SpawnFailed";
    }
    return "?";
}

const char* ErrorName(PowerError error) {
    switch (error) {
    case PowerError::Ok:
        return "Ok";
    case PowerError::NoBus:
        return "NoBus";
    case PowerError::Subscribed:
        return "Subscribed";
    }
    return "?";
}

} // namespace vq::ui
