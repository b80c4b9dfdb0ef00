// Targets a hostile caller names instead of a file of its own: a FIFO without a reader (an open
// for writing would wait for one), a device node, and a symlink to a file of the user's. Tests
// hand each to a writer and check that it was refused, did not wait on the FIFO and left the
// linked file as it was.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vq::test {

class HostileFiles {
public:
    struct Target {
        const char* kind;
        std::string path;
    };
    // Made in folder (which must exist); ok() tells whether all could be made.
    explicit HostileFiles(const std::string& folder)
        : fifo_(folder + "/fifo"), link_(folder + "/link"), linked_(folder + "/users-own-file"),
          device_(folder + "/null") {
        std::ofstream(linked_, std::ios::binary) << kLinkedContent;
        ok_ = mkfifo(fifo_.c_str(), 0600) == 0 && symlink(linked_.c_str(), link_.c_str()) == 0;
        // A node of the test's own (the null device's numbers): a writer that wrongly replaced or
        // renamed onto it would spoil no device of the machine. Without the right to make one
        // (not root), the system's /dev/null, which such a writer could not replace either.
        if (mknod(device_.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device_ = "/dev/null";
    }
    bool ok() const { return ok_; }
    const std::string& fifo() const { return fifo_; }
    const std::string& link() const { return link_; }
    std::vector<Target> targets() const { return {{"FIFO", fifo_}, {"device node", device_}, {"symlink", link_}}; }
    // The file behind the symlink still holds what it held, and every target is what it was.
    bool unchanged() const {
        std::ifstream in(linked_, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        struct stat st {};
        return content == kLinkedContent && lstat(fifo_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) &&
               lstat(link_.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && lstat(device_.c_str(), &st) == 0 &&
               S_ISCHR(st.st_mode);
    }

    // Runs call on a thread of its own; true when it returned within boundMs. A call still
    // waiting then (on the FIFO) is released by opening the FIFO's reading end, so the test can
    // fail without hanging.
    template <class Call> bool ReturnsWithoutWaiting(Call call, int boundMs = 5000) const {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            call();
            done = true;
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (!done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool returned = done;
        int reader = -1;
        for (int tries = 0; !done && tries < 2000; ++tries) {
            if (reader < 0) reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker.join();
        if (reader >= 0) close(reader);
        return returned;
    }

    static constexpr const char* kLinkedContent = "the user's own notes";

private:
    std::string fifo_, link_, linked_, device_;
    bool ok_ = false;
};

} // namespace vq::test
