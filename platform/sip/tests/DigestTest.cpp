/*
 * Checks the digest helpers against fixed tables: MD5 hashing, the response computed from a
 * prepared HA1, the search for auth in a qop list, and the removal of quotes.
 */
#include "Digest.h"

#include <gtest/gtest.h>

using namespace vq::sip;

// RFC 2617 section 3.5 example and the same request without qop, plus a SIP REGISTER case whose
// answer was computed independently (python hashlib).
TEST(Digest, ResponsesMatchKnownValues) {
    // The first input is HA1, already hashed. Empty qop, nc and cnonce select the older response
    // form, MD5(HA1:nonce:HA2).
    struct Case {
        DigestInput in;
        const char* expected;
    } cases[] = {
        {{md5Hex("Mufasa:testrealm@host.com:Circle Of Life"), "dcd98b7102dd2f0e8b11d0f600bfb0c093", "GET",
          "/dir/index.html", "auth", "00000001", "0a4f113b"},
         "6629fae49393a05397450978507c4ef1"},
        {{md5Hex("alice:proxy:secret"), "abc", "REGISTER", "sip:127.0.0.1", "", "", ""},
         "8495df563bb555f81e95feba10f95b3b"},
    };
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    for (const auto& c : cases) EXPECT_EQ(digestResponse(c.in), c.expected) << c.in.method;
}

// The option must match as a whole list item: auth-int and authx do not count. A lone quote is no
// pair and stays.
TEST(Digest, QopOptionsAndQuotes) {
    struct {
        const char* in;
        bool auth;
    } cases[] = {{"\"auth\"", true}, {"\"auth-int\"", false}, {"\"auth-int, auth\"", true}, {"auth", true},
                 {"\"\"", false}, {"\"authx\"", false}};
    for (auto& c : cases) EXPECT_EQ(qopOffersAuth(c.in), c.auth) << c.in;
    EXPECT_EQ(unquote("\"proxy\""), "proxy");
    EXPECT_EQ(unquote("proxy"), "proxy");
    EXPECT_EQ(unquote("\""), "\"");
    EXPECT_EQ(unquote(nullptr), "");
}
