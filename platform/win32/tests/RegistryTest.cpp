// The registry calls by Win32's rules, over a folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "RegistryHive.h"
#include "testsupport/TempDir.h"
#include "w32/windows.h"

namespace {

// A file that cannot be opened yields an empty string, the same as an empty file, so callers
// compare against text they know to be there. Binary mode keeps the bytes exact.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The answer depends on the folder opened last, so this is asked for again after SetUp rather than
// kept between tests.
std::string FilePath(HKEY root) {
    char path[4096];
    W32RegistryFilePath(root, path, sizeof path);
    return path;
}

// The registry calls take no registry object, so the open folder is state shared by the whole
// process. Each test gets a new fixture, and with it a new folder and an empty registry.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal check, because with an empty path the folder opened below would be "data" under
        // the root of the file system. A failure here also keeps the test body from running.
        ASSERT_FALSE(folder.path().empty());
        // Given the Windows way, to show the folder's separators are read too.
        std::string windowsStyle = folder.path();
        for (char& c : windowsStyle)
            if (c == '/') c = '\\';
        // The literal stands for two backslashes before "data". KeptAcrossARestartInOneFilePerRoot
        // expects the path back with a single slash there, so a doubled separator has to count as
        // one.
        ASSERT_EQ(W32RegistryOpenFolder((windowsStyle + "\\\\data").c_str()), ERROR_SUCCESS);
    }
    // Moves the registry off "data" while the temporary folder object still exists: TearDown runs
    // before the fixture's members are destroyed.
    void TearDown() override { W32RegistryOpenFolder(folder.file("unused").c_str()); }

    // Uses EXPECT because ASSERT needs a function that returns void; on failure the caller gets a
    // null key. The disposition is not looked at, so the key may be new or already there. The
    // caller closes the handle.
    HKEY Create(HKEY root, const char* path) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        return key;
    }
    // Passes exactly the bytes given, without the string's own terminator. A caller that wants the
    // terminator stored appends '\0': "/rec" is 4 bytes, "/rec" plus '\0' is 5.
    LSTATUS SetText(HKEY key, const char* name, const std::string& bytes) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size()));
    }
    // Hands back the status instead of checking it, since several tests expect the write to be
    // refused.
    LSTATUS SetDword(HKEY key, const char* name, DWORD v) {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }

    vq::test::TempDir folder{"vq_w32reg"};
};

} // namespace

// The application tells a missing key from a missing value (each has its own default), and
// opening never makes a key.
TEST_F(Registry, AMissingKeyAndAMissingValueFailApartAndOpenNeverCreates) {
    // Starts as null so that the check after the failed open shows that no handle was given out.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\campilot", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // The same open again: had the first one made the key, this one would succeed.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\campilot", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(::access(FilePath(HKEY_CURRENT_USER).c_str(), F_OK), -1) << "opening wrote the root";

    HKEY made = Create(HKEY_CURRENT_USER, "Software\\campilot");
    DWORD disposition = 0;
    HKEY again = nullptr;
    // The same path in other case must reach the key just made, which the disposition confirms.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\CAMPILOT", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\campilot", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, value = 0, size = sizeof value;
    // Here the key opened and only the value is absent. The error code equals the one for a
    // missing key, so a caller tells the two apart by which call failed.
    EXPECT_EQ(RegQueryValueExA(key, "recTimeLength", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(key, "Missing", 0, KEY_READ, &again), ERROR_FILE_NOT_FOUND);
    // Two opens of one key need two closes, and closing the first handle must leave the second one
    // valid.
    for (HKEY k : {made, key})
        EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

// Values keep their type and bytes; a short buffer gets ERROR_MORE_DATA and the size needed.
TEST_F(Registry, ValuesKeepTypeAndBytesAndShortBuffersGetTheSizeNeeded) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\campilot");
    // A long text without a terminator: it must come back with 2047 bytes, neither cut nor given a
    // terminator.
    const std::string path(2047, 'p');
    // The zero bytes show that the length comes from the size argument and not from a search for a
    // terminator.
    const BYTE binary[] = {0, 1, 0xFF};
    ASSERT_EQ(SetText(key, "snapPath", std::string("C:\\snap") + '\0'), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, "recPath", path), ERROR_SUCCESS); // written without the terminator
    ASSERT_EQ(SetDword(key, "PTZ_SPEED", 7), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "blob", 0, REG_BINARY, binary, sizeof binary), ERROR_SUCCESS);
    // A null name addresses the key's default value; the table reads it back through both "" and
    // null.
    ASSERT_EQ(SetText(key, nullptr, std::string("default") + '\0'), ERROR_SUCCESS);
    // Several names differ in case from the ones written, as lookups ignore case. The bytes are
    // the raw stored ones; those with zeros inside are given a length, because a plain literal
    // would end at the first zero.
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"snapPath", REG_SZ, std::string("C:\\snap") + '\0'},
        {"SNAPPATH", REG_SZ, std::string("C:\\snap") + '\0'},
        {"recpath", REG_SZ, path},
        {"ptz_speed", REG_DWORD, std::string("\x07\0\0\0", 4)},
        {"Blob", REG_BINARY, std::string("\0\1\xFF", 3)},
        {"", REG_SZ, std::string("default") + '\0'},
        {nullptr, REG_SZ, std::string("default") + '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        DWORD type = 0, size = 0;
        // With no buffer the call only reports type and size, and that is a success, not
        // ERROR_MORE_DATA.
        ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.bytes.size());
        // Four spare bytes of 'x' behind the value show whether the call writes too far.
        std::string buffer(c.bytes.size() + 4, 'x');
        // One byte too few: "C:\snap" with its terminator is 8 bytes, so 7 are offered and the
        // size must come back as 8.
        size = static_cast<DWORD>(c.bytes.size() - 1);
        EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size),
                  ERROR_MORE_DATA);
        EXPECT_EQ(size, c.bytes.size());
        // The size is both input and output, so it has to be set again before each call. For the
        // 8-byte value 12 is offered and 8 comes back.
        size = static_cast<DWORD>(buffer.size());
        ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(buffer.substr(0, size), c.bytes);
        EXPECT_EQ(buffer[size], 'x') << "wrote past the value";
    }
    // A REG_DWORD has to be exactly 4 bytes long; 3 are refused at the write, before anything is
    // stored.
    EXPECT_EQ(RegSetValueExA(key, "short dword", 0, REG_DWORD, binary, 3), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(Registry, BadHandlesAndDeletedKeys) {
    HKEY made = Create(HKEY_CURRENT_USER, "Software\\Gone");
    HKEY closed = Create(HKEY_CURRENT_USER, "Software\\Closed");
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    DWORD size = 0;
    HKEY out = nullptr;
    // A handle already closed, a number that was not handed out and null all give the same error.
    // The value and key "x" do not exist either, so the handle must be checked before the name.
    for (HKEY bad : {closed, reinterpret_cast<HKEY>(uintptr_t{0x1234}), static_cast<HKEY>(nullptr)}) {
        EXPECT_EQ(RegQueryValueExA(bad, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
        EXPECT_EQ(SetDword(bad, "x", 1), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExA(bad, "x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
    ASSERT_EQ(SetDword(made, "x", 1), ERROR_SUCCESS);
    HKEY child = Create(made, "Child");
    // Deleting does not reach down into subkeys: the parent can go only after its children.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Gone"), ERROR_ACCESS_DENIED); // it has a subkey
    // Succeeds although the handle in child is still open, and finds "Child" by a name in other
    // case.
    EXPECT_EQ(RegDeleteKeyA(made, "child"), ERROR_SUCCESS);
    // The handle itself is still known, so the error names the deleted key and differs from
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(SetDword(child, "x", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyA(made, "child"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(made, "X"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(made, "X"), ERROR_FILE_NOT_FOUND);
    // An empty component in the middle, at the end or at the start, and a line break, which a file
    // of one entry per line could not hold. The form is checked before the lookup, otherwise these
    // would give ERROR_FILE_NOT_FOUND.
    for (const char* bad : {"A\\\\B", "A\\", "\\A", "A\nB"})
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, bad, 0, KEY_READ, &out), ERROR_BADKEY) << bad;
    RegCloseKey(child);
    RegCloseKey(made);
}

// Each root has its file, written whole; a new start (the folder read anew) finds everything.
TEST_F(Registry, KeptAcrossARestartInOneFilePerRoot) {
    HKEY user = Create(HKEY_CURRENT_USER, "Software\\campilot");
    ASSERT_EQ(SetDword(user, "AutoLogin", 1), ERROR_SUCCESS);
    // Stored without a terminator, which the file marks with sz: before the quotes. The terminated
    // text below prints as a plain quoted string, so both forms survive a restart.
    ASSERT_EQ(SetText(user, "recPath", "/rec"), ERROR_SUCCESS);
    HKEY classes = Create(HKEY_CLASSES_ROOT, "CLSID\\{1}");
    ASSERT_EQ(SetText(classes, nullptr, std::string("Control") + '\0'), ERROR_SUCCESS);
    RegCloseKey(user);
    RegCloseKey(classes);
    EXPECT_EQ(FilePath(HKEY_CURRENT_USER), folder.path() + "/data/HKEY_CURRENT_USER.txt");
    // Compares the whole file: every parent key has a line of its own, names keep the case they
    // were created with, and the number 1 is written as eight hex digits. No save call comes
    // before this, so the changes must already be on disk.
    EXPECT_EQ(ReadFile(FilePath(HKEY_CURRENT_USER)), "Vistelo registry 2\n[HKEY_CURRENT_USER]\n"
                                                     "[HKEY_CURRENT_USER\\Software]\n"
                                                     "[HKEY_CURRENT_USER\\Software\\campilot]\n"
                                                     "\"AutoLogin\"=dword:00000001\n\"recPath\"=sz:\"/rec\"\n");
    EXPECT_NE(ReadFile(FilePath(HKEY_CLASSES_ROOT)).find("[HKEY_CLASSES_ROOT\\CLSID\\{1}]\n@=\"Control\"\n"),
              std::string::npos);

    // Opening the folder again, this time with forward slashes, drops what is in memory and reads
    // the files, as a new start would.
    ASSERT_EQ(W32RegistryOpenFolder((folder.path() + "/data").c_str()), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Campilot", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, value = 0, size = sizeof value;
    ASSERT_EQ(RegQueryValueExA(key, "autologin", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 1u);
    char text[16] = {};
    // The query above left 4 in size, so it is set back to the full buffer.
    size = sizeof text;
    ASSERT_EQ(RegQueryValueExA(key, "recPath", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    // Four bytes and no terminator, so the text is built from the size and not read as a C string.
    EXPECT_EQ(std::string(text, size), "/rec");
    RegCloseKey(key);
}

// A file that cannot be read stays as it is, and its root refuses changes until it is removed.
TEST_F(Registry, AnUnreadableFileIsKeptAndChangesAreRefused) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\campilot");
    ASSERT_EQ(SetDword(key, "AutoLogin", 1), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string file = FilePath(HKEY_CURRENT_USER);
    // Header and key line are well formed; only the dword is wrong, with two digits where eight
    // are needed. One bad line is enough to refuse the file.
    const std::string garbage = "Vistelo registry 2\n[HKEY_CURRENT_USER\\A]\n\"n\"=dword:12\n";
    {
        // The inner block closes the stream, so the text is on disk before the reload reads it.
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f << garbage;
    }
    // The reload succeeds even though one root's file is bad; the trouble is reported for that
    // root alone by W32RegistryStatus.
    ASSERT_EQ(W32RegistryReload(), ERROR_SUCCESS);
    EXPECT_EQ(W32RegistryStatus(HKEY_CURRENT_USER), ERROR_BADDB);
    // This root has no file yet, which counts as an empty registry and not as an error.
    EXPECT_EQ(W32RegistryStatus(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
    HKEY out = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, "x", 1), ERROR_BADDB);
    // The refused changes must not have rewritten the file, so its content can still be rescued by
    // hand.
    EXPECT_EQ(ReadFile(file), garbage);
    HKEY other = Create(HKEY_CLASSES_ROOT, "Still");
    EXPECT_EQ(SetDword(other, "x", 1), ERROR_SUCCESS);
    RegCloseKey(other);
    ASSERT_EQ(std::remove(file.c_str()), 0);
    // Removing the file is not enough: the root stays refused in memory until a reload finds the
    // file gone.
    ASSERT_EQ(W32RegistryReload(), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, "x", 1), ERROR_SUCCESS);
}

// The file form: what is read prints back the same, and everything else is refused.
TEST(RegistryHive, ReadsWhatItPrintsAndRefusesEverythingElse) {
    const std::string h2 = "Vistelo registry 2\n", h1 = "Vistelo registry 1\n";
    // Holds each value form once, with names already in the order Print writes them, so the round
    // trip can be compared as plain text.
    const std::string good = h2 + "[HKEY_CLASSES_ROOT]\n[HKEY_CLASSES_ROOT\\A]\n@=\"d\"\n\"b\"=hex:00,ff\n"
                                  "\"c\"=dword:0000000a\n\"e\"=hex:\n\"m\"=hex(7):61,00,00\n"
                                  "\"n\"=\"v\\\\\\\"\\x7F\"\n\"s\"=sz:\"raw\"\n[HKEY_CLASSES_ROOT\\A\\B]\n";
    w32::reg::Node tree;
    ASSERT_EQ(w32::reg::Parse(good, "HKEY_CLASSES_ROOT", false, &tree), w32::reg::ParseResult::Ok);
    EXPECT_EQ(w32::reg::Print(tree, "HKEY_CLASSES_ROOT"), good);
    // Names are found whatever their case: the key written as A is looked up as "a", the value n
    // as "N". A missing entry would make at() throw and fail the test.
    const auto& values = tree.children.at("a")->values;
    // Escapes are undone and the plain quoted form gains a terminator: v, backslash, quote, 0x7F
    // and zero, five bytes.
    EXPECT_EQ(values.at("N").bytes, std::string("v\\\"\x7F") + '\0');
    EXPECT_EQ(values.at("s").bytes, "raw");
    // The digits 0000000a are stored low byte first, as 0a 00 00 00.
    EXPECT_EQ(values.at("c").bytes, std::string("\x0a\0\0\0", 4));
    // The number in hex(7) is the value's type and is kept as it stands.
    EXPECT_EQ(values.at("m").type, 7u);
    // Version 1: texts only; keys of other roots are passed over.
    w32::reg::Node legacy;
    ASSERT_EQ(w32::reg::Parse(h1 + "[HKEY_CURRENT_USER\\X]\n\"k\"=\"1\"\n[HKEY_CLASSES_ROOT\\A]\n@=\"d\"\n",
                              "HKEY_CLASSES_ROOT", true, &legacy),
              w32::reg::ParseResult::Ok);
    // Printing moves the old form up to version 2 and adds the line for the root; X and its value
    // are gone because they belong to another root.
    EXPECT_EQ(w32::reg::Print(legacy, "HKEY_CLASSES_ROOT"),
              h2 + "[HKEY_CLASSES_ROOT]\n[HKEY_CLASSES_ROOT\\A]\n@=\"d\"\n");
    // An empty text is malformed too. Of the entries without a remark, the type number 99999999999
    // does not fit in 32 bits, "[]" names no root and the last line lacks its closing bracket.
    const std::string bad[] = {
        "",
        "Vistelo registry 3\n",
        h1 + "[HKEY_CLASSES_ROOT\\A]\n",                 // version 1 where it is not accepted
        h2 + "\"n\"=\"v\"\n",                            // a value before any key
        h2 + "[HKEY_CURRENT_USER\\A]\n",                 // another root
        h2 + "[HKEY_CLASSES_ROOT\\A]\n\"n\"=\"v\n",      // open quote
        h2 + "[HKEY_CLASSES_ROOT\\A]\n\"n\"=\"v\" x\n",  // text after the value
        h2 + "[HKEY_CLASSES_ROOT\\A]\n\"n\"=\"\\q\"\n",  // unknown escape
        h2 + "[HKEY_CLASSES_ROOT\\A]\n\"n\"=\"\\x4\"\n", // short escape
        h2 + "[HKEY_CLASSES_ROOT\\A]\n\"\"=\"v\"\n",     // empty quoted name
        h2 + "[HKEY_CLASSES_ROOT\\A]\nn=\"v\"\n",        // unquoted name
        h2 + "[HKEY_CLASSES_ROOT\\A]\n@\"v\"\n",         // no '='
        h2 + "[HKEY_CLASSES_ROOT\\A]\n@=dword:1\n",      // short dword
        h2 + "[HKEY_CLASSES_ROOT\\A]\n@=hex:0\n",        // half a byte
        h2 + "[HKEY_CLASSES_ROOT\\A]\n@=hex:00,\n",      // trailing comma
        h2 + "[HKEY_CLASSES_ROOT\\A]\n@=hex(4):00\n",    // a dword in the general form
        h2 + "[HKEY_CLASSES_ROOT\\A]\n@=hex(99999999999):\n",
        h2 + "[HKEY_CLASSES_ROOT\\A\\\\B]\n", // empty component
        h2 + "[]\n",
        h2 + "[HKEY_CLASSES_ROOT\n",
    };
    for (const std::string& text : bad) {
        w32::reg::Node t;
        EXPECT_EQ(w32::reg::Parse(text, "HKEY_CLASSES_ROOT", false, &t), w32::reg::ParseResult::Malformed) << text;
    }
}

// Neither a registry nor a profile value reaches the output, on success or failure.
TEST_F(Registry, NoValueIsEverLogged) {
    const std::string secret = "s3cret-Value-9412";
    // Capture starts before the first call that handles the value, so output from any later step
    // is included.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\campilot");
    EXPECT_EQ(SetText(key, "userkey", secret), ERROR_SUCCESS);
    // Too small for the text, to take the query through its failure path as well.
    char small[4];
    DWORD size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "userkey", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    RegCloseKey(key);
    {
        // Adds a line with an unquoted value, so the reload fails on the very line that holds the
        // text; a message quoting the bad line would be caught.
        std::ofstream f(FilePath(HKEY_CURRENT_USER), std::ios::binary | std::ios::app);
        f << "\"broken\"=" << secret << "\n";
    }
    W32RegistryReload();
    // The text is used as name and as data here, so neither may show up when the change is
    // refused.
    EXPECT_EQ(SetText(HKEY_CURRENT_USER, secret.c_str(), secret), ERROR_BADDB);
    const std::string ini = folder.file("config.ini");
    EXPECT_TRUE(WritePrivateProfileStringA("VideoOption", "userkey", secret.c_str(), ini.c_str()));
    char out[8];
    GetPrivateProfileStringA("VideoOption", "userkey", "", out, sizeof out, ini.c_str());
    // Two failing writes: a value with a line break, then a file in a folder that does not exist.
    EXPECT_FALSE(WritePrivateProfileStringA("VideoOption", "userkey", (secret + "\n").c_str(), ini.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("VideoOption", "k", secret.c_str(), folder.file("no/dir.ini").c_str()));
    const std::string out1 = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out1.find(secret), std::string::npos);
    EXPECT_EQ(err.find(secret), std::string::npos);
    // Removes the broken file and reloads, so the root takes changes again.
    std::remove(FilePath(HKEY_CURRENT_USER).c_str());
    W32RegistryReload();
}
