/*
 * Checks which paths the system folders and the fixed test folders give out. The system ones are
 * compared with the user database, the COM registry's file and the running test program, while
 * environment variables are pointed at a temporary folder. Those variables belong to the whole
 * process, so each test that changes one puts it back or unsets it at its end.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "com/Registry.h"
#include "testsupport/TempDir.h"
#include "ui/services/Folders.h"

namespace vq::ui {
namespace {

TEST(FoldersTest, HomeIsTheUserDatabasesWhereverHomePoints) {
    test::TempDir dir("vq-folders");
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    SystemFolders folders;
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(folders.home(), pw->pw_dir);
    EXPECT_EQ(folders.pictures(), std::string(pw->pw_dir) + "/Pictures");
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(FoldersTest, DataFolderIsTheComRegistrysFolderAndHoldsTheThumbnails) {
    test::TempDir dir("vq-folders");
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    SystemFolders folders;
    EXPECT_EQ(folders.data(), dir.path() + "/Vistelo");
    // The registry is one shared instance, so Open("") is called again here to make it take up the
    // changed XDG_DATA_HOME.
    auto& registry = com::RegistryTree::Instance();
    ASSERT_EQ(registry.Open(""), S_OK);
    EXPECT_EQ(registry.FilePath(), folders.data() + "/HKEY_CLASSES_ROOT.txt");
    // Thumbnails are written to the data folder, never into the read-only resources.
    EXPECT_EQ(folders.thumbnails(), folders.data() + "/thumbnail");
    // rfind with position 0 yields 0 only if the path begins with the resources folder.
    EXPECT_NE(folders.thumbnails().rfind(folders.resources(), 0), 0u);
    ::unsetenv("XDG_DATA_HOME");
    // Opened once more after the variable is gone, so that later users of the shared registry
    // don't keep a path in the temporary folder.
    ASSERT_EQ(registry.Open(""), S_OK);
}

TEST(FoldersTest, ProgramAndResourcesAreThisProgramsFolder) {
    SystemFolders folders;
    ASSERT_FALSE(folders.program().empty());
    // The name of the test executable is fixed here and has to follow its build target.
    EXPECT_EQ(::access((folders.program() + "/ui_services_tests").c_str(), X_OK), 0);
    EXPECT_EQ(folders.resources(), folders.program() + "/Resources");
}

TEST(FoldersTest, FixedFoldersAreEachTheirOwnBelowTheRoot) {
    FixedFolders folders("/t");
    EXPECT_EQ(folders.home(), "/t/home");
    EXPECT_EQ(folders.pictures(), "/t/home/Pictures");
    EXPECT_EQ(folders.thumbnails(), "/t/data/Vistelo/thumbnail");
    EXPECT_EQ(folders.config(), "/t/config/Vistelo");
    EXPECT_EQ(folders.resources(), "/t/program/Resources");
}

} // namespace
} // namespace vq::ui
