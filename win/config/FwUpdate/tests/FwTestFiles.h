#pragma once
// Firmware files for the tests: images of both layouts written into a private folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FirmwareImageMaker.h"
#include "testsupport/TempDir.h"

namespace fwtest {

using vq::test::ImageSpec;

template <class Change> std::vector<uint8_t> image(bool newLayout, Change change) {
    ImageSpec s;
    s.newLayout = newLayout;
    change(s);
    return vq::test::makeImage(s);
}
inline std::vector<uint8_t> image(bool newLayout) {
    return image(newLayout, [](ImageSpec&) {});
}

class FwFiles {
public:
    // The path of a new file holding bytes.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(vq::test::writeFile(path, bytes)) << path;
        return path;
    }
    // A file of that size that holds only `start` and then a hole (sparse): a size check sees it
    // without the disk.
    std::string sparse(const std::string& name, uint64_t size, const std::vector<uint8_t>& start = {}) const {
        const std::string path = dir_.file(name);
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << path;
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
            EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
            ::close(fd);
        }
        return path;
    }
    std::string path(const std::string& name) const { return dir_.file(name); }

private:
    vq::test::TempDir dir_{"vq-fwupdate"};
};

} // namespace fwtest
