// The skin reader and builder: faults name file and line; skins load from a folder and from the
// zip archive made at build time; the skin check over the test windows' skins.
#include <gtest/gtest.h>

#include "SkinRig.h"

namespace {

using namespace DuiLib;

TEST(SkinReader, FaultsNameFileAndLine) {
    struct Case {
        const char* markup;
        SkinError error;
        int line;
        const char* detail; // a part of the text
    } cases[] = {
        {"<Window>\n<VerticalLayout>\n<Buton name=\"x\"/>\n</VerticalLayout>\n</Window>", SkinError::UnknownClass, 3,
         "unknown control class \"Buton\""},
        {"<Window>\n<Button nmae=\"x\"/>\n</Window>", SkinError::UnknownAttribute, 2, "bad attribute nmae"},
        {"<Window>\n\n<Edit maxchar=\"ten\"/>\n</Window>", SkinError::UnknownAttribute, 3, "maxchar=\"ten\""},
        {"<Window size=\"1,2\" colour=\"red\">\n<Control/>\n</Window>", SkinError::UnknownAttribute, 1, "of Window"},
        {"<Window>\n<Button>\n<Label/>\n</Button>\n</Window>", SkinError::UnknownClass, 3, "Button holds no controls"},
        {"<Window>\n<Label>\n</Window>", SkinError::NotXml, 3, "not well-formed"},
        {"<Dialog/>", SkinError::NoWindow, 1, "not Window"},
        {"<Window>\n<List>\n<Button/>\n</List>\n</Window>", SkinError::BadValue, 3, "cannot go into List"},
        {"<Window>\n<Label bkcolor=\"#FF12\"/>\n</Window>", SkinError::UnknownAttribute, 2, "bkcolor"},
        {"<Window>\n<Label textcolor=\"0xFFGG0000\"/>\n</Window>", SkinError::UnknownAttribute, 2, "textcolor"},
        {"<Window>\n\n<Label bordercolor=\"FF102030\"/>\n</Window>", SkinError::UnknownAttribute, 3, "bordercolor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        // Made anew for each row, so a fault left by an earlier row can't satisfy a later one.
        CDialogBuilder builder;
        CPaintManagerUI pm;
        // The first argument is the markup itself here, not a file name, which is why the fault
        // gives "(markup)" as its source.
        EXPECT_EQ(builder.Create(c.markup, "", nullptr, &pm), nullptr);
        EXPECT_EQ(builder.GetLastFault().error, c.error) << SkinErrorName(builder.GetLastFault().error);
        EXPECT_EQ(builder.GetLastFault().line, c.line);
        EXPECT_NE(builder.GetLastFault().text().find(c.detail), std::string::npos) << builder.GetLastFault().text();
        // A search from the end that starts at position 0 can match only a prefix. The first row's
        // text must therefore begin with "(markup):3:".
        EXPECT_EQ(builder.GetLastFault().text().rfind("(markup):" + std::to_string(c.line) + ":", 0), 0u);
    }
}

// The containers outnumber the limit by two, so the nesting is too deep whether or not Window
// counts as a level.
TEST(SkinReader, DeepNestingIsRefused) {
    std::string markup = "<Window>";
    for (int i = 0; i < kSkinMaxDepth + 2; ++i)
        markup += "<Container>";
    // As many closing tags as opening ones keep the markup well-formed, so that depth is its only
    // fault.
    for (int i = 0; i < kSkinMaxDepth + 2; ++i)
        markup += "</Container>";
    markup += "</Window>";
    SkinMarkup out;
    SkinFault fault;
    EXPECT_FALSE(ReadSkin(markup, "deep.xml", out, fault));
    EXPECT_EQ(fault.error, SkinError::TooDeep);
}

// The root that Create returns is the control inside Window, not Window itself.
TEST(SkinReader, TheCallbackMakesCustomControlsAndAMissingFileIsNamed) {
    struct Maker : IDialogBuilderCallback {
        int asked = 0;
        CControlUI* CreateControl(const std::string& cls) override {
            ++asked;
            // Null leaves a class to the builder. A container is made because the markup puts a
            // Button inside the pane.
            return cls == "VideoPane" ? new CContainerUI : nullptr;
        }
    } maker;
    CDialogBuilder builder;
    CControlUI* root = builder.Create("<Window><VideoPane name=\"video\"><Button/></VideoPane></Window>", "", &maker);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), "video");
    // One question for three elements: the callback isn't asked about Window or the built-in
    // Button.
    EXPECT_EQ(maker.asked, 1);
    // No paint manager was given, so the test frees the root itself.
    delete root;
    skintest::useFixtureFolder();
    EXPECT_EQ(builder.Create("QV-NOPE.xml"), nullptr);
    EXPECT_EQ(builder.GetLastFault().text(), "QV-NOPE.xml:0: skin file not found");
}

TEST(SkinReader, SkinsLoadFromTheFolderAndFromTheArchive) {
    // An empty archive name selects the plain folder. The second round must find the same skin in
    // the archive.
    for (const char* zip : {"", "camPilotRes.zip"}) {
        SCOPED_TRACE(zip);
        // The path and the archive name are static and outlast the round, so both are set each
        // time, and the folder is put back after the loop.
        CPaintManagerUI::SetResourcePath(*zip ? SKIN_FIXTURE_ZIP_DIR : SKIN_FIXTURE_DIR);
        CPaintManagerUI::SetResourceZip(zip);
        CDialogBuilder builder;
        CPaintManagerUI pm;
        CControlUI* root = builder.Create("QV-TEST-LOGIN.xml", "", nullptr, &pm);
        ASSERT_NE(root, nullptr) << builder.GetLastFault().text();
        // Attached before the lookups below, since FindControl searches the manager's own tree.
        pm.AttachDialog(root);
        EXPECT_EQ(pm.GetRoundCorner().cx, 5);
        EXPECT_EQ(pm.GetCaptionRect().bottom, 40);
        EXPECT_NE(pm.FindControl("btn_login"), nullptr);
    }
    skintest::useFixtureFolder();
}

// The map gives, for each skin file, the control names that must be found in it. A name removed
// from a fixture skin shows up here as a problem text.
TEST(SkinCheck, FindsEveryNameTheTestWindowsLookUp) {
    const std::map<std::string, std::vector<std::string>> names{
        {"QV-TEST-LOGIN.xml",
         {"title", "minbtn", "closebtn", "edit_user", "edit_pwd", "chk_remember", "btn_login", "btn_register"}},
        {"QV-TEST-LIST.xml", {"combo_kind", "tab_list", "tab_info", "tabs", "list_dev", "txt_info"}},
        {"test_menu.xml", {"menu_OpenVideo", "menu_Delete", "menu_Rename"}},
        {"test_row.xml", {"row_name", "row_btn"}},
    };
    const std::vector<std::string> problems = CheckSkinFolder(SKIN_FIXTURE_DIR, names);
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);

    // What the check reports when a name or a file is missing.
    const std::vector<std::string> want{"test_menu.xml: no control named \"menu_Gone\"",
                                        "QV-ABSENT.xml: missing from " SKIN_FIXTURE_DIR};
    // Whole vectors are compared, so order counts: the missing name comes before the missing file,
    // although the map sorts QV-ABSENT.xml first. That file is reported even though no names are
    // asked of it.
    EXPECT_EQ(CheckSkinFolder(SKIN_FIXTURE_DIR, {{"test_menu.xml", {"menu_Gone"}}, {"QV-ABSENT.xml", {}}}), want);
}

} // namespace
