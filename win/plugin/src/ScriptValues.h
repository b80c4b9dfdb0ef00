// The conversions between script values and the control's argument and result types: numbers,
// texts in the local code page, and results handed to the browser as UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ScriptMethods.h"
#include "npapi/npapi.h"

namespace np {

// One converted argument: the number, or the local code page text (never null for a text).
struct ScriptArgument {
    int32_t number = 0;
    const char* text = nullptr;
};

// What a control method gave back: a number, or a text (hasText false: the method gave none).
struct MethodOutput {
    int32_t number = 0;
    bool hasText = false;
    std::string text;
};

// A 32-bit integer as it is; a double truncated toward zero, clamped to the 32-bit range, NaN as 0.
// False for every other kind of value.
bool NumberFromVariant(const NPVariant& value, int32_t* number);

struct LocalTextFree {
    void operator()(char* text) const { delete[] text; }
};
using LocalText = std::unique_ptr<char[], LocalTextFree>;

// The string's UTF-8 bytes in the local code page, in a new zeroed buffer of 2 x length + 2 bytes;
// characters the code page lacks become its default character. An empty or unconvertible string
// gives an empty text. Null only for a value that is not a string, or when memory runs out.
char* NPVariantToLocalString(const NPVariant& value);

// The method's output as the browser's result: a number, or its text converted from the local
// code page to UTF-8 in memory from the browser's allocator ("<NULL>" when there is no text). The
// result stays void when the allocator fails.
void StoreMethodOutput(MethodResult kind, const MethodOutput& output, NPVariant* result);

} // namespace np
