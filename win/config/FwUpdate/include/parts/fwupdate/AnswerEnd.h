// Where an HTTP answer ends, found while it arrives: after the head for an answer without a body,
// at Content-Length, or after the last chunk and its trailer. Interim 1xx answers are passed over.
// An answer whose end its head does not give (no length, or a head or chunk it cannot read) ends
// only with the connection or a silence, which the receive loop sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace fwupdate {

class AnswerEnd {
public:
    // noBody: the request was HEAD, whose answer has a head only.
    explicit AnswerEnd(bool noBody = false) : noBody_(noBody) {}

    // received: every byte of the answer so far, from its first (more than at the last call).
    // The answer's length once its end is among them.
    std::optional<size_t> look(std::string_view received);

    // True when only the peer's close or a silence can end the answer.
    bool endsWithConnection() const { return phase_ == Phase::kUntilClose; }

private:
    enum class Phase { kHead, kBody, kChunkLine, kChunkData, kTrailer, kDone, kUntilClose };
    bool readHead(std::string_view head); // sets the phase for what follows it
    bool step(std::string_view received); // one move forward; false when it needs more bytes

    bool noBody_;
    Phase phase_ = Phase::kHead;
    size_t pos_ = 0;     // where the part being read starts
    size_t scanned_ = 0; // kHead: the bytes already searched for the blank line
    uint64_t end_ = 0;   // kBody, kChunkData: where that part ends
};

// A chunk-size line or a trailer line longer than this makes the end unknown.
constexpr size_t kChunkLineMax = 1024;

} // namespace fwupdate
