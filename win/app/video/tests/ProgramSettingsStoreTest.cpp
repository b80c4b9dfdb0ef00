// The program settings store in a registry and per-user folders of the test's own: what each reader
// gets from a missing key, missing values, empty and differing folder texts and config.ini's texts;
// that the writers write what they are given and never make the key; the program folder's "/".
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "com/Registry.h"
#include "foundation/UserFolders.h"
#include "shell/RememberedLogin.h"
#include "testsupport/TempDir.h"
#include "video/ProgramSettingsStore.h"
#include "w32/windows.h"

namespace {

using app::SettingsReader;

// The open asks only for read access and never creates the key, so the check cannot disturb the
// state it reports. Any failure to open counts as absent.
bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, app::kAppRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The environment variables and the registry instance belong to the whole process, not to the
// fixture. Each test therefore sets them in SetUp and gives them up in TearDown, and two of these
// tests must not run at once in one process.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty path the folders below would become "/data" and "/config" at the root of
        // the file system, so the test stops here.
        ASSERT_FALSE(folder.path().empty());
        setenv("XDG_DATA_HOME", (folder.path() + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder.path() + "/config").c_str(), 1);
        // This is the folder that Media() names, without its last "/". Pointing the shared
        // registry at a new folder keeps one test's keys out of the next.
        vq::com::RegistryTree::Instance().Open(folder.path() + "/data/Vistelo");
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the registry is turned away
        // from the folder while it still exists.
        vq::com::RegistryTree::Instance().Open("");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    // The caller owns the handle and must close it. It is opened for writing only, so reading a
    // value back needs an open of its own. A failed creation is reported but does not stop the
    // test.
    static HKEY MakeKey() {
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExA(HKEY_CURRENT_USER, app::kAppRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        return key;
    }
    // The size counts the terminating zero, as is usual for REG_SZ. The result is not checked, so
    // a failed write shows up only as a wrong value in the later comparison.
    static void SetText(HKEY key, const char* name, const std::string& text) {
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    }
    static void SetDword(HKEY key, const char* name, DWORD value) {
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next read. Earlier content is replaced. A stream makes no folders, so the folder must
    // exist first or nothing is written.
    static void WriteIni(const std::string& text) { std::ofstream(app::ConfigIniPath()) << text; }
    std::string Media() const { return folder.path() + "/data/Vistelo/"; }
    vq::test::TempDir folder{"vq_program_settings"};
};

TEST_F(StoreTest, TheFoldersAreThePerUserOnes) {
    EXPECT_EQ(app::DefaultMediaFolder(), Media());
    EXPECT_EQ(app::ConfigIniPath(), folder.path() + "/config/Vistelo/config.ini");
}

// The registry rows of the table, read by the live video window (the reader of every value).
TEST_F(StoreTest, EachRegistryStateGivesItsValues) {
    // For a row with key false the lists of texts and numbers are not used, since there is no key
    // to put them in.
    struct Row {
        const char* what;
        bool key;
        std::vector<std::pair<const char*, std::string>> texts;
        std::vector<std::pair<const char*, DWORD>> numbers;
        std::string snap, rec; // "" for the media folder
        // These are the expected recTimeLength, HintCaptureMsgEnable, VideoFluencyEnable,
        // VideoShowStyle and PTZ_SPEED. Two defaults depend on the key itself: without it fluency
        // and speed are 0, with an empty key they are 1 and 3.
        int32_t length, hint, fluency, style, speed;
    } rows[] = {
        {"no key", false, {}, {}, "", "", 10, 1, 0, 0, 0},
        {"key without values", true, {}, {}, "", "", 10, 1, 1, 0, 3},
        {"empty folder texts", true, {{"snapPath", ""}, {"recPath", ""}}, {}, "", "", 10, 1, 1, 0, 3},
        {"different folders",
         true,
         {{"snapPath", "/srv/snap/"}, {"recPath", "/srv/rec/"}},
         {{"recTimeLength", 25}, {"HintCaptureMsgEnable", 0}},
         "/srv/snap/",
         "/srv/rec/",
         25,
         0,
         1,
         0,
         3},
        {"every value",
         true,
         {{"snapPath", "/srv/a/"}, {"recPath", "/srv/a/"}},
         {{"recTimeLength", 0},
          {"HintCaptureMsgEnable", 1},
          {"VideoFluencyEnable", 0},
          {"VideoShowStyle", 2},
          {"PTZ_SPEED", 7}},
         "/srv/a/",
         "/srv/a/",
         0,
         1,
         0,
         2,
         7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts without the key, otherwise values of the row before would remain and
        // hide a default. In the first row there is nothing to delete, and the result is ignored.
        W32RegDeleteTree(HKEY_CURRENT_USER, app::kAppRegistryKey);
        if (r.key) {
            HKEY key = MakeKey();
            for (const auto& [name, text] : r.texts)
                SetText(key, name, text);
            for (const auto& [name, value] : r.numbers)
                SetDword(key, name, value);
            RegCloseKey(key);
        }
        const app::ProgramSettings s = app::LoadProgramSettings(SettingsReader::ShowVideo);
        EXPECT_EQ(s.keyOpened, r.key);
        // An empty stored text is expected to act like a missing one: both give the media folder,
        // never an empty path.
        EXPECT_EQ(s.snapPath, r.snap.empty() ? Media() : r.snap);
        EXPECT_EQ(s.recPath, r.rec.empty() ? Media() : r.rec);
        EXPECT_EQ(s.recTimeLength, r.length);
        EXPECT_EQ(s.hintCapture, r.hint);
        EXPECT_EQ(s.fluency, r.fluency);
        EXPECT_EQ(s.showStyle, r.style);
        EXPECT_EQ(s.ptzSpeed, r.speed);
        // The other readers leave the speed alone; reading made no key.
        EXPECT_EQ(app::LoadProgramSettings(SettingsReader::ProgramSetting).ptzSpeed, 0);
        EXPECT_EQ(KeyExists(), r.key);
    }
}

TEST_F(StoreTest, TheVideoOptionsByReaderAndText) {
    using V = app::VideoOptions;
    // The first field is disableCheckLostPackets and the last is enableAutoByeVideo. Only the
    // first has a default that differs between the readers.
    const V allOn{true, true, true, true, true};
    const V settingsDefault{false, true, true, true, true};
    // No file: the settings window shows the lost-packet check unticked, the players run with it off.
    EXPECT_EQ(app::ReadVideoOptions(app::ConfigIniPath(), SettingsReader::ProgramSetting), settingsDefault);
    EXPECT_EQ(app::ReadVideoOptions(app::ConfigIniPath(), SettingsReader::SDMediaWnd), allOn);
    EXPECT_EQ(app::ReadVideoOptions(app::ConfigIniPath(), SettingsReader::ShowVideo), allOn);
    EXPECT_EQ(app::LoadProgramSettings(SettingsReader::ProgramSetting).options, settingsDefault);

    // Nothing has made this folder yet, and WriteIni would fail silently without it.
    vq::foundation::MakeFolders(folder.path() + "/config/Vistelo");
    WriteIni("[VideoOption]\ndisableCheckLostPackets=TRUE\nenableShowWarningPop=True\nenableIntelligentCorrect=1\n"
             "enableP2POptimization=yes\nenableAutoByeVideo=true\n");
    // "TRUE", "True" and "true" count as true whatever their case, while "1" and "yes" give false.
    // The defaults of those two keys are true, so a key with another text is read as false and
    // does not fall back to the default.
    const V read{true, false, false, false, true};
    for (SettingsReader reader :
         {SettingsReader::ProgramSetting, SettingsReader::SDMediaWnd, SettingsReader::ShowVideo})
        EXPECT_EQ(app::ReadVideoOptions(app::ConfigIniPath(), reader), read);
    // A key the file lacks takes the reader's default.
    WriteIni("[VideoOption]\nenableAutoByeVideo=false\n");
    // Only the last field comes from the file. The first four are the reader's defaults, so the
    // first is false here and true for ShowVideo below.
    EXPECT_EQ(app::ReadVideoOptions(app::ConfigIniPath(), SettingsReader::ProgramSetting),
              (V{false, true, true, true, false}));
    EXPECT_EQ(app::ReadVideoOptions(app::ConfigIniPath(), SettingsReader::ShowVideo),
              (V{true, true, true, true, false}));
}

TEST_F(StoreTest, WritingTheOptionsWritesAllFiveAndMakesTheFolder) {
    // SDMediaWnd defaults to true for every option, so the two false values read back at the end
    // can only come from the file.
    const app::VideoOptions o{true, false, true, false, true};
    app::WriteVideoOptions(app::ConfigIniPath(), o);
    std::ifstream in(app::ConfigIniPath());
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    // The search fixes the lower-case spelling of the values but not the order of the lines.
    for (const char* line : {"disableCheckLostPackets=true", "enableShowWarningPop=false",
                             "enableIntelligentCorrect=true", "enableP2POptimization=false", "enableAutoByeVideo=true"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
    EXPECT_EQ(app::ReadVideoOptions(app::ConfigIniPath(), SettingsReader::SDMediaWnd), o);
}

TEST_F(StoreTest, TheWritersNeverMakeTheKey) {
    EXPECT_FALSE(app::WriteFolderSettings("/srv/x/", 5, 0));
    EXPECT_FALSE(app::WritePlaySettings(1, 2));
    // The first argument is the old speed and the second the new one. They differ here, so a write
    // is needed and fails for want of the key.
    EXPECT_FALSE(app::WritePtzSpeed(3, 4));
    EXPECT_TRUE(app::WritePtzSpeed(4, 4)); // unchanged: nothing to write
    EXPECT_FALSE(KeyExists());
}

TEST_F(StoreTest, TheWritersWriteTheirValuesTheFolderTwiceWithoutTerminator) {
    // The writers need an existing key, so it is made and its handle closed at once.
    RegCloseKey(MakeKey());
    ASSERT_TRUE(app::WriteFolderSettings("/srv/shots/", 15, 0));
    ASSERT_TRUE(app::WritePlaySettings(0, 1));
    ASSERT_TRUE(app::WritePtzSpeed(3, 6));
    const app::ProgramSettings s = app::LoadProgramSettings(SettingsReader::ShowVideo);
    EXPECT_EQ(s.snapPath, "/srv/shots/");
    EXPECT_EQ(s.recPath, "/srv/shots/");
    EXPECT_EQ(s.recTimeLength, 15);
    EXPECT_EQ(s.hintCapture, 0);
    EXPECT_EQ(s.fluency, 0);
    EXPECT_EQ(s.showStyle, 1);
    EXPECT_EQ(s.ptzSpeed, 6);
    HKEY key = nullptr;
    // The value is read raw because the text from LoadProgramSettings does not show whether a
    // terminator was stored.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, app::kAppRegistryKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    char value[64]{};
    DWORD type = 0, size = sizeof value;
    ASSERT_EQ(RegQueryValueExA(key, "recPath", nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // "/srv/shots/" has 11 characters; with a terminator the size would be 12. The size went in as
    // the buffer's 64 bytes and came back as the stored length.
    EXPECT_EQ(size, 11u);
    RegCloseKey(key);
}

// Both kinds of slash end a folder. A buffer of 5 holds "/opt" and the terminator, and this cut
// still returns 0. A name without a separator, or a null one, gives "/" and -1.
TEST(ModuleDirectory, TheFolderKeepsItsSeparator) {
    const struct {
        const char* name;
        size_t size;
        const char* folder;
        int result;
    } rows[] = {
        {"/opt/vistelo/Vistelo", 260, "/opt/vistelo/", 0},
        {"/Vistelo", 260, "/", 0},
        {"D:\\Apps\\X\\run.exe", 260, "D:\\Apps\\X\\", 0},
        {"/opt/vistelo/Vistelo", 5, "/opt", 0},
        {"Vistelo", 260, "/", -1},
        {nullptr, 260, "/", -1},
    };
    for (const auto& r : rows) {
        char out[260];
        // After this fill the terminator that the text comparison relies on has to come from the
        // function itself.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(app::ModuleDirectoryOf(r.name, out, r.size), r.result) << (r.name ? r.name : "null");
        EXPECT_STREQ(out, r.folder);
    }
    char here[MAX_PATH]{};
    EXPECT_EQ(GetModuleDirectory(here, sizeof here), 0);
    EXPECT_EQ(std::string(here), vq::foundation::ProgramFolder() + "/");
    // The path names a folder, so FileExists is true for folders as well as files.
    EXPECT_TRUE(FileExists(here));
    EXPECT_FALSE(FileExists((std::string(here) + "no-such-file").c_str()));
    EXPECT_FALSE(FileExists(""));
}

} // namespace
