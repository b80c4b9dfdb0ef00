/*
 * Checks how the user's data, config and home folders and the program's own folder are resolved.
 * Folder cases run with HOME and the XDG variables overridden by scoped objects, which restore the
 * process-wide environment when they go out of scope. Expected home paths come from a separate
 * lookup in the user database.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "foundation/UserFolders.h"

namespace vq::foundation {
namespace {

// Sets or clears a variable for one case and puts it back after.
class EnvValue {
public:
    EnvValue(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied before the setenv or unsetenv below, which may invalidate getenv's pointer.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvValue() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Not copied, so the name must outlive this object; the callers pass literals.
    const char* name_;
    // Empty means the variable was unset, which differs from set to "".
    std::optional<std::string> old_;
};

std::string DatabaseHome() {
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

TEST(UserFoldersTest, DataAndConfigFollowXdgThenHome) {
    const std::string db = DatabaseHome();
    // With an empty home the last row would expect "/.local/share/Vistelo".
    ASSERT_FALSE(db.empty());
    const struct {
        std::optional<std::string> home, xdgData, xdgConfig;
        std::string data, config;
    } cases[] = {
        {"/h", std::nullopt, std::nullopt, "/h/.local/share/Vistelo", "/h/.config/Vistelo"},
        {"/h", "/d", "/c", "/d/Vistelo", "/c/Vistelo"},
        // A relative XDG value is ignored, as the XDG rules say.
        {"/h", "rel", "rel", "/h/.local/share/Vistelo", "/h/.config/Vistelo"},
        {"/h", "", "", "/h/.local/share/Vistelo", "/h/.config/Vistelo"},
        {std::nullopt, std::nullopt, std::nullopt, db + "/.local/share/Vistelo", db + "/.config/Vistelo"},
    };
    for (const auto& c : cases) {
        // Destroyed after each pass, so no row sees another's values.
        EnvValue home("HOME", c.home), data("XDG_DATA_HOME", c.xdgData), config("XDG_CONFIG_HOME", c.xdgConfig);
        EXPECT_EQ(UserDataFolder(), c.data);
        EXPECT_EQ(UserConfigFolder(), c.config);
        EXPECT_EQ(UserDataBase() + "/Vistelo", UserDataFolder());
    }
}

TEST(UserFoldersTest, HomeComesFromTheUserDatabaseNotHome) {
    EnvValue home("HOME", "/somewhere/else");
    EXPECT_EQ(UserDatabaseHome(), DatabaseHome());
    EXPECT_NE(UserDatabaseHome(), "/somewhere/else");
}

TEST(UserFoldersTest, ProgramFolderIsThisTestsFolder) {
    std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    // Relies on the test binary being named userfolders_tests.
    EXPECT_EQ(::access((folder + "/userfolders_tests").c_str(), X_OK), 0) << folder;
}

} // namespace
} // namespace vq::foundation
