#pragma once
// What the post reads from outside: a picture's location as the strip or the window holds it, and
// Tencent's answer to a publish. They stand apart from the posting calls for the fuzz build.
#include <string>
#include <string_view>

namespace vq::app {

// The local path of a picture's location: a "file://" URL (percent escapes decoded) or an absolute
// path as it stands. Empty for anything else (another host or scheme, a relative path, a NUL).
std::string pathOfImageLocation(const std::string& location);

// "success" for <ret>0</ret>, "fail" for another number; otherwise the body itself, cut to 200
// bytes (the caller shows nothing for it).
std::string readTencentPublishAnswer(std::string_view body);

} // namespace vq::app
