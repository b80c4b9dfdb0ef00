/*
 * Tests the readers behind the user interface's resources: image type detection, name checks,
 * interface XML, and skins held in a folder or a zip. The first tests call the plain functions
 * with tables of input; the fixture then writes real files and archives into a temporary Resources
 * folder and reads them back through FolderResources and SkinArchive. The last test feeds the same
 * kinds of content from memory. Refusals are checked by their exact error, so a case fails even
 * when the input is refused for another reason.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ZipFixture.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "ui/services/Resources.h"

namespace vq::ui {
namespace {

using test::ZipEntry;

// Content openings of each image type, made here (a few header bytes are all the check reads).
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
// The length is given because the bytes contain zeros, and a string made from the bare literal
// would end at the first one.
const std::string kJpeg = std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11);
// The two TIFF openings carry the same values in both byte orders: "II" puts the low byte first,
// "MM" the high byte, so 42 is "*\0" in one and "\0*" in the other.
const std::string kTiffLe = std::string("II*\0\x08\0\0\0", 8);
const std::string kTiffBe = std::string("MM\0*\0\0\0\x08", 8);
const std::string kGif = "GIF89a\x01\0\x01\0";
// A BMP opening up to the size of its info header, 0x28 or 40, at offset 14. The table below has
// the same bytes with 0x29 there and expects Unknown, so "BM" alone does not make a bitmap.
const std::string kBmp = std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);

TEST(ResourcesTest, ImageTypesComeFromTheContent) {
    const struct {
        std::string bytes;
        ImageType type;
    } cases[] = {
        {kPng, ImageType::Png},
        {kJpeg, ImageType::Jpeg},
        {kTiffLe, ImageType::Tiff},
        {kTiffBe, ImageType::Tiff},
        {kGif, ImageType::Gif},
        {"GIF87a", ImageType::Gif},
        {kBmp, ImageType::Bmp},
        {"", ImageType::Unknown},
        {"\x89PN", ImageType::Unknown},
        {"BM\0\0", ImageType::Unknown},
        {std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x29\0\0\0", 18), ImageType::Unknown},
        {"<svg/>", ImageType::Unknown},
    };
    // The bytes are printed as hex on failure, since most openings are not readable text.
    for (const auto& c : cases)
        EXPECT_EQ(ImageTypeOf(c.bytes), c.type) << test::hexOf(c.bytes);
}

// Two dots are refused only as a whole path component: "a..b" and "..x/y" pass, "a/.." does not. A
// backslash counts as a separator for this check and at the start of a name, though "dir\\file"
// itself is allowed. The last case needs its length of 3 to keep the zero byte inside the name.
TEST(ResourcesTest, ResourceNamesTable) {
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"main", true},         {"skin/login.xml", true},
        {"a..b", true},         {"..x/y", true},
        {"dir\\file", true},    {"", false},
        {"/etc/passwd", false}, {"\\windows", false},
        {"..", false},          {"../x", false},
        {"a/../b", false},      {"a\\..\\b", false},
        {"a/..", false},        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeResourceName(c.name), c.safe) << c.name;
}

TEST(ResourcesTest, InterfaceFileReaderTable) {
    // One level more than kInterfaceMaxDepth, well formed otherwise, so that depth is the only
    // reason to refuse it.
    const std::string deep = [] {
        std::string open, close;
        for (int i = 0; i < kInterfaceMaxDepth + 1; ++i) {
            open += "<v>";
            close += "</v>";
        }
        return open + close;
    }();
    // Well-formed XML can still be Malformed here: a namespace prefix and an entity declared in a
    // DOCTYPE are both refused. The predefined &amp; is still decoded, as the title below shows.
    const struct {
        std::string xml;
        ResourceError result;
    } cases[] = {
        {"<window name='main'><button name='ok' title='OK'/></window>", ResourceError::Ok},
        {"<window/>", ResourceError::Ok},
        {"", ResourceError::Malformed},
        {"<window>", ResourceError::Malformed},
        {"<a:window xmlns:a='urn:x'/>", ResourceError::Malformed},
        {"<!DOCTYPE w [<!ENTITY e 'x'>]><w>&e;</w>", ResourceError::Malformed},
        {deep, ResourceError::Malformed},
    };
    for (const auto& c : cases) {
        InterfaceNode root;
        EXPECT_EQ(ParseInterface(c.xml, root), c.result) << c.xml.substr(0, 60);
    }
    InterfaceNode root;
    ASSERT_EQ(ParseInterface("<window name='main' title='Live &amp; more'>\n  <view name='grid'>\n"
                             "    <label name='status'>Ready</label>\n  </view>\n</window>",
                             root),
              ResourceError::Ok);
    EXPECT_EQ(root.element, "window");
    EXPECT_EQ(root.attribute("title"), "Live & more");
    // The window holds only line breaks and spaces around its child, and such blank text is not
    // kept.
    EXPECT_EQ(root.text, "");
    // The label sits two levels below the root, inside the view, so find() has to search deeper
    // than the direct children.
    const InterfaceNode* status = root.find("status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->element, "label");
    EXPECT_EQ(status->text, "Ready");
    EXPECT_EQ(root.find("none"), nullptr);
}

// Gives each test a fresh, empty Resources folder. It lies one level inside the temporary folder,
// which leaves room beside it for files that are not resources.
class ResourceFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = dir_.file("Resources");
        ::mkdir(folder_.c_str(), 0700);
    }
    test::TempDir dir_{"vq-resources"};
    std::string folder_;
};

TEST_F(ResourceFolderTest, ImagesAndInterfaceFilesByName) {
    test::writeFile(folder_ + "/logo.png", kPng);
    test::writeFile(folder_ + "/photo.jpg", kJpeg);
    test::writeFile(folder_ + "/named-wrong.jpg", kGif); // the content decides, not the name
    test::writeFile(folder_ + "/notes.txt", "text");
    test::writeFile(folder_ + "/main.xml", "<window name='main'/>");
    FolderResources resources(folder_);
    // A name may come with or without its extension: "logo" and "logo.png" reach the same file.
    // "../Resources/logo" would lead back to an existing image and is still BadName, so the name
    // is judged before the disk is consulted.
    const struct {
        const char* name;
        ResourceError result;
        ImageType type;
    } cases[] = {
        {"logo", ResourceError::Ok, ImageType::Png},
        {"logo.png", ResourceError::Ok, ImageType::Png},
        {"photo", ResourceError::Ok, ImageType::Jpeg},
        {"named-wrong", ResourceError::Ok, ImageType::Gif},
        {"notes.txt", ResourceError::UnknownType, ImageType::Unknown},
        {"missing", ResourceError::NotFound, ImageType::Unknown},
        {"../Resources/logo", ResourceError::BadName, ImageType::Unknown},
        {"/etc/hostname", ResourceError::BadName, ImageType::Unknown},
    };
    // A new Image for each case, so a type left by an earlier success cannot hide a wrong result;
    // after a refusal the type must be Unknown.
    for (const auto& c : cases) {
        Image image;
        EXPECT_EQ(resources.image(c.name, image), c.result) << c.name;
        EXPECT_EQ(image.type, c.type) << c.name;
    }
    InterfaceNode root;
    EXPECT_EQ(resources.interfaceFile("main", root), ResourceError::Ok);
    EXPECT_EQ(root.attribute("name"), "main");
    EXPECT_EQ(resources.interfaceFile("absent", root), ResourceError::NotFound);
}

TEST_F(ResourceFolderTest, SkinZipEntriesByNameAndTheNamedRefusals) {
    const std::string window = "<Window size='400,300'><Button name='ok'/></Window>";
    // The two large entries stand on either side of the limit: kSkinEntryMaxBytes is still read,
    // one byte more is TooLarge. The last flag of secret.xml makes it an encrypted entry.
    std::vector<ZipEntry> entries = {
        {"login.xml", window},
        {"images/bg.png", kPng},
        {"../outside.xml", "<x/>"},
        {"big.bin", std::string(kSkinEntryMaxBytes + 1, 'z')},
        {"exactly.bin", std::string(kSkinEntryMaxBytes, 'y')},
        {"secret.xml", "<x/>", false, true},
    };
    std::string zip = folder_ + "/camPilotRes.zip";
    ASSERT_TRUE(test::WriteZip(zip, entries));

    FolderResources resources(folder_);
    SkinArchive skin;
    // Opening succeeds in spite of the bad entries, because refusals are made for one entry at a
    // time.
    ASSERT_EQ(resources.openSkin("camPilotRes.zip", skin), ResourceError::Ok);
    const struct {
        const char* name;
        ResourceError result;
        size_t size;
    } cases[] = {
        {"login.xml", ResourceError::Ok, window.size()},
        {"images/bg.png", ResourceError::Ok, kPng.size()},
        {"exactly.bin", ResourceError::Ok, kSkinEntryMaxBytes},
        {"big.bin", ResourceError::TooLarge, 0},
        {"secret.xml", ResourceError::Encrypted, 0},
        {"../outside.xml", ResourceError::BadName, 0},
        {"/login.xml", ResourceError::BadName, 0},
        {"\\login.xml", ResourceError::BadName, 0},
        {"images/../login.xml", ResourceError::BadName, 0},
        {"absent.xml", ResourceError::NotFound, 0},
    };
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_EQ(skin.entry(c.name, bytes), c.result) << c.name;
        EXPECT_EQ(bytes.size(), c.size) << c.name;
    }
    std::string bytes;
    ASSERT_EQ(skin.entry("login.xml", bytes), ResourceError::Ok);
    EXPECT_EQ(bytes, window);
    // All six entries are listed, including those that entry() refuses to read.
    EXPECT_EQ(skin.names().size(), entries.size());
}

TEST_F(ResourceFolderTest, ABadCrcIsRefused) {
    const std::string content = "<Window name='crc-checked-content-0123456789'/>";
    std::string zip = folder_ + "/skin.zip";
    // The entry is stored without compression, so its text can be found and changed in the raw
    // file.
    ASSERT_TRUE(test::WriteZip(zip, {{"w.xml", content, true}}));
    std::string bytes = test::readFile(zip);
    size_t at = bytes.find(content);
    ASSERT_NE(at, std::string::npos);
    // Offset 10 is the "m" of "name", which becomes "M". The length stays the same, so every
    // offset in the archive remains right, opening succeeds, and only reading the entry can notice
    // the change.
    bytes[at + 10] ^= 0x20; // the stored bytes change, their CRC in both headers does not
    test::writeFile(zip, bytes);

    SkinArchive skin;
    ASSERT_EQ(skin.openZip(zip), ResourceError::Ok);
    std::string entry;
    EXPECT_EQ(skin.entry("w.xml", entry), ResourceError::BadCrc);
    EXPECT_TRUE(entry.empty());
    // The same archive from memory.
    SkinArchive memory;
    ASSERT_EQ(memory.openZipBytes(bytes), ResourceError::Ok);
    EXPECT_EQ(memory.entry("w.xml", entry), ResourceError::BadCrc);
}

TEST_F(ResourceFolderTest, SkinFromAFolderAndArchivesThatAreNot) {
    ::mkdir((folder_ + "/Skin").c_str(), 0700);
    test::writeFile(folder_ + "/Skin/login.xml", "<Window/>");
    // Begins with the signature of a zip entry but has no central directory, so it cannot be
    // opened as an archive.
    test::writeFile(folder_ + "/notzip.zip", "PK\x03\x04 but nothing more");
    FolderResources resources(folder_);
    SkinArchive skin;
    ASSERT_EQ(resources.openSkin("Skin", skin), ResourceError::Ok);
    std::string bytes;
    EXPECT_EQ(skin.entry("login.xml", bytes), ResourceError::Ok);
    EXPECT_EQ(bytes, "<Window/>");
    EXPECT_EQ(skin.entry("../Skin/login.xml", bytes), ResourceError::BadName);
    EXPECT_EQ(skin.entry("absent.xml", bytes), ResourceError::NotFound);
    EXPECT_EQ(resources.openSkin("notzip.zip", skin), ResourceError::BadArchive);
    // The skin was open on the folder until the line above; a failed open must not leave the
    // earlier skin in place.
    EXPECT_FALSE(skin.isOpen());
    EXPECT_EQ(resources.openSkin("absent.zip", skin), ResourceError::NotFound);
    EXPECT_EQ(skin.openZipBytes("garbage"), ResourceError::BadArchive);
}

// The maps are filled with raw file contents and not with parsed results, so type detection, XML
// parsing and zip reading still run. The scratch path is only where the archive is built before
// its bytes are taken.
TEST_F(ResourceFolderTest, MemoryDoubleServesTheSameReaders) {
    MemoryResources resources;
    resources.images["logo"] = kBmp;
    resources.interfaceFiles["main"] = "<window name='main'/>";
    resources.skinZips["skin.zip"] = test::ZipBytes({{"a.xml", "<a/>"}}, dir_.file("scratch.zip"));
    Image image;
    EXPECT_EQ(resources.image("logo", image), ResourceError::Ok);
    EXPECT_EQ(image.type, ImageType::Bmp);
    InterfaceNode root;
    EXPECT_EQ(resources.interfaceFile("main", root), ResourceError::Ok);
    SkinArchive skin;
    ASSERT_EQ(resources.openSkin("skin.zip", skin), ResourceError::Ok);
    std::string bytes;
    EXPECT_EQ(skin.entry("a.xml", bytes), ResourceError::Ok);
    EXPECT_EQ(bytes, "<a/>");
}

} // namespace
} // namespace vq::ui
