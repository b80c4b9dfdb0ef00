/*
 * Converts script values to the control's numbers and local code page texts, and method outputs
 * back to script values. Incoming texts are new[] buffers the caller must free, while outgoing
 * ones come from the browser's allocator because the browser frees them.
 */
#include "ScriptValues.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "BrowserFuncs.h"
#include "TextCodec/TextCodec.h"

namespace np {

namespace {
constexpr const char* kNoText = "<NULL>";
}

bool NumberFromVariant(const NPVariant& value, int32_t* number) {
    if (NPVARIANT_IS_INT32(value)) {
        *number = NPVARIANT_TO_INT32(value);
        return true;
    }
    if (!NPVARIANT_IS_DOUBLE(value)) return false;
    const double d = NPVARIANT_TO_DOUBLE(value);
    // NaN and out-of-range values are handled first because casting them to int32_t is undefined.
    // So 3000000000.0 gives 2147483647 and -3.9 gives -3.
    if (std::isnan(d))
        *number = 0;
    else if (d >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        *number = std::numeric_limits<int32_t>::max();
    else if (d <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        *number = std::numeric_limits<int32_t>::min();
    else
        *number = static_cast<int32_t>(d); // truncation toward zero
    return true;
}

char* NPVariantToLocalString(const NPVariant& value) {
    if (!NPVARIANT_IS_STRING(value)) return nullptr;
    const NPString& string = NPVARIANT_TO_STRING(value);
    const size_t length = string.UTF8Characters ? string.UTF8Length : 0;
    const size_t size = 2 * length + 2;
    char* local = new (std::nothrow) char[size]();
    if (!local || length == 0) return local;
    char* utf8 = new (std::nothrow) char[length + 1];
    if (!utf8) {
        delete[] local;
        return nullptr;
    }
    // The browser's string is counted and need not end in a zero, which the converter relies on,
    // so it gets a terminated copy.
    std::memcpy(utf8, string.UTF8Characters, length);
    utf8[length] = '\0';
    // A failed conversion leaves the cleared buffer: an empty text.
    UTF8ToLocalCharSet(utf8, local, static_cast<int>(size), nullptr);
    delete[] utf8;
    return local;
}

void StoreMethodOutput(MethodResult kind, const MethodOutput& output, NPVariant* result) {
    VOID_TO_NPVARIANT(*result);
    if (kind == MethodResult::Number) {
        INT32_TO_NPVARIANT(output.number, *result);
        return;
    }
    const char* local = output.hasText ? output.text.c_str() : kNoText;
    // This first call only measures. The length excludes the terminator, hence the extra byte in
    // the allocation and in the second call's size.
    const int length = LocalCharSetToUTF8(local, nullptr, 0, nullptr); // 0 for an unconvertible text
    auto* utf8 = static_cast<char*>(NPN_MemAlloc(static_cast<uint32_t>(length) + 1));
    if (!utf8) return;
    if (length > 0)
        LocalCharSetToUTF8(local, utf8, length + 1, nullptr);
    else
        utf8[0] = '\0';
    STRINGN_TO_NPVARIANT(utf8, static_cast<uint32_t>(length), *result);
}

} // namespace np
