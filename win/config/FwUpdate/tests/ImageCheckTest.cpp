// Both image check exports over files on disk: the code table, the texts they report, and the
// caller's buffers (cleared, cut to size - 1, never written past).
#include <gtest/gtest.h>

#include <cstring>

#include "FwTestFiles.h"
#include "FwUpdate/FwUpdate.h"

using namespace fwtest;

namespace {

// Expected output texts. A row that gives {} expects three empty strings, which is also what a
// cleared buffer reads as.
struct Texts {
    std::string version, model, platform;
};

// Each row names a file and the code expected from the old export and from Ex. The same file can
// get different codes: a good new image is -3 for the old export and 0 for Ex, while a good old
// image is 0 for both.
TEST(ImageCheck, TheCodesOfBothExports) {
    FwFiles files;
    struct Case {
        // Printed with a failed expectation, as the rows share the same checks in one loop.
        const char* what;
        std::string path;
        // The two sparse rows rest on 64-bit sizes: 2^32 + 1480 and 2^32 + 1992 have 1480 and 1992
        // in their low 32 bits, so a size cut to 32 bits would seem to fit the header.
        int32_t old, ex;
        Texts texts; // of Ex on success
    } cases[] = {
        {"no path", "", -1, -1, {}},
        {"no such file", files.path("none.bin"), -2, -2, {}},
        {"a folder", files.path(""), -2, -2, {}},
        {"empty file", files.write("empty.bin", {}), -3, -3, {}},
        {"old, good", files.write("old.bin", image(false)), 0, 0, {"2.4.1", "QV-CAM", "ZEP6710"}},
        {"new, good", files.write("new.bin", image(true)), -3, 0, {"2.4.1", "QV-CAM", "hi3518"}},
        {"new, one data byte",
         files.write("new1.bin", image(true, [](ImageSpec& s) { s.data.assign(1, 7); })),
         -3,
         0,
         {"2.4.1", "QV-CAM", "hi3518"}},
        // The old check fails; the new one then reads an old header's bytes at offset 8, which sort after "1.0.0".
        {"old, bad header check",
         files.write("o1.bin", image(false, [](ImageSpec& s) { s.badHeaderCheck = true; })),
         -4,
         -5,
         {}},
        {"old, bad data check",
         files.write("o2.bin", image(false, [](ImageSpec& s) { s.badDataCheck = true; })),
         -4,
         -5,
         {}},
        {"old, length one short",
         files.write("o3.bin", image(false, [](ImageSpec& s) { s.lengthDelta = -1; })),
         -3,
         -5,
         {}},
        {"old, 480 bytes", files.write("o4.bin", image(false, [](ImageSpec& s) { s.data.clear(); })), -3, -3, {}},
        {"new, 992 bytes", files.write("n0.bin", image(true, [](ImageSpec& s) { s.data.clear(); })), -3, -3, {}},
        {"new, bad first header check",
         files.write("n1.bin", image(true, [](ImageSpec& s) { s.badHeaderCheck = true; })),
         -3,
         -4,
         {}},
        {"new, bad second header check",
         files.write("n2.bin", image(true, [](ImageSpec& s) { s.badSecondHeaderCheck = true; })),
         -3,
         -4,
         {}},
        {"new, bad data check",
         files.write("n3.bin", image(true, [](ImageSpec& s) { s.badDataCheck = true; })),
         -3,
         -4,
         {}},
        {"new, word at 4 not 0", files.write("n4.bin", image(true, [](ImageSpec& s) { s.word4 = 9; })), -3, -5, {}},
        {"new, format 1.0.1 and a wrong size",
         files.write("n5.bin", image(true,
                                     [](ImageSpec& s) {
                                         // Sorts after "1.0.0". The size is wrong too, yet -5 is
                                         // expected and not -3, so this row pins which verdict
                                         // comes first.
                                         s.formatVersion = "1.0.1";
                                         s.lengthDelta = 7;
                                     })),
         -3,
         -5,
         {}},
        {"new, format 0.9 and a wrong size",
         files.write("n6.bin", image(true,
                                     [](ImageSpec& s) {
                                         // Sorts before "1.0.0", so the format is accepted and the
                                         // wrong size decides: -3. The next row has the same
                                         // format with a right size and expects 0.
                                         s.formatVersion = "0.9";
                                         s.lengthDelta = 7;
                                     })),
         -3,
         -3,
         {}},
        {"new, format 0.9",
         files.write("n7.bin", image(true, [](ImageSpec& s) { s.formatVersion = "0.9"; })),
         -3,
         0,
         {"2.4.1", "QV-CAM", "hi3518"}},
        // Sizes are 64-bit: 4 GiB more than the header says is not a match in the low 32 bits.
        {"old header, 4 GiB longer", files.sparse("o4g.bin", (1ull << 32) + 1480, image(false)), -3, -5, {}},
        {"new header, 4 GiB longer", files.sparse("n4g.bin", (1ull << 32) + 1992, image(true)), -3, -3, {}},
        {"short file", files.write("short.bin", std::vector<uint8_t>(700, 0x31)), -3, -3, {}},
    };
    for (const auto& c : cases) {
        char version[64], model[64], platform[64];
        // The filler makes untouched bytes visible: without it, a buffer that was never cleared
        // could pass by chance.
        std::memset(version, 'x', sizeof version);
        std::memset(model, 'x', sizeof model);
        std::memset(platform, 'x', sizeof platform);
        // The empty path stands for a null pointer here; the second call below passes the empty
        // string itself, and both must give -1.
        const char* path = c.path.empty() ? nullptr : c.path.c_str();
        EXPECT_EQ(QueryFirmwareUpdateFileInfo(path, version, sizeof version, model, sizeof model), c.old) << c.what;
        // No buffers at all: the code must not depend on whether the caller wants the texts.
        EXPECT_EQ(QueryFirmwareUpdateFileInfo(c.path.c_str(), nullptr, 0, nullptr, 0), c.path.empty() ? -1 : c.old)
            << c.what;
        if (c.old == 0) {
            EXPECT_STREQ(version, c.texts.version.c_str()) << c.what;
            EXPECT_STREQ(model, c.texts.model.c_str()) << c.what;
        } else {
            // Compares all 64 bytes, not just up to the first NUL, so a failed call must have
            // cleared the whole buffer.
            EXPECT_EQ(std::string(version, sizeof version), std::string(sizeof version, '\0')) << c.what;
            EXPECT_EQ(std::string(model, sizeof model), std::string(sizeof model, '\0')) << c.what;
        }
        std::memset(version, 'x', sizeof version);
        // Ex can succeed where the old export has just failed, so its texts are checked against
        // the row on their own.
        EXPECT_EQ(QueryFirmwareUpdateFileInfoEx(path, version, sizeof version, model, sizeof model, platform,
                                                sizeof platform),
                  c.ex)
            << c.what;
        // These run on failure too: the row's texts are then empty, so each buffer must start with
        // a NUL.
        EXPECT_STREQ(version, c.texts.version.c_str()) << c.what;
        EXPECT_STREQ(model, c.texts.model.c_str()) << c.what;
        EXPECT_STREQ(platform, c.texts.platform.c_str()) << c.what;
        // No expected platform contains an x, so one found here is filler the call left behind,
        // even past the terminator.
        EXPECT_EQ(std::string(platform, sizeof platform).find('x'), std::string::npos) << c.what;
    }
}

// Uses texts of known length, so that each buffer size falls below, at or just above what the text
// needs: 13 characters of version, 72 of model and 11 of platform, each plus a NUL.
TEST(ImageCheck, ShortBuffersStayTerminatedAndNothingIsWrittenPastThem) {
    FwFiles files;
    const std::string newPath = files.write("new.bin", image(true, [](ImageSpec& s) {
                                                s.model = std::string(72, 'M'); // fills its field: no NUL in the file
                                                s.version = "10.20.30-beta";
                                                s.platform = "hi3518ev200";
                                            }));
    // The leading minus belongs to the text and must come back with it.
    const std::string oldPath = files.write("old.bin", image(false, [](ImageSpec& s) { s.version = "-1.22.333"; }));
    struct Case {
        const char* what;
        // Sizes handed to the export, not the real allocations, which are 80 bytes each.
        int32_t versionSize, modelSize, platformSize;
        // The text expected after the cut to size - 1: a version size of 6 leaves "10.20", a
        // platform size of 3 leaves "hi".
        std::string version, model, platform;
    } cases[] = {
        {"size 1", 1, 1, 1, "", "", ""},
        {"short", 6, 4, 3, "10.20", "MMM", "hi"},
        {"exactly the text", 14, 73, 12, "10.20.30-beta", std::string(72, 'M'), "hi3518ev200"},
        {"size 0: left alone", 0, 0, 0, "", "", ""},
    };
    for (const auto& c : cases) {
        // Each buffer sits inside a larger one whose bytes past its size must stay as they were.
        std::string version(80, '#'), model(80, '#'), platform(80, '#');
        // Truncation is not an error: 0 is expected for each row, even when the sizes are 0.
        ASSERT_EQ(QueryFirmwareUpdateFileInfoEx(newPath.c_str(), version.data(), c.versionSize, model.data(),
                                                c.modelSize, platform.data(), c.platformSize),
                  0)
            << c.what;
        // Compares one buffer in two parts, the bytes inside the given size and those after it.
        auto check = [&](const std::string& buffer, int32_t size, const std::string& want, const char* which) {
            // With size 0 there is no room even for a NUL, so all 80 bytes must still be filler.
            if (size == 0) {
                EXPECT_EQ(buffer, std::string(80, '#')) << c.what << " " << which;
                return;
            }
            // The text and then NULs up to the size. For size 6 and "10.20" that is five
            // characters and one NUL; for size 1 it is a single NUL.
            EXPECT_EQ(buffer.substr(0, size), want + std::string(size - want.size(), '\0')) << c.what << " " << which;
            // The filler from the given size on must survive: with size 6, the last 74 bytes. A
            // terminator written at index size would show here.
            EXPECT_EQ(buffer.substr(size), std::string(80 - size, '#')) << c.what << " " << which;
        };
        check(version, c.versionSize, c.version, "version");
        check(model, c.modelSize, c.model, "model");
        check(platform, c.platformSize, c.platform, "platform");
    }
    // The old export gets the same cut, with real arrays: five characters and the NUL fill
    // version.
    char version[6], model[64];
    ASSERT_EQ(QueryFirmwareUpdateFileInfo(oldPath.c_str(), version, sizeof version, model, sizeof model), 0);
    EXPECT_STREQ(version, "-1.22"); // "-1.22.333" cut to 5
    char platform[4];
    // Ex reads the old image too, and here only its platform is checked.
    ASSERT_EQ(QueryFirmwareUpdateFileInfoEx(oldPath.c_str(), version, sizeof version, model, sizeof model, platform,
                                            sizeof platform),
              0);
    // "ZEP6710" cut to 3, with the fourth byte for the NUL.
    EXPECT_STREQ(platform, "ZEP");
}

} // namespace
