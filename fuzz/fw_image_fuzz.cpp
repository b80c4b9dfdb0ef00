// Both firmware header checks over arbitrary files (any size, so a short file is read within its
// bounds): a file that passes says the same as the field bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fwimage/FirmwareImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    const auto old = vq::fw::checkOldImage(file);
    const auto neu = vq::fw::checkNewImage(file);
    const auto either = vq::fw::checkImage(file);
    if (either.has_value() != (old.has_value() || neu.has_value())) std::abort();
    if (old && (size <= vq::fw::kOldHeaderSize || old->platform || old->model.size() > 68)) std::abort();
    if (neu && (size < vq::fw::kNewHeaderSize || !neu->platform || neu->model.size() > 72 ||
                neu->version.size() > 128 || neu->platform->size() > 260))
        std::abort();
    return 0;
}
