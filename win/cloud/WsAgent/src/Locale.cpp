/*
 * Chooses one call's code page, CharSet and locale name from a small fixed table. The three
 * lookups share one linear search, which returns null when no row matches, and chooseLocale turns
 * each null into an English default. Nothing here is written after start-up, so calls need no
 * lock.
 */
#include "Locale.h"

#include <strings.h>

#include <cstdio>

#include "w32/windows.h"

namespace vq::wsagent {

namespace {

constexpr LocaleRow kLocales[] = {
    {0x0804, 936, "Chinese_China", "zh_CN", "GBK"},
    {0x0409, 1252, "English_USA", "en_US", "ISO-8859-1"},
    {0, 0, nullptr, nullptr, nullptr},
};

constexpr const char* kDefaultPosixName = "en_US";
constexpr const char* kDefaultWindowsName = "English_USA";
constexpr const char* kDefaultCharSet = "ISO-8859-1";
constexpr uint32_t kDefaultCodePage = 1252;
constexpr size_t kLocaleNameMax = 127;

template <class Match> const LocaleRow* find(Match match) {
    // The row of zeros ends the search before the matcher sees it, so a new row must go above it.
    for (const LocaleRow* r = kLocales; r->langId || r->codePage || r->posixName; ++r)
        if (match(*r)) return r;
    return nullptr;
}

bool empty(const char* s) {
    return !s || !*s;
}

} // namespace

const LocaleRow* findByLangId(uint16_t langId) {
    return find([&](const LocaleRow& r) { return r.langId == langId; });
}

const LocaleRow* findByPosixName(const char* name) {
    if (!name) return nullptr;
    return find([&](const LocaleRow& r) { return r.posixName && strcasecmp(r.posixName, name) == 0; });
}

const LocaleRow* findByCharSet(const char* name) {
    if (!name) return nullptr;
    return find([&](const LocaleRow& r) { return r.charSet && strcasecmp(r.charSet, name) == 0; });
}

CallLocale chooseLocale(const char* localeName, const char* charSetName) {
    if (!localeName && !charSetName) {
        const LocaleRow* row = findByLangId(GetUserDefaultLangID());
        return {"", GetACP(), row && !empty(row->charSet) ? row->charSet : kDefaultCharSet};
    }
    // The two names are resolved separately and may disagree: "zh_CN" with no CharSet gives
    // "Chinese_China.1252" and ISO-8859-1.
    const LocaleRow* byName = findByPosixName(empty(localeName) ? kDefaultPosixName : localeName);
    const char* windowsName = byName && !empty(byName->windowsName) ? byName->windowsName : kDefaultWindowsName;
    const char* charSet = empty(charSetName) ? kDefaultCharSet : charSetName;
    const LocaleRow* bySet = findByCharSet(charSet);
    // An unknown CharSet is still sent as given, but its texts are converted as 1252.
    const uint32_t codePage = bySet ? bySet->codePage : kDefaultCodePage;
    char name[kLocaleNameMax + 1];
    std::snprintf(name, sizeof name, "%s.%u", windowsName, codePage);
    return {name, codePage, charSet};
}

} // namespace vq::wsagent
