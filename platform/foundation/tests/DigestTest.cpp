// The digest shared by HTTP and SIP: the request-digest against known values, and the answers
// to a table of challenges.
#include "foundation/Digest.h"

#include <gtest/gtest.h>

using namespace vq::digest;

// RFC 2617 section 3.5 and a SIP REGISTER without qop whose answer was computed independently
// (python hashlib).
TEST(Digest, RequestDigestMatchesKnownValues) {
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(requestDigest(md5Hex("Mufasa:testrealm@host.com:Circle Of Life"), "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                            "00000001", "0a4f113b", "auth", "GET", "/dir/index.html"),
              "6629fae49393a05397450978507c4ef1");
    // With qop empty the digest takes the older form, MD5(HA1:nonce:MD5(method:uri)), so the count
    // and client nonce stay empty too.
    EXPECT_EQ(requestDigest(md5Hex("alice:proxy:secret"), "abc", "", "", "", "REGISTER", "sip:127.0.0.1"),
              "8495df563bb555f81e95feba10f95b3b");
}

// The expected headers are built with requestDigest, which the test above pins to fixed values. A
// failure here therefore points to parsing, the choice of qop or algorithm, or the layout of the
// header, whose parameters are compared in exact order.
TEST(Digest, AnswersToChallenges) {
    const std::string ha1 = md5Hex("alice:proxy:secret");
    const std::string plain = requestDigest(ha1, "n1", "", "", "", "REGISTER", "sip:127.0.0.1");
    const std::string withQop = requestDigest(ha1, "n1", "00000002", "c0ffee", "auth", "REGISTER", "sip:127.0.0.1");
    // For MD5-sess the first hash is taken once more, over HA1:nonce:cnonce, before it enters the
    // response. Only this step differs from withQop.
    const std::string sess =
        requestDigest(md5Hex(ha1 + ":n1:c0ffee"), "n1", "00000002", "c0ffee", "auth", "REGISTER", "sip:127.0.0.1");
    struct Case {
        const char* challenge;
        // The third value is a ready-made HA1. The last row puts a line break in it, which must
        // yield no header at all.
        Credentials cred;
        // nullopt marks a challenge that gets no answer: integrity protection as the only qop, an
        // unsupported algorithm or scheme, or a missing nonce.
        std::optional<std::string> expected;
    } cases[] = {
        {"Digest realm=\"proxy\", nonce=\"n1\"",
         {"alice", "secret", ""},
         "Digest username=\"alice\", realm=\"proxy\", nonce=\"n1\", uri=\"sip:127.0.0.1\", response=\"" + plain + "\""},
        // HA1 given: the password is not used.
        {"Digest realm=\"proxy\", nonce=\"n1\"",
         {"alice", "wrong", ha1},
         "Digest username=\"alice\", realm=\"proxy\", nonce=\"n1\", uri=\"sip:127.0.0.1\", response=\"" + plain + "\""},
        {"Digest realm=\"proxy\", nonce=\"n1\", qop=\"auth-int, auth\", algorithm=MD5, opaque=\"o\"",
         {"alice", "secret", ""},
         "Digest username=\"alice\", realm=\"proxy\", nonce=\"n1\", uri=\"sip:127.0.0.1\", response=\"" + withQop +
             "\", algorithm=MD5, opaque=\"o\", qop=auth, nc=00000002, cnonce=\"c0ffee\""},
        {"Digest realm=\"proxy\", nonce=\"n1\", qop=auth, algorithm=MD5-sess",
         {"alice", "secret", ""},
         "Digest username=\"alice\", realm=\"proxy\", nonce=\"n1\", uri=\"sip:127.0.0.1\", response=\"" + sess +
             "\", algorithm=MD5-sess, qop=auth, nc=00000002, cnonce=\"c0ffee\""},
        {"Basic realm=\"files\"", {"alice", "secret", ""}, "Basic YWxpY2U6c2VjcmV0"},
        {"Digest realm=\"proxy\", nonce=\"n1\", qop=\"auth-int\"", {"alice", "secret", ""}, std::nullopt},
        {"Digest realm=\"proxy\", nonce=\"n1\", algorithm=SHA-256", {"alice", "secret", ""}, std::nullopt},
        {"Digest realm=\"proxy\"", {"alice", "secret", ""}, std::nullopt}, // no nonce
        {"Bearer realm=\"x\"", {"alice", "secret", ""}, std::nullopt},
        {"Digest realm=\"proxy\", nonce=\"n1\"", {"alice", "secret", "ab\r\nX: 1"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Parsing has to succeed for every row, the unanswerable ones included; refusing them is
        // left to authorization.
        auto ch = parseChallenge(c.challenge);
        ASSERT_TRUE(ch) << c.challenge;
        // The count 2 must come out as eight digits, nc=00000002, and only in the rows with a qop.
        EXPECT_EQ(authorization(*ch, c.cred, "REGISTER", "sip:127.0.0.1", "c0ffee", 2), c.expected) << c.challenge;
    }
}
