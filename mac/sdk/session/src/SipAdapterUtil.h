#pragma once
// Small helpers the adapter's source files share.
#include <algorithm>
#include <string>
#include <vector>

#include "session/SipAdapter.h"
#include "session/TermDevice.h"

namespace vq::sdk::adapterdetail {

inline std::string text(const TermDevice::Text& t) {
    return t ? *t : std::string();
}

template <class T> bool contains(const std::vector<T>& v, const T& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}
template <class T> void erase(std::vector<T>& v, const T& x) {
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

// The refusal of a request the SIP event thread would not (or could not) be given.
inline bool notQueued(int64_t* error) {
    if (error) *error = kAdapterErrNotQueued;
    return false;
}

} // namespace vq::sdk::adapterdetail
