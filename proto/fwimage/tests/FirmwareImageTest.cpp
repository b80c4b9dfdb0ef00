/*
 * Checks the firmware CRC and the image checks on files built in memory. test::makeImage turns an
 * ImageSpec into file bytes, and small changes to the spec spoil or vary parts of the image.
 * fw::checkImage is tested for acceptance and for the texts it returns, while checkOldImage and
 * checkNewImage both get the same bytes to show which fault each reports. The CRC is compared with
 * a second implementation, test::zlibVariantCrc.
 */
#include <gtest/gtest.h>

#include <random>

#include "FirmwareImageMaker.h"
#include "fwimage/FirmwareImage.h"

using namespace vq;
using vq::test::ImageSpec;

TEST(FirmwareCrc, MatchesTheDefinitionAndZlib) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(fw::DoCRC32Calc(0, abc, 3), 0xCA6598D0u);
    // An empty range gives 0 and not the start value, so the start 0x1234 must not leak into the
    // result.
    EXPECT_EQ(fw::DoCRC32Calc(0x1234, abc, 0), 0u);
    // The fixed seed gives the same bytes on every run, so a failing offset, length and start can
    // be reproduced.
    std::mt19937 rng(7);
    // Large enough for the last combination of the sweep below: offset 8 plus length 4090 ends at
    // 4098.
    std::vector<uint8_t> buf(4099);
    for (auto& b : buf)
        b = static_cast<uint8_t>(rng());
    // Every length around the 8-byte steps, every alignment, several start values.
    for (size_t offset = 0; offset < 9; ++offset)
        for (size_t len : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 1000u, 4090u})
            for (uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0xCA6598D0u})
                ASSERT_EQ(fw::DoCRC32Calc(start, buf.data() + offset, len),
                          test::zlibVariantCrc(start, buf.data() + offset, len))
                    << offset << " " << len << " " << start;
}

TEST(FirmwareImage, CheckTable) {
    // Sets the layout first and then applies the change, so a row states only what differs from a
    // default image. The parameter is auto because each lambda in the table has its own type.
    auto with = [](bool newLayout, auto change) {
        ImageSpec s;
        s.newLayout = newLayout;
        change(s);
        return test::makeImage(s);
    };
    auto none = [](ImageSpec&) {};
    // The rows mark the limits: an old image needs more than its 480 header bytes, a new one
    // passes with exactly 992. Format "0.9" passes, while "1.0.1" and even "1.0.0a" fail. The
    // lengths near 2^32 aim at 32-bit wrap: 0xFFFFFFFF - 479 + 480 is 2^32, which would become 0,
    // and 991 does the same for 992.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool passes;
        bool newLayout;
    } cases[] = {
        {"old, good", with(false, none), true, false},
        {"new, good", with(true, none), true, true},
        {"old, bad header check", with(false, [](ImageSpec& s) { s.badHeaderCheck = true; }), false, false},
        {"new, bad first header check", with(true, [](ImageSpec& s) { s.badHeaderCheck = true; }), false, true},
        {"new, bad second header check", with(true, [](ImageSpec& s) { s.badSecondHeaderCheck = true; }), false, true},
        {"old, bad data check", with(false, [](ImageSpec& s) { s.badDataCheck = true; }), false, false},
        {"new, bad data check", with(true, [](ImageSpec& s) { s.badDataCheck = true; }), false, true},
        {"old, length one short", with(false, [](ImageSpec& s) { s.lengthDelta = -1; }), false, false},
        {"new, length one long", with(true, [](ImageSpec& s) { s.lengthDelta = 1; }), false, true},
        {"old, length near 2^32", with(false, [](ImageSpec& s) { s.lengthDelta = 0xFFFFFFFFll - 1000 - 479; }), false,
         false},
        {"new, length near 2^32", with(true, [](ImageSpec& s) { s.lengthDelta = 0xFFFFFFFFll - 1000 - 991; }), false,
         true},
        {"old, exactly 480 bytes", with(false, [](ImageSpec& s) { s.data.clear(); }), false, false},
        {"new, exactly 992 bytes", with(true, [](ImageSpec& s) { s.data.clear(); }), true, true},
        {"new, format 0.9", with(true, [](ImageSpec& s) { s.formatVersion = "0.9"; }), true, true},
        {"new, format 1.0.1", with(true, [](ImageSpec& s) { s.formatVersion = "1.0.1"; }), false, true},
        {"new, format 1.0.0a", with(true, [](ImageSpec& s) { s.formatVersion = "1.0.0a"; }), false, true},
        {"new, word at 4 not zero", with(true, [](ImageSpec& s) { s.word4 = 1; }), false, true},
        {"empty file", {}, false, false},
        {"short file", std::vector<uint8_t>(700, 0), false, false},
    };
    for (const auto& c : cases) {
        // An exact-size copy, so a read past the end is caught.
        std::vector<uint8_t> exact(c.file.begin(), c.file.end());
        auto info = fw::checkImage(exact);
        // Stops the test at the first wrong verdict. After it, an empty info means the refusal was
        // expected, and the loop skips the field checks that would dereference it.
        ASSERT_EQ(info.has_value(), c.passes) << c.what;
        if (!info) continue;
        EXPECT_EQ(info->layout, c.newLayout ? fw::Layout::kNew : fw::Layout::kOld) << c.what;
        EXPECT_EQ(info->model, "QV-CAM") << c.what;
        EXPECT_EQ(info->version, "2.4.1") << c.what;
        // The old layout must yield no platform at all, which is different from an empty text.
        EXPECT_EQ(info->platform, c.newLayout ? std::optional<std::string>("hi3518") : std::nullopt) << c.what;
    }
}

TEST(FirmwareImage, TextsStayInsideTheirFields) {
    // Texts longer than their fields must come back cut at the field size, and one that fills its
    // field exactly must come back whole, with no terminator to stop the reader.
    ImageSpec s;
    s.model = std::string(80, 'M');     // the field holds 72
    s.platform = std::string(300, 'P'); // and 260
    s.version = std::string(128, 'V');
    // The image is a temporary that is gone after this statement, so the texts compared below must
    // be held by info itself.
    auto info = fw::checkImage(test::makeImage(s));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->model, std::string(72, 'M'));
    EXPECT_EQ(info->version, std::string(128, 'V'));
    EXPECT_EQ(info->platform, std::string(260, 'P'));
    ImageSpec old;
    old.newLayout = false;
    // A version that starts with a dash must be returned unchanged.
    old.version = "-1.20.3";
    old.model = std::string(68, 'O');
    info = fw::checkImage(test::makeImage(old));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "-1.20.3");
    EXPECT_EQ(info->model, std::string(68, 'O'));
}

TEST(FirmwareImage, TheFirstFailedCheckIsNamed) {
    using F = fw::ImageFault;
    auto with = [](bool newLayout, auto change) {
        ImageSpec s;
        s.newLayout = newLayout;
        change(s);
        return test::makeImage(s);
    };
    // Each image goes through both checks, so a row has one expected fault for the old layout and
    // one for the new. Intact images of the other layout are refused too, with kSizeMismatch or
    // kFormatVersion.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        F old, neu;
    } cases[] = {
        // An old image's bytes at offset 8 sort after "1.0.0".
        {"old, good", with(false, [](ImageSpec&) {}), F::kNone, F::kFormatVersion},
        {"new, good", with(true, [](ImageSpec&) {}), F::kSizeMismatch, F::kNone},
        {"old, bad header check", with(false, [](ImageSpec& s) { s.badHeaderCheck = true; }), F::kHeaderCheck,
         F::kFormatVersion},
        {"old, bad data check", with(false, [](ImageSpec& s) { s.badDataCheck = true; }), F::kDataCheck,
         F::kFormatVersion},
        {"new, bad first header check", with(true, [](ImageSpec& s) { s.badHeaderCheck = true; }), F::kSizeMismatch,
         F::kHeaderCheck},
        {"new, bad second header check", with(true, [](ImageSpec& s) { s.badSecondHeaderCheck = true; }),
         F::kSizeMismatch, F::kSecondHeaderCheck},
        {"new, bad data check", with(true, [](ImageSpec& s) { s.badDataCheck = true; }), F::kSizeMismatch,
         F::kDataCheck},
        {"new, word at 4 not zero", with(true, [](ImageSpec& s) { s.word4 = 1; }), F::kSizeMismatch, F::kNewLayoutMark},
        // The format version is looked at before the size.
        {"new, format 1.0.1 and a wrong size",
         with(true,
              [](ImageSpec& s) {
                  s.formatVersion = "1.0.1";
                  // Two faults at once: only a check that tests the format version before the size
                  // reports kFormatVersion here.
                  s.lengthDelta = 5;
              }),
         F::kSizeMismatch, F::kFormatVersion},
        {"480 bytes", std::vector<uint8_t>(480, 0), F::kTooShort, F::kTooShort},
        {"991 bytes", std::vector<uint8_t>(991, 0), F::kSizeMismatch, F::kTooShort},
    };
    for (const auto& c : cases) {
        // Receives whatever the checks fill in; only the returned fault is compared.
        fw::FirmwareInfo info;
        EXPECT_EQ(fw::checkOldImage(c.file, info), c.old) << c.what;
        EXPECT_EQ(fw::checkNewImage(c.file, info), c.neu) << c.what;
    }
}
