// The profile calls by Win32's rules: the application's config.ini and the like.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testsupport/TempDir.h"
#include "w32/windows.h"

namespace {

// Binary, so that line ends are compared exactly as they are stored. A file that cannot be opened
// reads as empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// The path as the Windows code builds it ("%s\%s" of a folder that ends in a separator).
std::string WindowsPath(const std::string& folder, const char* name) {
    // The folder gets its own separator and the return adds another, so "/tmp/a" and "n.ini" give
    // "\tmp\a\\n.ini". The profile calls must accept both the backslashes and the doubled one.
    std::string p = folder + "\\";
    for (char& c : p)
        if (c == '/') c = '\\';
    return p + "\\" + name;
}

// Gives each test a fresh folder.
class Profile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    // The code page set by a test would otherwise carry over to the next one; this runs after a
    // failed ASSERT as well.
    void TearDown() override { W32SetACP(1252); }
    vq::test::TempDir dir{"vq_w32ini"};
};

} // namespace

TEST_F(Profile, ReadsByWin32Rules) {
    const std::string ini = dir.file("config.ini");
    // Mixes what the parser has to cope with: CR LF ends, spaces around key, value and section
    // name, quotes, a value longer than the buffer, and the same key in two sections.
    WriteFile(ini, "; the options\r\n[VideoOption]\r\n  HintCaptureMsgEnable = true \r\nVideoFluencyEnable=false\r\n"
                   "snapPath=\"  /pictures/snap  \"\r\nlong=" +
                       std::string(40, 'L') + "\r\nempty=\r\n[ Other ]\r\nHintCaptureMsgEnable=other\r\n");
    const std::string viaBackslashes = WindowsPath(dir.path(), "config.ini");
    // count is the returned length without the terminator. The 40 letters of "long" meet a buffer
    // of 32, so 31 are copied and 31 is returned.
    struct Case {
        const char* what;
        std::string file;
        const char* section;
        const char* key;
        std::string expected;
        DWORD count;
    } cases[] = {
        {"value", ini, "VideoOption", "HintCaptureMsgEnable", "true", 4},
        {"other case", ini, "videooption", "hintcapturemsgenable", "true", 4},
        {"false", viaBackslashes, "VideoOption", "VideoFluencyEnable", "false", 5},
        {"quotes dropped, spaces inside kept", ini, "VideoOption", "snapPath", "  /pictures/snap  ", 18},
        {"cut to 31 and the terminator", ini, "VideoOption", "long", std::string(31, 'L'), 31},
        {"empty value", ini, "VideoOption", "empty", "", 0},
        {"spaces around a section name", ini, "Other", "HintCaptureMsgEnable", "other", 5},
        {"missing key", ini, "VideoOption", "VideoShowStyle", "dflt", 4},
        {"missing section", ini, "Nothing", "HintCaptureMsgEnable", "dflt", 4},
        {"missing file", dir.file("none.ini"), "VideoOption", "HintCaptureMsgEnable", "dflt", 4},
        {"a comment is no key", ini, "VideoOption", "; the options", "dflt", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char out[32];
        // Filled with x so that a missing terminator shows up as extra characters.
        memset(out, 'x', sizeof out);
        EXPECT_EQ(GetPrivateProfileStringA(c.section, c.key, "dflt", out, sizeof out, c.file.c_str()), c.count);
        EXPECT_EQ(std::string(out), c.expected);
    }
    char out[8] = "x";
    // A null default counts as an empty one, and the old "x" must be overwritten.
    EXPECT_EQ(GetPrivateProfileStringA("Nothing", "k", nullptr, out, sizeof out, ini.c_str()), 0u);
    EXPECT_STREQ(out, "");
    char list[64];
    // With no section given, the call lists the section names, each with its own terminator: 12
    // bytes for "VideoOption" and 6 for "Other" make 18. One more null closes the list and is not
    // counted, hence the 19 bytes compared below.
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, list, sizeof list, ini.c_str()), 18u);
    EXPECT_EQ(std::string(list, 19), std::string("VideoOption\0Other\0", 18) + '\0');
}

TEST_F(Profile, NumbersOrTheDefault) {
    const std::string ini = dir.file("n.ini");
    WriteFile(ini, "[s]\nrecTimeLength=30\nnegative=-2\nword=abc\ntail=12px\n");
    EXPECT_EQ(GetPrivateProfileIntA("s", "recTimeLength", 5, ini.c_str()), 30u);
    // The call returns an unsigned number; the cast brings back the sign.
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("s", "negative", 5, ini.c_str())), -2);
    // The default is for a missing key or file. A key whose text has no leading digits gives 0,
    // and "12px" gives the 12 it starts with.
    EXPECT_EQ(GetPrivateProfileIntA("s", "word", 5, ini.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntA("s", "tail", 5, ini.c_str()), 12u);
    EXPECT_EQ(GetPrivateProfileIntA("s", "missing", 5, ini.c_str()), 5u);
    EXPECT_EQ(GetPrivateProfileIntA("s", "recTimeLength", 5, dir.file("none.ini").c_str()), 5u);
}

TEST_F(Profile, WritesKeepOtherLinesAndNullsRemove) {
    const std::string ini = dir.file("w.ini");
    // A write makes the file and the section.
    ASSERT_TRUE(
        WritePrivateProfileStringA("VideoOption", "snapPath", "/snap", WindowsPath(dir.path(), "w.ini").c_str()));
    // Read through the plain path, which shows that the backslash spelling reached the same file.
    EXPECT_EQ(ReadFile(ini), "[VideoOption]\nsnapPath=/snap\n");
    WriteFile(ini, "; kept\n[VideoOption]\nsnapPath=/old\n\n[Keep]\nk = v ; as it was\n");
    // Each step works on the file the one before it left, so their order matters. Names match in
    // either case; a replaced line takes the key as the caller spelled it, while the section line
    // stays as it was. A new key goes ahead of the blank line that ends its section. A null value
    // removes the key, a null key the whole section, and removing what is not there still
    // succeeds.
    struct Step {
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } steps[] = {
        {"videooption", "SNAPPATH", "/new", "; kept\n[VideoOption]\nSNAPPATH=/new\n\n[Keep]\nk = v ; as it was\n"},
        {"VideoOption", "recPath", "/rec",
         "; kept\n[VideoOption]\nSNAPPATH=/new\nrecPath=/rec\n\n[Keep]\nk = v ; as it was\n"},
        {"VideoOption", "snappath", nullptr, "; kept\n[VideoOption]\nrecPath=/rec\n\n[Keep]\nk = v ; as it was\n"},
        {"New", "a", "1", "; kept\n[VideoOption]\nrecPath=/rec\n\n[Keep]\nk = v ; as it was\n\n[New]\na=1\n"},
        {"videoOPTION", nullptr, nullptr, "; kept\n[Keep]\nk = v ; as it was\n\n[New]\na=1\n"},
        {"Keep", "missing", nullptr, "; kept\n[Keep]\nk = v ; as it was\n\n[New]\na=1\n"},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(WritePrivateProfileStringA(s.section, s.key, s.value, ini.c_str()));
        EXPECT_EQ(ReadFile(ini), s.after) << (s.key ? s.key : "(section)");
    }
    // A line break in a value would split it into two lines of the file, so it is refused.
    EXPECT_FALSE(WritePrivateProfileStringA("Keep", "k", "two\nlines", ini.c_str()));
    // The file is created when missing, but not the folders above it.
    EXPECT_FALSE(WritePrivateProfileStringA("Keep", "k", "v", dir.file("no/such/folder.ini").c_str()));
}

// Under code page 936 the texts are GBK: a double-byte character is compared as it stands (its
// trail byte may look like an ASCII letter or "\"), and a cut never splits one.
TEST_F(Profile, GbkUnderCodePage936) {
    ASSERT_TRUE(W32SetACP(936));
    const std::string ini = dir.file("gbk.ini");
    // "视频" and "路径" and "录像"; 0xC2 0x5C is a character whose trail byte is "\".
    const std::string section = "\xCA\xD3\xC6\xB5", key = "\xC2\xB7\xBE\xB6", value = "\xC2\xBC\xCF\xF1\xC2\x5C";
    ASSERT_TRUE(WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), ini.c_str()));
    char out[32];
    // Three characters of two bytes each; the last byte, "\", must come back unchanged.
    EXPECT_EQ(GetPrivateProfileStringA(section.c_str(), key.c_str(), "", out, sizeof out, ini.c_str()), 6u);
    EXPECT_EQ(std::string(out), value);
    // 0xC1 0x41 and 0xC1 0x61 are two characters, not one in two cases.
    WriteFile(ini, "[s]\n\xC1\x41=upper\n");
    // The trail bytes 0x41 and 0x61 are "A" and "a", so folding case byte by byte would wrongly
    // find the key.
    EXPECT_EQ(GetPrivateProfileStringA("s", "\xC1\x61", "none", out, sizeof out, ini.c_str()), 4u);
    EXPECT_STREQ(out, "none");
    // Case still does not matter for single-byte letters: "S" finds [s].
    EXPECT_EQ(GetPrivateProfileStringA("S", "\xC1\x41", "none", out, sizeof out, ini.c_str()), 5u);
    // Five bytes of room: two characters, not two and a half.
    WriteFile(ini, "[s]\nv=\xC2\xBC\xCF\xF1\xC2\xB7\n");
    char small[6];
    // Six bytes less the terminator leave five. The third character would need bytes five and six,
    // so it is dropped whole and 4 is returned.
    EXPECT_EQ(GetPrivateProfileStringA("s", "v", "", small, sizeof small, ini.c_str()), 4u);
    EXPECT_EQ(std::string(small), "\xC2\xBC\xCF\xF1");
    // A GBK file name with a trail byte of "\" is not split at it.
    const std::string name = dir.path() + "/\xC2\x5C.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "1", name.c_str()));
    // Looks for the exact bytes of the name, so a file written under a name split at 0x5C would
    // not be found.
    EXPECT_EQ(::access(name.c_str(), F_OK), 0);
}
