// Which code page a call's texts are in, and which CharSet it sends. The process locale is never
// switched (it is shared by every thread): the choice only selects the converters of the call.
#pragma once

#include <cstdint>
#include <string>

namespace vq::wsagent {

struct LocaleRow {
    uint16_t langId; // Windows LANGID
    uint32_t codePage;
    const char* windowsName;
    const char* posixName;
    const char* charSet;
};

// Searched in order; each search ends at the first match or at the row of zeros.
const LocaleRow* findByLangId(uint16_t langId);
const LocaleRow* findByPosixName(const char* name); // case-insensitive
const LocaleRow* findByCharSet(const char* name);   // case-insensitive

struct CallLocale {
    std::string name;    // the locale the texts belong to, such as "Chinese_China.936"; "" for the user's
    uint32_t codePage;   // 936 or 1252
    std::string charSet; // the CharSet element
};

// localeName and charSetName both NULL: the user's default locale, the ANSI code page and the
// character set of the user's default language. Otherwise each name is looked up on its own.
CallLocale chooseLocale(const char* localeName, const char* charSetName);

} // namespace vq::wsagent
