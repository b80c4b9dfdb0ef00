#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "com/Registry.h"

using vq::com::RegistryTree;

namespace {

const char kHeader[] = "Vistelo registry 1\n";
const char kKey[] = "HKEY_CURRENT_USER\\Software\\RegistryTest";

std::string FileText() {
    std::ifstream f(RegistryTree::Instance().FilePath(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(tree.DeleteTree(kKey), S_OK); }
    void TearDown() override { tree.DeleteTree(kKey); }
    RegistryTree& tree = RegistryTree::Instance();
};

} // namespace

TEST_F(Registry, NamesMatchWithoutRegardToCaseAndKeepTheirCase) {
    ASSERT_EQ(tree.SetValue(std::string(kKey) + "\\Demo", "Name", "one"), S_OK);
    ASSERT_EQ(tree.SetValue("hkey_current_user\\SOFTWARE\\registrytest\\DEMO", "NAME", "two"), S_OK);
    ASSERT_EQ(tree.SetValue(std::string(kKey) + "\\Demo", "", "default"), S_OK);
    std::string v;
    ASSERT_TRUE(tree.GetValue(std::string(kKey) + "\\dEmO", "name", &v));
    EXPECT_EQ(v, "two");
    EXPECT_EQ(tree.SubKeys(kKey), std::vector<std::string>{"Demo"});
    // The name is the last one written; the key keeps the case it was made with.
    EXPECT_NE(tree.Text().find("[HKEY_CURRENT_USER\\Software\\RegistryTest\\Demo]\n@=\"default\"\n\"NAME\"=\"two\"\n"),
              std::string::npos)
        << tree.Text();
}

TEST_F(Registry, EveryChangeIsSavedAndReadBack) {
    const std::string odd = "quote \" back \\ line\nend\ttab \x01 \xE4";
    ASSERT_EQ(tree.SetValue(std::string(kKey) + "\\A\\B", "odd", odd), S_OK);
    ASSERT_EQ(tree.CreateKey(std::string(kKey) + "\\Empty"), S_OK);
    EXPECT_EQ(FileText(), tree.Text());
    EXPECT_NE(FileText().find("\"odd\"=\"quote \\\" back \\\\ line\\nend\\ttab \\x01 \xE4\"\n"), std::string::npos);
    std::string before = tree.Text();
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
    EXPECT_EQ(tree.DeleteKeyIfEmpty(std::string(kKey) + "\\A"), S_OK);
    EXPECT_TRUE(tree.KeyExists(std::string(kKey) + "\\A\\B\\C"));
    EXPECT_EQ(tree.DeleteTree(std::string(kKey) + "\\a\\b"), S_OK);
    EXPECT_FALSE(tree.KeyExists(std::string(kKey) + "\\A\\B"));
    EXPECT_TRUE(tree.KeyExists(std::string(kKey) + "\\A"));
    EXPECT_EQ(tree.DeleteTree(std::string(kKey) + "\\Missing\\Deeper"), S_OK);
    ASSERT_EQ(tree.CreateKey(std::string(kKey) + "\\Bare"), S_OK);
    EXPECT_EQ(tree.DeleteKeyIfEmpty(std::string(kKey) + "\\Bare"), S_OK);
    EXPECT_FALSE(tree.KeyExists(std::string(kKey) + "\\Bare"));
}

TEST_F(Registry, RefusesPathsThatAreNoKeys) {
    for (const std::string& bad :
         {std::string(), std::string("A\\\\B"), std::string("A\\"), std::string("\\A"), std::string("A\nB")})
        EXPECT_EQ(tree.SetValue(bad, "x", "1"), E_INVALIDARG) << bad;
    EXPECT_EQ(tree.SetValue(kKey, "two\nlines", "1"), E_INVALIDARG);
}

TEST_F(Registry, AFileThatIsNoSavedTreeIsLeftAloneAndRefusesChanges) {
    ASSERT_EQ(tree.SetValue(kKey, "kept", "1"), S_OK);
    const std::string garbage = "not a registry\n[x]\n";
    {
        std::ofstream f(tree.FilePath(), std::ios::binary | std::ios::trunc);
        f << garbage;
    }
    EXPECT_EQ(tree.Reload(), REGDB_E_READREGDB);
    EXPECT_EQ(tree.LoadStatus(), REGDB_E_READREGDB);
    EXPECT_EQ(tree.SetValue(kKey, "new", "1"), REGDB_E_WRITEREGDB);
    EXPECT_EQ(tree.DeleteTree(kKey), REGDB_E_WRITEREGDB);
    EXPECT_EQ(FileText(), garbage);
    std::remove(tree.FilePath().c_str());
    EXPECT_EQ(tree.Reload(), S_OK);
    EXPECT_EQ(tree.SetValue(kKey, "new", "1"), S_OK);
}

TEST(RegistryParse, ReadsWhatItPrintsAndRefusesEverythingElse) {
    const std::string good = std::string(kHeader) +
                             "[HKEY_CLASSES_ROOT\\A]\n@=\"d\"\n\"n\"=\"v\\\\\\\"\\x7F\"\n\n[HKEY_CLASSES_ROOT\\A\\B]\n";
    RegistryTree t;
    ASSERT_EQ(RegistryTree::Parse(good, &t), S_OK);
    std::string v;
    ASSERT_TRUE(t.GetValue("HKEY_CLASSES_ROOT\\A", "n", &v));
    EXPECT_EQ(v, "v\\\"\x7F");
    RegistryTree again;
    ASSERT_EQ(RegistryTree::Parse(t.Text(), &again), S_OK);
    EXPECT_EQ(again.Text(), t.Text());
    const std::string bad[] = {
        "",
        "Vistelo registry 2\n",
        std::string(kHeader) + "\"n\"=\"v\"\n",         // a value before any key
        std::string(kHeader) + "[A]\n\"n\"=\"v\n",      // open quote
        std::string(kHeader) + "[A]\n\"n\"=\"v\" x\n",  // text after the value
        std::string(kHeader) + "[A]\n\"n\"=\"\\q\"\n",  // unknown escape
        std::string(kHeader) + "[A]\n\"n\"=\"\\x4\"\n", // short escape
        std::string(kHeader) + "[A]\n\"\"=\"v\"\n",     // empty quoted name
        std::string(kHeader) + "[A]\nn=\"v\"\n",        // unquoted name
        std::string(kHeader) + "[A]\n@\"v\"\n",         // no '='
        std::string(kHeader) + "[A\\\\B]\n",            // empty component
        std::string(kHeader) + "[]\n",
        std::string(kHeader) + "[A\n",
    };
    for (const std::string& text : bad) {
        RegistryTree t2;
        EXPECT_EQ(RegistryTree::Parse(text, &t2), REGDB_E_READREGDB) << text;
    }
}
