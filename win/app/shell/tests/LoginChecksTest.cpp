// The log-in's decisions apart from its window: the checks in order, the endpoint from the
// settings, and the texts of a failed log-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "shell/LoginChecks.h"
#include "shell/Texts.h"
#include "ui/services/Strings.h"

namespace {

// Covers the pure decisions of a log-in: which text id reports bad input, which address is called,
// and how a failure is worded. The user name is judged completely before the password, so {"a&b",
// ""} gives 385 and not the empty password's 382. The later tests change process-wide settings,
// environment and string table, and put them back at their end.
TEST(LoginChecks, TheFirstFailingCheckInOrder) {
    // 64 characters is the longest accepted name or password; one more gives 383 or 384.
    const std::string max(64, 'u'), over(65, 'u');
    struct Case {
        std::string user, password;
        uint32_t id;
    } cases[] = {
        {"", "", 381},        {"", "pw", 381},       {over, "", 383},      {over, "p&w", 383},
        {"a&b", "", 385},     {"a<b", "pw", 385},    {"user", "", 382},    {"user", std::string(65, 'p'), 384},
        {"user", "p&w", 386}, {"user", "p\"w", 386}, {max, max, 0},        {"user", "p w", 0},
        {"u'1", "pw", 385},   {"user", "p$", 386},   {"user", "a>b", 386},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::LoginInputTextId(c.user, c.password), c.id) << c.user << " / " << c.password;
}

TEST(LoginChecks, TheEndpointFromTheSettings) {
    // Cleared first so that the environment the tests were started with cannot decide the default
    // case.
    unsetenv("VQ_CLOUD_SERVICE_BASE");
    unsetenv("VQ_CLOUD_SERVICE_HOST");
    EXPECT_EQ(app::CloudServiceEndpoint(), "http://soap.vistelo-cloud.example/ipcam/soapservice");
    setenv("VQ_CLOUD_SERVICE_HOST", "127.0.0.1:8080", 1);
    EXPECT_EQ(app::CloudServiceEndpoint(), "http://127.0.0.1:8080/ipcam/soapservice");
    // The base brings its own scheme and wins over the host, which is still set. Its trailing
    // slash is not doubled in the result.
    setenv("VQ_CLOUD_SERVICE_BASE", "https://cloud.test/", 1);
    EXPECT_EQ(app::CloudServiceEndpoint(), "https://cloud.test/ipcam/soapservice");
    testing::internal::CaptureStderr();
    // Another scheme, no scheme or no host makes the base unusable, and the host setting applies
    // again.
    for (const char* refused : {"ftp://cloud.test", "cloud.test", "http://", "file:///etc"}) {
        setenv("VQ_CLOUD_SERVICE_BASE", refused, 1);
        EXPECT_EQ(app::CloudServiceEndpoint(), "http://127.0.0.1:8080/ipcam/soapservice") << refused;
    }
    // The capture spans all four values, so this shows at least one warning and not one for each.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("VQ_CLOUD_SERVICE_BASE"), std::string::npos);
    unsetenv("VQ_CLOUD_SERVICE_BASE");
    unsetenv("VQ_CLOUD_SERVICE_HOST");
}

TEST(LoginChecks, TheTextsOfAFailedLogIn) {
    const struct {
        const char* code;
        uint32_t id;
    } codes[] = {{"0", 416}, {"-406", 417}, {"-407", 418}, {"-408", 419}, {"-500", 420}, {"", 420}, {"-4060", 420}};
    // Codes match as whole texts: "-4060" does not count as "-406", and anything unlisted, even
    // empty, gets 420.
    for (const auto& c : codes)
        EXPECT_EQ(app::LoginServiceCodeTextId(c.code), c.id) << c.code;
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    strings->table.byId[264] = "Login";
    strings->table.byId[116] = " failed";
    strings->table.byId[119] = " - prompt";
    strings->table.byId[314] = "wrong name or key";
    strings->table.byId[315] = "check the network";
    SetResourceStrings(strings);
    // Joined from ids 264 and 116, with the reason in brackets: 314 for 401, 315 for 28.
    EXPECT_EQ(app::LoginTransportErrorText(401), "Login failed [wrong name or key]!");
    EXPECT_EQ(app::LoginTransportErrorText(28), "Login failed [check the network]!");
    EXPECT_EQ(app::LoginBoxCaption(), "Login - prompt");
    SetResourceStrings(nullptr);
}

} // namespace
