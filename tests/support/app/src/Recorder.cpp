/*
 * Logs calls by name and picks their results, and holds the helpers that turn arguments, handles
 * and output texts into a form tests can compare. A result comes from the name's queue first, then
 * its default, then the fallback of the caller.
 */
#include "apptest/Recorder.h"

#include <cstring>

namespace vq::apptest {

namespace {
constexpr uintptr_t kHandleBase = 0x7e570000;
constexpr int32_t kMostHandles = 0xffff;
} // namespace

size_t Recorder::count(const std::string& name) const {
    size_t n = 0;
    for (const Call& c : calls)
        n += c.name == name;
    return n;
}

std::vector<Call> Recorder::callsOf(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}

std::vector<std::string> Recorder::names() const {
    std::vector<std::string> out;
    for (const Call& c : calls)
        out.push_back(c.name);
    return out;
}

// Appends, so repeated scripting extends the queue.
void Recorder::willReturn(const std::string& name, std::initializer_list<int32_t> values) {
    for (int32_t v : values)
        queued_[name].push_back(v);
}

void Recorder::setDefault(const std::string& name, int32_t value) {
    defaults_[name] = value;
}

// Queued values 5 and 6 with a default of 1 give 5, 6, 1, 1; the fallback counts only without a
// default.
int32_t Recorder::record(const std::string& name, std::vector<std::string> args, int32_t fallback) {
    calls.push_back({name, std::move(args)});
    auto q = queued_.find(name);
    if (q != queued_.end() && !q->second.empty()) {
        int32_t v = q->second.front();
        q->second.pop_front();
        return v;
    }
    auto d = defaults_.find(name);
    return d == defaults_.end() ? fallback : d->second;
}

std::string Arg(const char* text) {
    return text ? std::string(text) : std::string("(null)");
}
std::string Arg(int64_t number) {
    return std::to_string(number);
}

void* MakeHandle(int32_t serial) {
    return reinterpret_cast<void*>(kHandleBase + static_cast<uintptr_t>(serial));
}

// Gives 0 for pointers outside the range that MakeHandle uses, so serials start at 1 and end at
// 0xffff.
int32_t HandleSerial(const void* handle) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    if (v <= kHandleBase || v > kHandleBase + kMostHandles) return 0;
    return static_cast<int32_t>(v - kHandleBase);
}

// Null reads "null", serial 2 reads "h2", and a foreign pointer reads "ptr", since its address
// would differ between runs.
std::string HandleArg(const void* handle) {
    if (!handle) return "null";
    int32_t serial = HandleSerial(handle);
    if (!serial) return "ptr";
    std::string text = "h";
    return text.append(std::to_string(serial));
}

void CopyOut(const std::string& value, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return;
    // Zeroing the whole buffer also supplies the terminator: a size of 4 keeps three characters.
    std::memset(buffer, 0, static_cast<size_t>(size));
    size_t n = value.size() < static_cast<size_t>(size - 1) ? value.size() : static_cast<size_t>(size - 1);
    std::memcpy(buffer, value.data(), n);
}

} // namespace vq::apptest
