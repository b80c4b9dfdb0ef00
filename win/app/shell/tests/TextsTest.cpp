// Texts by id from the program's string table, and the two result-code tables row by row.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "shell/Texts.h"
#include "testsupport/TempDir.h"

namespace {

// The string table is shared by the whole program, so each test installs its own and takes it away
// again. The ids are those the code tables use, plus 116 for the plain lookup; 117 is left out.
class Texts : public ::testing::Test {
protected:
    void SetUp() override {
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {116u, 146u, 283u, 287u, 288u, 289u, 290u, 291u, 292u, 293u, 294u, 295u, 314u, 315u})
            strings->table.byId[id] = "text " + std::to_string(id);
        SetResourceStrings(strings);
    }
    void TearDown() override { SetResourceStrings(nullptr); }
};

// One result code with the text id each of the two tables gives for it.
struct Row {
    int32_t code;
    uint32_t configId; // 0: empty text
    uint32_t serviceId;
};

// The tables agree from -1 to 9. Beyond that the configuration table has no text, while the
// service table gives 314 for 401 and 315 for the rest.
const Row kRows[] = {{0, 295, 295}, {1, 283, 283}, {2, 287, 287}, {3, 288, 288}, {4, 289, 289},      {5, 290, 290},
                     {6, 291, 291}, {7, 292, 292}, {8, 293, 293}, {9, 294, 294}, {-1, 146, 146},     {401, 0, 314},
                     {10, 0, 315},  {-2, 0, 315},  {500, 0, 315}, {402, 0, 315}, {INT32_MIN, 0, 315}};

} // namespace

TEST_F(Texts, AnIdTheTableLacksGivesAnEmptyText) {
    EXPECT_EQ(LoadResString(116), "text 116");
    EXPECT_EQ(LoadResString(117), "");
    // With no table installed, a lookup gives an empty text too.
    SetResourceStrings(nullptr);
    EXPECT_EQ(LoadResString(116), "");
}

TEST_F(Texts, ResultCodeTablesRowByRow) {
    for (const Row& r : kRows) {
        EXPECT_EQ(ConfigErrorTextId(r.code), r.configId) << r.code;
        EXPECT_EQ(RemoteServiceErrorTextId(r.code), r.serviceId) << r.code;
        EXPECT_EQ(GetConfigErrorText(r.code), r.configId ? "text " + std::to_string(r.configId) : "") << r.code;
        EXPECT_EQ(GetRemoteServiceErrorText(r.code), "text " + std::to_string(r.serviceId)) << r.code;
    }
}

TEST_F(Texts, ReadsTheProgramsLanguageTableFromItsFolder) {
    vq::test::TempDir folder("vq-app-texts");
    ASSERT_FALSE(folder.path().empty());
    {
        // The inner block closes the file before the table is read.
        std::ofstream out(folder.file("language.xml"));
        out << "<strings language=\"zh\"><string id=\"289\">超时</string></strings>";
    }
    SetResourceStrings(std::make_shared<vq::ui::TableStrings>(folder.path(), folder.path(), "zh_CN"));
    EXPECT_EQ(GetConfigErrorText(4), "超时");
    // Code 5 leads to id 290, which this file lacks, so the text is empty.
    EXPECT_EQ(GetConfigErrorText(5), "");
}
