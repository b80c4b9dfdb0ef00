// The OAuth 1.0a signer: RFC 3986 encoding, the base address and base string as RFC 5849 builds
// them, the signatures of RFC 5849's example and the service's published signing example, and a
// few hundred random requests, with reserved and non-ASCII characters, that oauthlib verifies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "app/social/OAuth1.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"

namespace vq::app::oauth1 {
namespace {

// A literal followed by a text, built by appending (g++ 12 warns on a literal put before a temporary).
std::string prefixed(const char* head, const std::string& tail) {
    std::string out = head;
    out += tail;
    return out;
}

// Each row is checked both ways, so the encoded text must match exactly and decode back to the
// input. Encoding works on bytes, not characters: the two bytes C3 A9 become %C3%A9. Hex digits
// are upper case and a space is %20, since a plus sign or lower-case hex would give another base
// string and so another signature.
TEST(OAuth1, EncodesAllButTheUnreservedCharacters) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"abcXYZ019-._~", "abcXYZ019-._~"},
        {"a b+c", "a%20b%2Bc"},
        {"!*'();:@&=$,/?#[]%", "%21%2A%27%28%29%3B%3A%40%26%3D%24%2C%2F%3F%23%5B%5D%25"},
        {"\xC3\xA9\xE4\xB8\xAD", "%C3%A9%E4%B8%AD"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentEncode(c.in), c.out) << c.in;
        EXPECT_EQ(percentDecode(c.out), c.in) << c.out;
    }
}

// Scheme and host are lowered, while the path keeps its case and its escapes (r%20v stays as it
// is). A port goes only when it is the default of its own scheme, an empty path becomes "/", and
// text without an http or https scheme gives an empty string.
TEST(OAuth1, BaseUriDropsTheDefaultPortQueryAndFragment) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"HTTP://EXAMPLE.COM:80/r%20v/X?id=123", "http://example.com/r%20v/X"},
        {"https://www.example.net:8080/?q=1", "https://www.example.net:8080/"},
        {"https://h.test:443", "https://h.test/"},
        {"http://127.0.0.1:18490/a#frag", "http://127.0.0.1:18490/a"},
        {"ftp://h/x", ""},
        {"nothing", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(baseUri(c.in), c.out) << c.in;
}

TEST(OAuth1, TheBaseStringOfTheRfcExample) {
    // Form decoding turns the plus into a space, and c2, which has no equals sign, becomes a name
    // with an empty value.
    Params body = parseForm("c2&a3=2+q");
    Params all = body;
    for (const auto& p : Params{{"oauth_consumer_key", "9djdj82h48djs9d2"},
                                {"oauth_token", "kkg2d1bg8f75shh5"},
                                {"oauth_signature_method", "HMAC-SHA1"},
                                {"oauth_timestamp", "137131201"},
                                {"oauth_nonce", "7d8f3e4a"}})
        all.push_back(p);
    // The query's parameters are merged with those passed in, then sorted by encoded name and
    // value. So c%40 comes before c2, because '%' sorts below '2', though a raw '@' would sort
    // above it; a3=2%20q precedes a3=a. Escaping happens twice: b5 decodes to =%3D, is encoded to
    // %3D%253D, and stands in the base string as %253D%25253D.
    EXPECT_EQ(signatureBaseString("POST", "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b", all),
              "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%25"
              "40%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_"
              "method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
}

TEST(OAuth1, SignaturesOfThePublishedExamples) {
    // RFC 5849, section 1.2 (no oauth_version there).
    const Params photos = {{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                           {"oauth_token", "nnpp935s01sl7vtp"},
                           {"oauth_signature_method", "HMAC-SHA1"},
                           {"oauth_timestamp", "137131202"},
                           {"oauth_nonce", "chapoH"}};
    EXPECT_EQ(hmacSha1Signature(signatureBaseString(
                                    "GET", "http://photos.example.net/photos?file=vacation.jpg&size=original", photos),
                                "kd94hf93k423kf44", "pfkkdhi9sl3r4s00"),
              "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
    // The service's signing example, through sign() with its nonce and time.
    const Credentials c{"xvz1evFS4wEEPTGEFPHBog", "kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc",
                        "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb",
                        "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE"};
    // With a fixed nonce and time the result is repeatable. Both include_entities from the URL and
    // status from the body enter the signature.
    const auto s = sign(c, "POST", "https://api.twitter.com/1.1/statuses/update.json?include_entities=true",
                        {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}}, {},
                        "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg", 1318622958);
    // Fatal on purpose, because back() on an empty vector is undefined.
    ASSERT_FALSE(s.oauth.empty());
    EXPECT_EQ(s.oauth.back(), (std::pair<std::string, std::string>{"oauth_signature", "hCtSmYh+iHYCEqBWrE7C7hYmtUk="}));
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(s.authorization.rfind("OAuth realm=\"\", oauth_consumer_key=\"xvz1evFS4wEEPTGEFPHBog\", ", 0), 0u);
    // The header carries the signature percent-encoded, so the plus becomes %2B and the closing
    // equals sign %3D, while the oauth list above holds it raw.
    EXPECT_NE(s.authorization.find("oauth_signature=\"hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D\""), std::string::npos);
}

TEST(OAuth1, NoncesAreFreshAndLongEnough) {
    const std::string a = makeNonce(), b = makeNonce();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

TEST(OAuth1, RandomRequestsVerifyWithOauthlib) {
    // The fixed seed lets a failing request come up again in the same build; only the nonces come
    // from elsewhere.
    std::mt19937 rng(20261228);
    // Multi-byte characters are whole pieces, so any mix stays valid UTF-8, which dump() below
    // requires: it throws on broken sequences. The piece %41 is literal text that must be signed
    // as %2541 and not be taken for an escaped A.
    const std::vector<std::string> pieces = {"a",
                                             "Z",
                                             "9",
                                             "-",
                                             ".",
                                             "_",
                                             "~",
                                             " ",
                                             "+",
                                             "%",
                                             "&",
                                             "=",
                                             "?",
                                             "#",
                                             "/",
                                             ":",
                                             "@",
                                             "!",
                                             "*",
                                             "'",
                                             "(",
                                             ")",
                                             ";",
                                             "$",
                                             ",",
                                             "[",
                                             "]",
                                             "\xC3\xA9",
                                             "\xE4\xB8\xAD",
                                             "\xF0\x9F\x98\x80",
                                             "%41"};
    // Joins 0 to maxLen pieces, so the result may be empty, and its length in bytes can exceed
    // maxLen.
    auto text = [&](size_t maxLen) {
        std::string s;
        const size_t n = rng() % (maxLen + 1);
        for (size_t i = 0; i < n; ++i)
            s += pieces[rng() % pieces.size()];
        return s;
    };
    vq::test::TempDir dir("oauth1");
    const std::string file = dir.file("requests.jsonl");
    std::ofstream out(file);
    const int kRequests = 300;
    for (int i = 0; i < kRequests; ++i) {
        Params query, body;
        // Draws 0 to 3 parameters. The leading q or b keeps names from being empty or starting
        // with oauth_, yet the same name can occur twice.
        for (size_t k = rng() % 4; k > 0; --k)
            query.emplace_back(prefixed("q", text(3)), text(8));
        const bool post = rng() % 2 == 0;
        if (post)
            for (size_t k = rng() % 4; k > 0; --k)
                body.emplace_back(prefixed("b", text(3)), text(8));
        // Ports run from 1024 to 61023, so neither default port comes up here.
        std::string url = "http://127.0.0.1:" + std::to_string(1024 + rng() % 60000) + "/p" + std::to_string(i);
        if (!query.empty()) {
            url += '?';
            url += formEncode(query);
        }
        // About half the requests have no token. The token secret is drawn regardless, and either
        // secret may be empty, which leaves that half of the signing key blank.
        const Credentials c{prefixed("ck", std::to_string(i)), prefixed("cs", text(6)),
                            rng() % 2 ? prefixed("tok", std::to_string(i)) : "", text(6)};
        // About a third of the requests carry an extra OAuth parameter whose value needs escaping.
        // It reaches the verifier only through the authorization header.
        const Params extra = rng() % 3 == 0 ? Params{{"oauth_callback", "vqtest://callback?x=" + text(4)}} : Params{};
        const auto s = sign(c, post ? "POST" : "GET", url, body, extra, makeNonce(), 1700000000 + i);
        // The verifier gets the URL exactly as it was signed, and both secrets so that it can
        // compute the signature itself.
        const nlohmann::json j = {{"method", post ? "POST" : "GET"},
                                  {"uri", url},
                                  {"body", formEncode(body)},
                                  {"authorization", s.authorization},
                                  {"consumer_secret", c.consumerSecret},
                                  {"token_secret", c.tokenSecret}};
        // dump() without an indent escapes line breaks, so each request takes exactly one line.
        out << j.dump() << "\n";
    }
    // Closing flushes the buffer; otherwise the script could read a file that lacks its last
    // requests.
    out.close();
    const std::string report = dir.file("report.txt");
    // Error output is sent after standard output into the same report, so a Python traceback shows
    // up in the failure message.
    const std::string cmd = "/usr/bin/python3 " + vq::test::sourcePath("tests/peers/social/verify_signatures.py") +
                            " " + file + " > " + report + " 2>&1";
    const int rc = std::system(cmd.c_str());
    const std::string said = vq::test::readFile(report);
    EXPECT_EQ(rc, 0) << said;
    // The exit code alone would not reveal a script that read too few requests, so the count must
    // match as well.
    EXPECT_NE(said.find(std::to_string(kRequests) + " passed, 0 failed"), std::string::npos) << said;
}

} // namespace
} // namespace vq::app::oauth1
