// JpegSave: files decoded by libavcodec's mjpeg decoder (not libjpeg-turbo) come back at the
// picture's size within 30 dB; a snapshot that cannot be written whole leaves no file behind.
#include "media/JpegSave.h"
#include "mediaclips/MediaClips.h"
#include "testmedia/MediaCheck.h"

#include <gtest/gtest.h>

#include "testsupport/HostileFiles.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vq::peers;
using namespace vq::testmedia;

namespace {

// Runs f in a child process (process-wide limits, another user); its result code.
int inChild(const std::function<int()>& f) {
    // The child's negative result is negated to fit an exit status and negated again here: -3
    // leaves as exit code 3 and comes back as -3. Only one byte survives, so codes must lie in 0
    // to -255.
    const pid_t pid = fork();
    // _exit ends the child without unwinding, so destructors of the parent's copied objects, the
    // TempDir among them, do not run a second time in the child.
    if (pid == 0) _exit(static_cast<unsigned char>(-f()));
    int status = 0;
    // 1000 lies outside what an exit status can give, so a failed fork or a child killed by a
    // signal matches no expected code.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1000;
    return -WEXITSTATUS(status);
}

TEST(JpegSave, DecodesBackAtThePictureSize) {
    TempDir dir;
    // 1280x720 fills whole 16-pixel blocks, 636x476 ends inside one, 321x241 has odd sides that
    // 4:2:0 chroma cannot halve evenly, and 1x1 is the smallest picture. Every round after the
    // first writes over the previous round's file.
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1280, 720}, {636, 476}, {321, 241}, {1, 1}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Bytes picture;
        ASSERT_TRUE(makeTestPicture(w, h, picture));
        const std::string path = dir.file("snap.jpg");
        ASSERT_EQ(YUV420PToJpegFile(path.c_str(), picture.data(), w, h, 0), JPEGSAVE_OK);
        ASSERT_NO_FATAL_FAILURE(expectJpegOf(path, picture, w, h));
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"snap.jpg"}); // no temporary file left
    }
}

TEST(JpegSave, ReplacesAnEarlierFile) {
    TempDir dir;
    const std::string path = dir.file("snap.jpg");
    // Three bytes that are no JPEG: decoding can succeed below only if the new picture took their
    // place.
    ASSERT_TRUE(writeFileBytes(path, Bytes{'o', 'l', 'd'}));
    Bytes picture;
    ASSERT_TRUE(makeTestPicture(64, 48, picture));
    ASSERT_EQ(YUV420PToJpegFile(path.c_str(), picture.data(), 64, 48, 0), JPEGSAVE_OK);
    int w = 0, h = 0;
    Bytes decoded;
    EXPECT_TRUE(decodeJpeg(path, w, h, decoded));
}

TEST(JpegSave, FailureLeavesNoFile) {
    TempDir dir;
    // The child that runs as another user must be able to pass through this folder, or the open
    // would fail here and not at the read-only one.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    Bytes picture;
    ASSERT_TRUE(makeTestPicture(320, 240, picture));
    const std::string locked = dir.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    const std::string full = dir.file("full");
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    const std::string earlier = full + "/snap.jpg";
    ASSERT_TRUE(writeFileBytes(earlier, Bytes{'o', 'l', 'd'}));
    const std::string taken = dir.file("taken");
    ASSERT_EQ(mkdir(taken.c_str(), 0755), 0);
    // A folder under the very name the snapshot asks for, so the target exists but is not a
    // regular file.
    ASSERT_EQ(mkdir((taken + "/snap.jpg").c_str(), 0755), 0);

    struct Case {
        const char* name;
        std::string folder;
        std::function<int()> run;
        int result;
        std::vector<std::string> left; // what the folder holds afterwards
    };
    // Each run executes in its own child, so a dropped user or a lowered limit never reaches the
    // next case. The expected lists name what the set-up above made, in the order entries() gives.
    const std::vector<Case> cases = {
        {"missing folder",
         dir.path(),
         [&] { return YUV420PToJpegFile(dir.file("missing/snap.jpg").c_str(), picture.data(), 320, 240, 0); },
         JPEGSAVE_ERR_OPEN,
         {"full", "locked", "taken"}},
        {"folder not writable",
         locked,
         [&] {
             // Root writes anywhere: the snapshot is taken as another user.
             if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return -100;
             // The group was changed before the user, since a process that has given up root may
             // no longer change its group.
             return YUV420PToJpegFile((locked + "/snap.jpg").c_str(), picture.data(), 320, 240, 0);
         },
         JPEGSAVE_ERR_OPEN,
         {}},
        {"write fails",
         full,
         [&] {
             // The default action of SIGXFSZ kills the process; ignored, it lets the write past
             // the limit return an error that the code under test can report.
             std::signal(SIGXFSZ, SIG_IGN);
             // No file of this process may grow past 1000 bytes, which the coded 320x240 picture
             // has to exceed for this case to fail as expected.
             const rlimit small{1000, 1000};
             if (setrlimit(RLIMIT_FSIZE, &small) != 0) return -100;
             return YUV420PToJpegFile(earlier.c_str(), picture.data(), 320, 240, 0);
         },
         JPEGSAVE_ERR_WRITE,
         {"snap.jpg"}},
        {"name taken by a folder", // no regular file: refused before a picture is coded
         taken,
         [&] { return YUV420PToJpegFile((taken + "/snap.jpg").c_str(), picture.data(), 320, 240, 0); },
         JPEGSAVE_ERR_OPEN,
         {"snap.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inChild(c.run), c.result);
        // Listed by the parent once the child is gone, so a temporary file the child left behind
        // would show up here.
        EXPECT_EQ(entries(c.folder), c.left);
    }
    Bytes kept;
    ASSERT_TRUE(readFileBytes(earlier, kept));
    EXPECT_EQ(kept, (Bytes{'o', 'l', 'd'})); // the earlier snapshot survives a failed one
}

// The picture's rename would replace what is at the target: a FIFO, a device node or a symlink
// there is refused and left as it was, without waiting on the FIFO.
TEST(JpegSave, WritesOnlyOverRegularFiles) {
    TempDir dir;
    vq::test::HostileFiles hostile(dir.path());
    ASSERT_TRUE(hostile.ok());
    Bytes picture;
    ASSERT_TRUE(makeTestPicture(64, 48, picture));
    for (const auto& target : hostile.targets()) {
        // Reset for each target to a value the check below rejects, so a call that sets nothing
        // cannot pass on the previous target's result.
        int32_t r = JPEGSAVE_OK;
        EXPECT_TRUE(hostile.ReturnsWithoutWaiting([&] {
            r = YUV420PToJpegFile(target.path.c_str(), picture.data(), 64, 48, 0);
        })) << target.kind;
        EXPECT_EQ(r, JPEGSAVE_ERR_OPEN) << target.kind;
    }
    EXPECT_TRUE(hostile.unchanged());
    // The hostile targets stay in this folder, so the names are searched for a temporary's mark
    // and not compared with a fixed list.
    for (const std::string& name : entries(dir.path()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << "no temporary left: " << name;
    // With this mask a file created as 0666 ends up as 0640; a snapshot left with a temporary
    // file's private 0600 would fail the check below.
    const mode_t mask = umask(027);
    const std::string path = dir.file("snap.jpg");
    ASSERT_EQ(YUV420PToJpegFile(path.c_str(), picture.data(), 64, 48, 0), JPEGSAVE_OK);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the user's usual mode";
}

TEST(JpegSave, Arguments) {
    TempDir dir;
    const std::string path = dir.file("a.jpg");
    // A 16x16 picture in 4:2:0 takes 256 luma bytes and two chroma planes of 64, 384 in all.
    const Bytes picture(static_cast<std::size_t>(16 * 16 * 3 / 2), 128);
    EXPECT_EQ(YUV420PToJpegFile(nullptr, picture.data(), 16, 16, 0), JPEGSAVE_ERR_ARG);
    EXPECT_EQ(YUV420PToJpegFile("", picture.data(), 16, 16, 0), JPEGSAVE_ERR_ARG);
    EXPECT_EQ(YUV420PToJpegFile(path.c_str(), nullptr, 16, 16, 0), JPEGSAVE_ERR_ARG);
    EXPECT_EQ(YUV420PToJpegFile(path.c_str(), picture.data(), 0, 16, 0), JPEGSAVE_ERR_ARG);
    EXPECT_EQ(YUV420PToJpegFile(path.c_str(), picture.data(), 16, -2, 0), JPEGSAVE_ERR_ARG);
    // Three of the refused calls had a usable path, so an empty folder shows that arguments are
    // checked before a file is created.
    EXPECT_TRUE(entries(dir.path()).empty());
    EXPECT_STREQ(JpegSaveErrorName(JPEGSAVE_ERR_RENAME), "JPEGSAVE_ERR_RENAME");
}

} // namespace
