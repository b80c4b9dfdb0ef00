/*
 * Tests the two ready-made bundles of services and a few parts they are made of. The bundle of
 * doubles is driven through its concrete types, by firing power events and making the credential
 * service absent, while the code under test would see only the interfaces. The system bundle is
 * checked by the concrete type behind each interface and the paths it was given. Screens and the
 * dictionary encoding are then checked with tables.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "ui/services/Services.h"

namespace vq::ui {
namespace {

TEST(ServicesTest, DoublesBundleAndASwappedRealService) {
    test::TempDir dir("vq-services");
    std::vector<std::string> failures;
    // The callback collects what the doubles report as failures; nothing before the alert at the
    // end may add to it, as the count there must be exactly 1.
    Services services = Services::Doubles(dir.path(), [&](const std::string& w) { failures.push_back(w); });
    EXPECT_EQ(services.folders->home(), dir.path() + "/home");
    // A test swaps in a real service where it wants one.
    services.defaults = std::make_shared<FileUserDefaults>(services.folders->config(), "app");
    services.defaults->setText("k", "v");
    EXPECT_EQ(services.defaults->flush(), DefaultsError::Ok);
    // A second object on the same folder and name can only know the value from the file, so this
    // proves that flush() wrote it.
    EXPECT_EQ(FileUserDefaults(services.folders->config(), "app").text("k"), "v");

    auto& power = static_cast<ManualPower&>(*services.power);
    int sleeps = 0, wakes = 0;
    ASSERT_EQ(services.power->watch({[&] { ++sleeps; }, [&] { ++wakes; }}), PowerError::Ok);
    power.fireSleep();
    power.fireWake();
    power.fireWake();
    services.power->unwatch();
    // Fired after unwatch(), so it must not be counted: one sleep and two wakes remain.
    power.fireSleep();
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(wakes, 2);

    auto& credentials = static_cast<MemoryCredentialStore&>(*services.credentials);
    credentials.serviceAbsent = true;
    EXPECT_EQ(services.credentials->store("userkey", std::string("x")), CredentialError::NoService);
    EXPECT_TRUE(credentials.items.empty());

    // No answer was prepared for this alert, which the double reports through the failure
    // callback.
    services.alerts->showAlert(AlertRequest{}, [](int) {});
    EXPECT_EQ(failures.size(), 1u);
}

TEST(ServicesTest, SystemBundleIsBuiltOnTheRealFolders) {
    test::TempDir dir("vq-services");
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // The variable is needed only while the bundle is built; the defaults path checked below still
    // points into the temporary folder after it is unset.
    Services services = Services::System("vq-bundle-test");
    ::unsetenv("XDG_CONFIG_HOME");
    auto* defaults = dynamic_cast<FileUserDefaults*>(services.defaults.get());
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->path(), dir.path() + "/Vistelo/vq-bundle-test.defaults");
    auto* strings = dynamic_cast<TableStrings*>(services.strings.get());
    ASSERT_NE(strings, nullptr);
    // No language.xml beside this test program.
    EXPECT_EQ(strings->libraryResult(), StringsError::Missing);
    auto* alerts = dynamic_cast<ModalAlerts*>(services.alerts.get());
    ASSERT_NE(alerts, nullptr);
    // The chooser request stays pending, so the test can inspect it without a dialog. The empty
    // request has been given the home folder to start in.
    alerts->showChooser(ChooserRequest{}, [](const ChooserAnswer&) {});
    ASSERT_EQ(alerts->pendingChoosers().size(), 1u);
    EXPECT_EQ(alerts->pendingChoosers()[0].request.startFolder, SystemFolders().home());
    EXPECT_NE(dynamic_cast<SecretServiceStore*>(services.credentials.get()), nullptr);
    EXPECT_NE(dynamic_cast<DesktopShell*>(services.shell.get()), nullptr);
    EXPECT_NE(dynamic_cast<LogindPower*>(services.power.get()), nullptr);
}

TEST(ServicesTest, ScreensFromTheSettingAndFromTheTest) {
    // A setting counts only as a whole: a zero side, a missing height, an oversized number or
    // trailing text brings back 1920x1080 for both sides, so "1280x" does not keep its width.
    const struct {
        const char* setting;
        int width, height;
    } cases[] = {
        {nullptr, 1920, 1080}, {"1280x720", 1280, 720},      {"0x720", 1920, 1080},
        {"1280x", 1920, 1080}, {"12800000x720", 1920, 1080}, {"1280x720x", 1920, 1080},
    };
    for (const auto& c : cases) {
        if (c.setting)
            ::setenv("VQ_SCREEN_SIZE", c.setting, 1);
        else
            ::unsetenv("VQ_SCREEN_SIZE");
        Screen main = SettingScreens().mainScreen();
        EXPECT_EQ(main.frame, (Rect{0, 0, double(c.width), double(c.height)})) << (c.setting ? c.setting : "unset");
        EXPECT_EQ(main.visibleFrame, main.frame);
    }
    ::unsetenv("VQ_SCREEN_SIZE");
    FixedScreens screens;
    // The first screen in the list is the main one. Its visible frame starts 25 lower and is 25
    // shorter, 1440 - 25 = 1415, which sets it apart from the full frame.
    screens.list = {{{0, 0, 2560, 1440}, {0, 25, 2560, 1415}, 2.0}, {{2560, 0, 1024, 768}, {2560, 0, 1024, 768}, 1.0}};
    EXPECT_EQ(screens.mainScreen().visibleFrame.y, 25);
    EXPECT_EQ(screens.screens().size(), 2u);
}

TEST(ServicesTest, ClearSecretEmptiesEveryKind) {
    Secret text = std::string("secret");
    ClearSecret(text);
    EXPECT_TRUE(std::get<std::string>(text).empty());
    Secret dictionary = SecretDictionary{{"localPassword", "pw"}};
    ClearSecret(dictionary);
    EXPECT_TRUE(std::get<SecretDictionary>(dictionary).empty());
    SecretDictionary decoded;
    // Each key and each value ends with a zero byte, so "a\0b\0" is one pair and "a\0\0" is a key
    // with an empty value. Refused are a value without its closing zero, an empty key and a key
    // that occurs twice. Lengths are given because the zeros would otherwise cut the literals
    // short.
    const struct {
        std::string bytes;
        bool ok;
        size_t size;
    } cases[] = {
        {"", true, 0},
        {std::string("a\0b\0", 4), true, 1},
        {std::string("a\0\0", 3), true, 1},
        {std::string("a\0b", 3), false, 0},
        {std::string("\0b\0", 3), false, 0},
        {std::string("a\0b\0a\0c\0", 8), false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeSecretDictionary(c.bytes, decoded), c.ok) << test::hexOf(c.bytes);
        if (c.ok) {
            EXPECT_EQ(decoded.size(), c.size);
            // Encoding the decoded pairs must give back the very same bytes.
            EXPECT_EQ(EncodeSecretDictionary(decoded), c.bytes);
        }
    }
}

} // namespace
} // namespace vq::ui
