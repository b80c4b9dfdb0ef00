// The remembered log-in in a registry of the test's own and the credential store's double: what
// start-up reads (the key opened only) and what a log-in writes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "com/Registry.h"
#include "shell/Base64.h"
#include "shell/RememberedLogin.h"
#include "testsupport/TempDir.h"
#include "w32/windows.h"

namespace {

// Checks the round trip of a saved log-in: two flags live in a registry key, while the name and
// password sit in a credential store as Base64 of "name:password". Each test gets an empty
// registry folder and an in-memory store, so a key or credential exists only if the test made it.
// Reading depends on the key first and on the remember flag second, and the credential is
// consulted only after both.
std::string Encode(const std::string& text) {
    // Four characters for each started group of three bytes, plus a terminator: the 7 bytes of
    // "user:pw" need 12 + 1.
    std::vector<char> out(4 * ((text.size() + 2) / 3) + 1);
    int32_t length = 0;
    EXPECT_EQ(EncodeBase64(text.data(), static_cast<int32_t>(text.size()), out.data(), static_cast<int32_t>(out.size()),
                           &length),
              0);
    return std::string(out.data(), static_cast<size_t>(length));
}

// Opens and never creates, so asking cannot bring about the very key it looks for.
bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, app::kAppRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

class RememberedLoginTest : public ::testing::Test {
protected:
    // The registry tree is one instance for the whole process, so every test points it at its own
    // folder. TearDown moves it away again before the fixture's folder is destroyed.
    void SetUp() override { vq::com::RegistryTree::Instance().Open(folder.path()); }
    void TearDown() override { vq::com::RegistryTree::Instance().Open(""); }
    static void SetFlags(DWORD remember, DWORD autoLogin) {
        HKEY key = nullptr;
        // Creates the key or opens the existing one, so the flags can be set repeatedly within a
        // test. A failure leaves only this helper, not the calling test.
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_CURRENT_USER, app::kAppRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegSetValueExA(key, "RememberUserInfo", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&remember), 4);
        RegSetValueExA(key, "AutoLogin", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&autoLogin), 4);
        RegCloseKey(key);
    }
    vq::test::TempDir folder{"vq_remembered_login"};
    vq::ui::MemoryCredentialStore store;
};

TEST_F(RememberedLoginTest, WithoutTheKeyNothingIsRememberedAndTheKeyIsNotMade) {
    // A credential is present on purpose: the empty result must come from the missing key and not
    // from an empty store.
    store.items[app::kUserKeyCredential] = Encode("user:pw");
    const app::RememberedLogin r = app::ReadRememberedLogin(&store);
    EXPECT_FALSE(r.keyOpened);
    EXPECT_EQ(r.remember, 0u);
    EXPECT_EQ(r.autoLogin, 0u);
    EXPECT_TRUE(r.userName.empty());
    EXPECT_FALSE(KeyExists());
}

TEST_F(RememberedLoginTest, StartUpReadsTheFlagsAndTheCredentialOnlyWhileRemembering) {
    const std::string fiftyNine(59, 'p');
    struct Case {
        DWORD remember, autoLogin;
        const char* stored; // null: none
        std::string user, password;
    } cases[] = {
        {0, 1, "alice:secret", "", ""},              // not remembering: the credential is not read
        {1, 1, "alice:secret", "alice", "secret"},   // split at the first colon
        {1, 0, "alice:se:cret", "alice", "se:cret"}, // the rest is the password
        {1, 0, "alicesecret", "", ""},               // no colon: neither
        {1, 0, ":", "", ""},
        {1, 0, nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        SetFlags(c.remember, c.autoLogin);
        // The rows share one store, so the previous credential has to go before the row without
        // one.
        store.items.clear();
        if (c.stored) store.items[app::kUserKeyCredential] = Encode(c.stored);
        const app::RememberedLogin r = app::ReadRememberedLogin(&store);
        EXPECT_TRUE(r.keyOpened);
        EXPECT_EQ(r.remember, c.remember);
        // The flag comes back as stored, even in the first row, where it is set while remembering
        // is off.
        EXPECT_EQ(r.autoLogin, c.autoLogin);
        EXPECT_EQ(r.userName, c.user);
        EXPECT_EQ(r.password, c.password);
    }
    // The credential is read up to 64 characters: a longer one is decoded from its first 64.
    SetFlags(1, 0);
    // 84 bytes encode to 112 characters. The first 64 of them decode to 48 bytes, and "bob:" takes
    // 4, which leaves 44 of the 80 'x'.
    store.items[app::kUserKeyCredential] = Encode("bob:" + std::string(80, 'x'));
    const app::RememberedLogin cut = app::ReadRememberedLogin(&store);
    EXPECT_EQ(cut.userName, "bob");
    EXPECT_EQ(cut.password, std::string(48 - 4, 'x'));
    // An absent credential service gives nothing.
    store.serviceAbsent = true;
    // The flags and the long credential are still in place, so only the absent service can empty
    // the name.
    EXPECT_TRUE(app::ReadRememberedLogin(&store).userName.empty());
}

TEST_F(RememberedLoginTest, ALogInWritesTheFlagsAndTheCredentialOnlyWhenRemembering) {
    ASSERT_TRUE(app::WriteRememberedLogin(&store, true, true, "alice", "secret"));
    EXPECT_TRUE(KeyExists()) << "made here";
    ASSERT_EQ(store.items.count(app::kUserKeyCredential), 1u);
    // std::get throws if the item holds another type than text, so this also checks the kind of
    // value stored.
    EXPECT_EQ(std::get<std::string>(store.items[app::kUserKeyCredential]), Encode("alice:secret"));
    app::RememberedLogin r = app::ReadRememberedLogin(&store);
    EXPECT_EQ(r.remember, 1u);
    EXPECT_EQ(r.autoLogin, 1u);
    EXPECT_EQ(r.userName, "alice");
    EXPECT_EQ(r.password, "secret");
    // Remembering off: 0 written, the stored credential left as it was.
    ASSERT_TRUE(app::WriteRememberedLogin(&store, false, false, "bob", "other"));
    // Neither bob's name nor his password reaches the store. Alice's entry survives, but the read
    // below does not return it, because the remember flag is now 0.
    EXPECT_EQ(std::get<std::string>(store.items[app::kUserKeyCredential]), Encode("alice:secret"));
    r = app::ReadRememberedLogin(&store);
    EXPECT_EQ(r.remember, 0u);
    EXPECT_EQ(r.autoLogin, 0u);
    EXPECT_TRUE(r.userName.empty());
    // Nothing of it in the registry's file.
    std::ifstream file(folder.path() + "/Vistelo/HKEY_CURRENT_USER.txt");
    std::stringstream text;
    text << file.rdbuf();
    const std::string tree = text.str();
    // Must hold for the next two checks to mean anything: a missing or wrong file would give an
    // empty text, in which no secret is found either.
    EXPECT_NE(tree.find("RememberUserInfo"), std::string::npos) << "the flags are there";
    EXPECT_EQ(tree.find("secret"), std::string::npos);
    // The encoded form is searched for as well, since Base64 is readable by anyone who decodes it.
    EXPECT_EQ(tree.find(Encode("alice:secret")), std::string::npos);
}

} // namespace
