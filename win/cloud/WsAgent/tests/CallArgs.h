// Calls any WsAgent export with arguments made from its own parameter types, addressed by their
// documented positions (1-based): a text at position p is "a<p>" unless set, every text buffer has
// `bufferSize` bytes, a record array holds `capacity` records, and the four time-outs are given.
// The outputs stay readable by position after the call.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "WsAgent/WsAgent.h"

namespace vq::test {

class CallArgs {
public:
    explicit CallArgs(std::string endpoint) { set(1, endpoint); }

    // The text at position p; nullptr sends NULL.
    CallArgs& set(int position, std::optional<std::string> text) {
        texts_[position] = std::move(text);
        return *this;
    }
    int32_t bufferSize = 512;
    int32_t capacity = 4;
    int32_t timeouts[4] = {5, 5, 5, 0};
    bool nullOutputs = false;       // every output pointer NULL
    std::vector<int> nullPositions; // these output pointers NULL

    template <class... A> int32_t invoke(int32_t (*fn)(A...)) {
        outputs_.clear();
        return invokeAt(fn, std::index_sequence_for<A...>{});
    }

    // Outputs by position.
    std::string text(int position) const { return std::string(bytes(position).data()); }
    template <class T> const T& block(int position) const {
        return *reinterpret_cast<const T*>(bytes(position).data());
    }
    template <class T> const T& record(int position, int index) const {
        return reinterpret_cast<const T*>(bytes(position).data())[index];
    }
    int32_t integer(int position) const { return block<int32_t>(position); }
    // The raw bytes of an output, as the call left them.
    const std::vector<char>& bytes(int position) const { return outputs_.at(position); }

private:
    template <class... A, size_t... I> int32_t invokeAt(int32_t (*fn)(A...), std::index_sequence<I...>) {
        using Types = std::tuple<void, A...>; // element I is the type before parameter I
        constexpr size_t n = sizeof...(A);
        return fn(value<A, std::tuple_element_t<I, Types>>(static_cast<int>(I) + 1, static_cast<int>(n))...);
    }

    template <class T, class Before> T value(int position, int count) {
        if constexpr (std::is_same_v<T, const char*>) {
            auto it = texts_.find(position);
            if (it == texts_.end()) {
                const std::string number = std::to_string(position);
                texts_[position] = "a" + number;
                it = texts_.find(position);
            }
            return it->second ? it->second->c_str() : nullptr;
        } else if constexpr (std::is_same_v<T, int32_t>) {
            if (position > count - 4) return timeouts[position - (count - 4) - 1];
            if constexpr (std::is_same_v<Before, char*>) return bufferSize;
            return capacity;
        } else {
            using Target = std::remove_pointer_t<T>;
            size_t size = sizeof(Target);
            if constexpr (std::is_same_v<T, char*>) size = static_cast<size_t>(bufferSize);
            if constexpr (std::is_same_v<T, DeviceInfoRecord*> || std::is_same_v<T, CompactDeviceInfoRecord*>)
                size *= static_cast<size_t>(capacity > 0 ? capacity : 1);
            std::vector<char>& out = outputs_[position];
            out.assign(size + 1, '\x5A'); // filled, so that what the call clears shows
            out[size] = '\0';
            const bool null =
                nullOutputs || std::find(nullPositions.begin(), nullPositions.end(), position) != nullPositions.end();
            return null ? nullptr : reinterpret_cast<T>(out.data());
        }
    }

    std::map<int, std::optional<std::string>> texts_;
    std::map<int, std::vector<char>> outputs_;
};

} // namespace vq::test
