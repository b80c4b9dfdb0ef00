// A private temporary folder (under $TMPDIR or /tmp), removed with everything in it at the end.
#pragma once

#include <string>

namespace vq::test {

class TempDir {
public:
    // prefix: the start of the folder's name, so a leftover tells which test made it.
    explicit TempDir(const std::string& prefix = "vq");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

} // namespace vq::test
