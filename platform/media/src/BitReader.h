// Reads bits most significant first from a bounded byte range. Past the end it yields zeros and
// remembers the overrun, so a parser reads a whole header and checks failed() once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq::media {

class BitReader {
public:
    // With escapes, an 03 byte after two zero bytes is dropped (H.264 emulation prevention).
    BitReader(const std::uint8_t* data, std::size_t size, bool escapes) : p_(data), n_(size), escapes_(escapes) {}

    std::uint32_t bits(int count) {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i)
            v = (v << 1) | bit();
        return v;
    }

    std::uint32_t bit() {
        if (left_ == 0 && !load()) return 0;
        --left_;
        return (cur_ >> left_) & 1u;
    }

    // Unsigned exp-Golomb; more than 31 leading zeros cannot be a 32-bit value and fails.
    std::uint32_t ue() {
        int zeros = 0;
        while (bit() == 0) {
            if (failed_ || ++zeros > 31) {
                failed_ = true;
                return 0;
            }
        }
        const std::uint64_t v = (std::uint64_t{1} << zeros) - 1 + bits(zeros);
        return static_cast<std::uint32_t>(v);
    }

    std::int64_t se() {
        const std::uint64_t k = ue();
        return (k & 1) ? static_cast<std::int64_t>((k + 1) / 2) : -static_cast<std::int64_t>(k / 2);
    }

    bool failed() const { return failed_; }

private:
    bool load() {
        if (escapes_ && zeros_ >= 2 && pos_ < n_ && p_[pos_] == 3) {
            ++pos_;
            zeros_ = 0;
        }
        if (pos_ >= n_) {
            failed_ = true;
            return false;
        }
        cur_ = p_[pos_++];
        zeros_ = cur_ == 0 ? zeros_ + 1 : 0;
        left_ = 8;
        return true;
    }

    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    bool escapes_;
    int zeros_ = 0;
    std::uint32_t cur_ = 0;
    int left_ = 0;
    bool failed_ = false;
};

} // namespace vq::media
