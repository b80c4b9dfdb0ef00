// What every recording fake of the application's libraries shares: the calls in order, each as
// its export's name and its arguments as texts, and scripted return values per export.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace vq::apptest {

struct Call {
    std::string name;
    std::vector<std::string> args; // texts as given ("(null)" for none), numbers in decimal, handles "h<n>"
};

class Recorder {
public:
    std::vector<Call> calls;

    size_t count(const std::string& name) const;
    std::vector<Call> callsOf(const std::string& name) const;
    // The names of every call, in order.
    std::vector<std::string> names() const;

    // The next calls of the export return these in turn, then its default.
    void willReturn(const std::string& name, std::initializer_list<int32_t> values);
    void setDefault(const std::string& name, int32_t value);

protected:
    // Records the call and gives its scripted result (the fallback when none is scripted).
    int32_t record(const std::string& name, std::vector<std::string> args, int32_t fallback = 0);

private:
    std::map<std::string, std::deque<int32_t>> queued_;
    std::map<std::string, int32_t> defaults_;
};

// Argument texts.
std::string Arg(const char* text);
std::string Arg(int64_t number);
// The fakes' handles are small tokens: h1, h2, ... ("null" for none, "ptr" for any other pointer).
void* MakeHandle(int32_t serial);
std::string HandleArg(const void* handle);
int32_t HandleSerial(const void* handle); // 0 when it is not a fake handle

// Copies a value into a caller's buffer as the libraries do: cleared, at most size - 1 bytes.
void CopyOut(const std::string& value, char* buffer, int32_t size);

} // namespace vq::apptest
