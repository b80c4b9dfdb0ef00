/*
 * Exercises the registry tree and the text file it is saved in. The tests share one tree instance
 * and work under a key that the fixture deletes before and after each of them. Comparing the
 * tree's text with the file's bytes shows that a change has reached the disk. Two tests swap the
 * file or the folder under the tree, and these must end with a tree that can be written again,
 * because the fixture's cleanup and the later tests go through the same instance.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "TestSupport.h"
#include "com/Registry.h"
#include "testsupport/TempDir.h"

using vq::com::RegistryTree;

namespace {

const char kKey[] = "HKEY_CLASSES_ROOT\\RegistryTest";

// Asks for the path on each call, since Open can move the tree to another file. Binary mode keeps
// the bytes comparable with Text().
std::string FileText() {
    std::ifstream f(RegistryTree::Instance().FilePath(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Registry : public ::testing::Test {
protected:
    // Succeeds when the key is absent too, so a failure here means that the tree refuses changes.
    void SetUp() override { ASSERT_EQ(tree.DeleteTree(kKey), S_OK); }
    void TearDown() override { tree.DeleteTree(kKey); }
    RegistryTree& tree = RegistryTree::Instance();
};

} // namespace

TEST_F(Registry, NamesMatchWithoutRegardToCaseAndKeepTheirCase) {
    ASSERT_EQ(tree.SetValue(std::string(kKey) + "\\Demo", "Name", "one"), S_OK);
    // Reaches the same key and value as the line above, so "two" replaces "one" and no second key
    // appears.
    ASSERT_EQ(tree.SetValue("hkey_classes_root\\registrytest\\DEMO", "NAME", "two"), S_OK);
    ASSERT_EQ(tree.SetValue(std::string(kKey) + "\\Demo", "", "default"), S_OK);
    std::string v;
    ASSERT_TRUE(tree.GetValue(std::string(kKey) + "\\dEmO", "name", &v));
    EXPECT_EQ(v, "two");
    EXPECT_EQ(tree.SubKeys(kKey), std::vector<std::string>{"Demo"});
    // The name is the last one written; the key keeps the case it was made with.
    EXPECT_NE(tree.Text().find("[HKEY_CLASSES_ROOT\\RegistryTest\\Demo]\n@=\"default\"\n\"NAME\"=\"two\"\n"),
              std::string::npos)
        << tree.Text();
}

TEST_F(Registry, EveryChangeIsSavedAndReadBack) {
    // The quote, backslash, newline, tab and byte 0x01 are escaped in the file, while the byte
    // 0xE4 is written as it is.
    const std::string odd = "quote \" back \\ line\nend\ttab \x01 \xE4";
    ASSERT_EQ(tree.SetValue(std::string(kKey) + "\\A\\B", "odd", odd), S_OK);
    ASSERT_EQ(tree.CreateKey(std::string(kKey) + "\\Empty"), S_OK);
    EXPECT_EQ(FileText(), tree.Text());
    EXPECT_NE(FileText().find("\"odd\"=\"quote \\\" back \\\\ line\\nend\\ttab \\x01 \xE4\"\n"), std::string::npos);
    std::string before = tree.Text();
    // Builds the tree from the file again; equal text afterwards shows that reading undoes
    // writing, the empty key included.
    ASSERT_EQ(tree.Reload(), S_OK);
    EXPECT_EQ(tree.Text(), before);
    std::string v;
    ASSERT_TRUE(tree.GetValue(std::string(kKey) + "\\A\\B", "odd", &v));
    EXPECT_EQ(v, odd);
    EXPECT_TRUE(tree.KeyExists(std::string(kKey) + "\\Empty"));
}

TEST_F(Registry, DeletesWholeSubtreesAndEmptyKeysOnly) {
    ASSERT_EQ(tree.SetValue(std::string(kKey) + "\\A\\B\\C", "x", "1"), S_OK);
    ASSERT_EQ(tree.SetValue(std::string(kKey) + "\\A", "y", "2"), S_OK);
    // The key holds a value and a subkey, so nothing is deleted, yet the result is still S_OK.
    // Only KeyExists tells the two outcomes apart.
    EXPECT_EQ(tree.DeleteKeyIfEmpty(std::string(kKey) + "\\A"), S_OK);
    EXPECT_TRUE(tree.KeyExists(std::string(kKey) + "\\A\\B\\C"));
    // Takes B and the C below it but leaves the parent A, which still has its own value.
    EXPECT_EQ(tree.DeleteTree(std::string(kKey) + "\\a\\b"), S_OK);
    EXPECT_FALSE(tree.KeyExists(std::string(kKey) + "\\A\\B"));
    EXPECT_TRUE(tree.KeyExists(std::string(kKey) + "\\A"));
    EXPECT_EQ(tree.DeleteTree(std::string(kKey) + "\\Missing\\Deeper"), S_OK);
    ASSERT_EQ(tree.CreateKey(std::string(kKey) + "\\Bare"), S_OK);
    EXPECT_EQ(tree.DeleteKeyIfEmpty(std::string(kKey) + "\\Bare"), S_OK);
    EXPECT_FALSE(tree.KeyExists(std::string(kKey) + "\\Bare"));
}

TEST_F(Registry, RefusesPathsThatAreNoKeys) {
    // In turn: an empty path, an empty part in the middle, a separator at the end, one at the
    // start, and a line break.
    for (const std::string& bad :
         {std::string(), std::string("A\\\\B"), std::string("A\\"), std::string("\\A"), std::string("A\nB")})
        EXPECT_EQ(tree.SetValue(bad, "x", "1"), E_INVALIDARG) << bad;
    // A value's name may not hold a line break, although its data may, where it is escaped.
    EXPECT_EQ(tree.SetValue(kKey, "two\nlines", "1"), E_INVALIDARG);
}

TEST_F(Registry, AFileThatIsNoSavedTreeIsLeftAloneAndRefusesChanges) {
    ASSERT_EQ(tree.SetValue(kKey, "kept", "1"), S_OK);
    const std::string garbage = "not a registry\n[x]\n";
    {
        // The stream's scope ends before Reload, so the bytes are in the file by the time it is
        // read.
        std::ofstream f(tree.FilePath(), std::ios::binary | std::ios::trunc);
        f << garbage;
    }
    EXPECT_EQ(tree.Reload(), REGDB_E_READREGDB);
    EXPECT_EQ(tree.LoadStatus(), REGDB_E_READREGDB);
    // After a failed load each change is refused, which keeps the unreadable file from being
    // overwritten.
    EXPECT_EQ(tree.SetValue(kKey, "new", "1"), REGDB_E_WRITEREGDB);
    EXPECT_EQ(tree.DeleteTree(kKey), REGDB_E_WRITEREGDB);
    EXPECT_EQ(FileText(), garbage);
    // With the file gone Reload succeeds and the tree takes changes again. Without this the
    // cleanup and the next test's SetUp would fail.
    std::remove(tree.FilePath().c_str());
    EXPECT_EQ(tree.Reload(), S_OK);
    EXPECT_EQ(tree.SetValue(kKey, "new", "1"), S_OK);
}

// A registry.txt of earlier versions is read into HKEY_CLASSES_ROOT while that root has no file.
TEST_F(Registry, ARegistrationSavedByEarlierVersionsIsRead) {
    const std::string saved = tree.FilePath();
    // Cuts the file path back to the folder the tree was opened with, so that the last step can
    // return to it.
    const std::string base = saved.substr(0, saved.rfind("/Vistelo/"));
    vq::test::TempDir folder("vq_com_legacy");
    // Made by hand, because the old file must be in place before Open looks for it.
    ASSERT_EQ(::mkdir((folder.path() + "/Vistelo").c_str(), 0700), 0);
    {
        std::ofstream f(folder.path() + "/Vistelo/registry.txt", std::ios::binary);
        f << "Vistelo registry 1\n[HKEY_CLASSES_ROOT]\n[HKEY_CLASSES_ROOT\\CLSID]\n[HKEY_CLASSES_ROOT\\CLSID\\{1}]\n"
             "@=\"Old Control\"\n[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\n@=\"/opt/old.so\"\n"
             "\"ThreadingModel\"=\"Apartment\"\n";
    }
    ASSERT_EQ(tree.Open(folder.path()), S_OK);
    std::string v;
    EXPECT_TRUE(tree.GetValue(HKCR_ROOT "\\CLSID\\{1}", "", &v));
    EXPECT_EQ(v, "Old Control");
    EXPECT_TRUE(tree.GetValue(HKCR_ROOT "\\clsid\\{1}\\InprocServer32", "threadingmodel", &v));
    EXPECT_EQ(v, "Apartment");
    // The first change writes the root's own file; the old one stays as it was.
    ASSERT_EQ(tree.SetValue(HKCR_ROOT "\\CLSID\\{1}", "New", "1"), S_OK);
    EXPECT_EQ(tree.FilePath(), folder.path() + "/Vistelo/HKEY_CLASSES_ROOT.txt");
    EXPECT_EQ(FileText(), tree.Text());
    ASSERT_EQ(tree.Reload(), S_OK);
    // The old file has no such value, so finding it after Reload shows that the root's own file
    // was read.
    EXPECT_TRUE(tree.GetValue(HKCR_ROOT "\\CLSID\\{1}", "New", &v));
    // Goes back to the run's folder before the temporary one leaves scope, so TearDown and later
    // tests use the usual file.
    ASSERT_EQ(tree.Open(base), S_OK);
}
