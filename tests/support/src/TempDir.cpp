/*
 * Makes a uniquely named directory under TMPDIR or /tmp and removes it with its contents at
 * destruction; an empty path_ means it could not be made.
 */
#include "testsupport/TempDir.h"

#include <cstdlib>
#include <filesystem>

namespace vq::test {

TempDir::TempDir(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the name it chose into tmpl itself.
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

} // namespace vq::test
