/*
 * Checks the parsing of stream security info and the password test built on it. The info text has
 * four fields joined by &, the last two being a salt and the MD5 hex of password, colon and salt.
 * A table of good and bad texts goes through authenStreamPassword, and for accepted rows the
 * returned type, key and key length are compared as well.
 */
#include "session/StreamSecurity.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>

using namespace vq::sdk;

// The 0x prefix is required, and its absence gives -1. Digits may be of either case.
TEST(StreamSecurity, HexString2Int) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"0x", 1}, {"0x10", 16}, {"0xA", 10}, {"0xa", 10}, {"0x1", 1}, {"10", -1}, {"x1", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(hexString2Int(c.text, std::strlen(c.text)), c.value) << c.text;
    EXPECT_EQ(hexString2Int(nullptr, 0), -1);
}

TEST(StreamSecurity, PasswordCases) {
    const std::string pwd = "secret1";
    const std::string salt = "3f9a1c";
    const std::string digest = vq::crypto::md5Hex(pwd + ":" + salt);
    std::string upper = digest;
    // The comparison of digests is case-sensitive, so this copy must be refused. The cast is
    // needed because toupper is undefined for negative char values.
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // One byte over the longest salt accepted.
    const std::string longSalt(65, 's');
    // The salt has 6 bytes, so this password has 120 and the next one 121, which makes 127 and is
    // refused.
    const std::string pwd126(126 - salt.size(), 'p'); // with the salt, 126 bytes; the colon not counted
    const std::string pwd127 = pwd126 + "p";
    struct Case {
        const char* what;
        std::optional<std::string> info;
        std::string password;
        bool ok;
    } cases[] = {
        {"matching", "0x1&0x1&" + salt + "&" + digest, pwd, true},
        {"digest with more text after 32 digits", "0x1&0x1&" + salt + "&" + digest + "zz", pwd, true},
        {"wrong password", "0x1&0x1&" + salt + "&" + digest, "secret2", false},
        {"upper-case digest", "0x1&0x1&" + salt + "&" + upper, pwd, false},
        {"hash method 2", "0x1&0x2&" + salt + "&" + digest, pwd, false},
        {"None", std::string("None"), pwd, false},
        {"None prefix", std::string("None&x"), pwd, false},
        {"empty", std::string(""), pwd, false},
        {"nil", std::nullopt, pwd, false},
        {"short digest", "0x1&0x1&" + salt + "&" + digest.substr(0, 31), pwd, false},
        {"salt over 64 bytes", "0x1&0x1&" + longSalt + "&" + vq::crypto::md5Hex(pwd + ":" + longSalt), pwd, false},
        {"password and salt of 126", "0x1&0x1&" + salt + "&" + vq::crypto::md5Hex(pwd126 + ":" + salt), pwd126, true},
        {"password and salt over 126", "0x1&0x1&" + salt + "&" + vq::crypto::md5Hex(pwd127 + ":" + salt), pwd127,
         false},
    };
    for (const auto& c : cases) {
        // Start values that differ from the expected 1 and 8, so an output left unwritten is
        // noticed.
        int type = -5, keyLen = 0;
        std::uint8_t key[16] = {};
        const bool ok = authenStreamPassword(c.info ? &*c.info : nullptr, c.password, &type, key, &keyLen);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (ok) {
            EXPECT_EQ(type, 1);
            EXPECT_EQ(keyLen, 8);
            // The key is the MD5 of the password alone, without the salt. All 16 bytes are written
            // although the reported length is 8.
            const auto d = vq::crypto::md5(c.password);
            EXPECT_EQ(0, std::memcmp(key, d.data(), 16)) << c.what;
        }
    }
    // The word None counts anywhere in the text, not just at its start.
    std::string none = "xNonex";
    EXPECT_FALSE(securityInfoIsEncrypted(&none));
    // Only None or a null pointer is tested for here: the digest field b is far too short for
    // authenStreamPassword, yet the text counts as encrypted.
    std::string des = "0x1&0x1&a&b";
    EXPECT_TRUE(securityInfoIsEncrypted(&des));
    EXPECT_FALSE(securityInfoIsEncrypted(nullptr));
}
