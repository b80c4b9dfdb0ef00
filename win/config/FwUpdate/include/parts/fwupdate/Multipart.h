// The multipart form body of a firmware upload: the part's file name, the boundary token and the
// three texts that go around the image bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace fwupdate {

// The name given to the image part when the path ends with a separator.
constexpr const char* kDefaultPartFileName = "FirmwareUpdate.bin";
constexpr size_t kPartFileNameMax = 259;

// The last component of the path (after its last "\" or "/"), cut to 259 characters, with `"`, CR
// and LF percent-encoded so it cannot leave its quoted parameter; "FirmwareUpdate.bin" when empty.
std::string partFileName(const char* path);

// "7d" and the low bytes of five pseudo-random values: 12 lower-case hex digits.
std::string boundaryToken(const std::array<int, 5>& values);
// The same with the process's generator seeded from the current time, as the upload makes it.
std::string freshBoundaryToken();

struct MultipartTexts {
    std::string first;  // the "Language" field and its value
    std::string second; // the head of the file part
    std::string last;   // the closing delimiter
    size_t textLength() const { return first.size() + second.size() + last.size(); }
};
MultipartTexts multipartTexts(const std::string& token, const std::string& fileName);

// The extra header lines of the upload: Content-Type with the boundary, and Content-Length.
std::string uploadHeaderLines(const std::string& token, int64_t bodyLength);

} // namespace fwupdate
