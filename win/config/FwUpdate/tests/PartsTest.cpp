// The pieces of the HTTP client apart from sockets: the request texts, the multipart texts and
// where an answer ends.
#include <gtest/gtest.h>

#include <string>

#include "RequestGolden.h"
#include "fwupdate/AnswerEnd.h"
#include "fwupdate/Multipart.h"
#include "fwupdate/RequestText.h"

using namespace fwupdate;
using fwtest::headerBlock;

namespace {

// Runs the text builders and the answer-end finder on fixed inputs and compares the results with
// text and offsets written out in the tests. The request tests fill a head with this helper, which
// pins the host to one value, and compare the built block with the one from RequestGolden.h. The
// multipart tests check how a path becomes a part name and how the boundary token appears in both
// the header and the body texts. The last test gives answers to AnswerEnd whole and as growing
// prefixes, and wants the same offset from both.
RequestHead head(const char* method, const char* path, const char* query, const char* user, const char* password,
                 const char* extra) {
    RequestHead h;
    h.method = method;
    h.path = path;
    h.query = query;
    h.host = "cam.local:8080";
    h.user = user;
    h.password = password;
    h.extraHeaders = extra;
    return h;
}

} // namespace

// The query is joined with "?" only when it is not empty. The user alone decides about
// Authorization: a null or empty user drops the line even if a password is given, while a user
// without a password still gets one, encoded with the colon and nothing after it. An absent method
// is sent as GET.
TEST(RequestText, TheHeaderBlockOfEachVariant) {
    const std::string host = "cam.local:8080";
    struct Case {
        const char* what;
        RequestHead head;
        std::string want;
    } cases[] = {
        {"query and Authorization", head("POST", "/cgi-bin/x", "a=1&b=2", "admin", "secret", "X-One: 1\r\n"),
         headerBlock("POST /cgi-bin/x?a=1&b=2 HTTP/1.1", host, "YWRtaW46c2VjcmV0", "X-One: 1\r\n")},
        {"Authorization, no query", head("POST", "/p", nullptr, "admin", "secret", nullptr),
         headerBlock("POST /p HTTP/1.1", host, "YWRtaW46c2VjcmV0", "")},
        {"query, no Authorization", head("GET", "/p", "q", nullptr, "ignored", nullptr),
         headerBlock("GET /p?q HTTP/1.1", host, "", "")},
        {"neither; method absent", head(nullptr, "/p", "", "", nullptr, "X-Two: 2\r\n"),
         headerBlock("GET /p HTTP/1.1", host, "", "X-Two: 2\r\n")},
        {"user without password", head("GET", "/", nullptr, "u", nullptr, nullptr),
         headerBlock("GET / HTTP/1.1", host, "dTo=", "")},
    };
    for (const auto& c : cases) {
        // The result is an optional that is empty when the head is refused, so it has to be
        // asserted before it is dereferenced below.
        const auto block = requestHeaderBlock(c.head);
        ASSERT_TRUE(block) << c.what;
        EXPECT_EQ(*block, c.want) << c.what;
    }
    // The whole first variant, spelled out once.
    EXPECT_EQ(*requestHeaderBlock(head("GET", "/a", nullptr, nullptr, nullptr, nullptr)),
              "GET /a HTTP/1.1\r\n" + fwtest::kFixedLines +
                  "Host: cam.local:8080\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n\r\n");
}

// User, colon and password come to 200 + 1 + 100 = 301 characters. The cut leaves the whole user,
// the colon and the first 54 characters of the password.
TEST(RequestText, CredentialsAreCutAt255CharactersBeforeEncoding) {
    const std::string user(200, 'u'), password(100, 'p');
    const auto block = requestHeaderBlock(head("GET", "/", nullptr, user.c_str(), password.c_str(), nullptr));
    ASSERT_TRUE(block);
    // 255 characters: 85 groups of three, 340 Base64 characters without padding.
    const std::string plain = (user + ":" + password).substr(0, 255);
    // Base64 worked out here by hand, so that the expected text does not come from the library.
    // Reading i + 1 and i + 2 stays in range only because 255 is a multiple of 3; another length
    // would need padding.
    std::string encoded;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < plain.size(); i += 3) {
        const uint32_t v = uint8_t(plain[i]) << 16 | uint8_t(plain[i + 1]) << 8 | uint8_t(plain[i + 2]);
        // The 24-bit group is taken six bits at a time from the top, with shifts of 18, 12, 6 and
        // 0.
        for (int k = 3; k >= 0; --k)
            encoded += alphabet[(v >> (6 * k)) & 63];
    }
    // The line breaks on both sides are part of the search, so a longer credential, or padding
    // after it, would not match.
    EXPECT_NE(block->find("\r\nAuthorization: Basic " + encoded + "\r\n"), std::string::npos);
}

// A refused head gives no block at all, not one with the offending characters removed. A missing
// or empty path is refused the same way, though a missing method is not.
TEST(RequestText, TextsThatWouldBreakTheirLineAndBlocksTooLarge) {
    struct Case {
        const char* what;
        RequestHead head;
        bool made;
    } cases[] = {
        {"CR in the method", head("GET\r", "/", nullptr, nullptr, nullptr, nullptr), false},
        {"LF in the path", head("GET", "/a\nX-Evil: 1", nullptr, nullptr, nullptr, nullptr), false},
        {"CR LF in the query", head("GET", "/", "a\r\nX: 1", nullptr, nullptr, nullptr), false},
        {"no path", head("GET", nullptr, nullptr, nullptr, nullptr, nullptr), false},
        {"empty path", head("GET", "", nullptr, nullptr, nullptr, nullptr), false},
        // The caller's extra text is its own lines; CR and LF in it are what it is for.
        {"lines in the extra text", head("GET", "/", nullptr, nullptr, nullptr, "A: 1\r\nB: 2\r\n"), true},
        // A password goes through Base64 and cannot break a line.
        {"CR LF in the password", head("GET", "/", nullptr, "u", "p\r\nX: 1", nullptr), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(requestHeaderBlock(c.head).has_value(), c.made) << c.what;
    // The helper has no host parameter, so the bad host is put in afterwards. The host goes into
    // its header line as it is and is held to the same rule as the method, path and query.
    RequestHead crHost = head("GET", "/", nullptr, nullptr, nullptr, nullptr);
    crHost.host = "cam\r\nX: 1";
    EXPECT_FALSE(requestHeaderBlock(crHost));

    // The block fits 65535 bytes exactly, and one more byte is refused (it would be cut).
    const size_t fixed = requestHeaderBlock(head("GET", "/", nullptr, nullptr, nullptr, ""))->size();
    // The 5 stands for "X: " and the closing CR LF, 3 + 2 bytes around the filler. Together with
    // the measured fixed part this lands exactly on kHeaderBlockMax.
    std::string extra = "X: " + std::string(kHeaderBlockMax - fixed - 5, 'x') + "\r\n";
    auto block = requestHeaderBlock(head("GET", "/", nullptr, nullptr, nullptr, extra.c_str()));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), kHeaderBlockMax);
    // Inserted after "X: ", the extra byte becomes part of the value and the line stays well
    // formed, so the size is the only thing left to refuse.
    extra.insert(3, "y");
    EXPECT_FALSE(requestHeaderBlock(head("GET", "/", nullptr, nullptr, nullptr, extra.c_str())));
}

TEST(RequestText, TheHostRule) {
    struct Case {
        const char* host;
        const char* address;
        int32_t port;
        const char* want;
    } cases[] = {
        {"cam.local", "127.0.0.9", 80, "cam.local"},
        {"cam.local", "127.0.0.9", 0, "cam.local"},
        {"cam.local", "127.0.0.9", -5, "cam.local"},
        {"cam.local", "127.0.0.9", 8080, "cam.local:8080"},
        {"cam.local", "127.0.0.9", 112, "cam.local:112"},
        {nullptr, "127.0.0.9", 81, "127.0.0.9:81"},
        {"", "127.0.0.9", 80, "127.0.0.9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostValue(c.host, c.address, c.port), c.want) << (c.host ? c.host : "null") << " " << c.port;
    // Null passes, as an absent text has no character that could end a line.
    EXPECT_TRUE(staysOnItsLine(nullptr));
    EXPECT_TRUE(staysOnItsLine("cam.local"));
    EXPECT_FALSE(staysOnItsLine("cam\r"));
    EXPECT_FALSE(staysOnItsLine("cam\n"));
    EXPECT_TRUE(answerHasNoBody("HEAD"));
    EXPECT_FALSE(answerHasNoBody("head")); // methods are case-sensitive
    // An absent method goes out as GET, whose answer may have a body, so null must not count as
    // HEAD.
    EXPECT_FALSE(answerHasNoBody(nullptr));
}

// The name is what follows the last separator of either kind, and the default name stands in when
// nothing follows it. Quotes, CR and LF are escaped because they would end the quoted name or its
// line. In the long name the quote is character 259, so it survives the cut and becomes %22, while
// "tail" is dropped.
TEST(Multipart, ThePartFileName) {
    const std::string longName = std::string(258, 'n') + "\"tail";
    struct Case {
        const char* path;
        std::string want;
    } cases[] = {
        {"C:\\fw\\image.bin", "image.bin"},
        {"/tmp/fw/image.bin", "image.bin"},
        {"dir/sub\\mixed.bin", "mixed.bin"},
        {"plain.bin", "plain.bin"},
        {"C:\\fw\\", kDefaultPartFileName},
        {"/tmp/fw/", kDefaultPartFileName},
        {"", kDefaultPartFileName},
        {nullptr, kDefaultPartFileName},
        {"a/fw \"new\"\r\n.bin", "fw %22new%22%0D%0A.bin"},
        // Cut to 259 characters before encoding, so no escape is cut in half.
        {longName.c_str(), std::string(258, 'n') + "%22"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(partFileName(c.path), c.want) << (c.path ? c.path : "null");
}

TEST(Multipart, TheTokenTextsAndHeaderLines) {
    // Only the low byte of each number is used, as two hex digits with a leading zero: 0x1234
    // gives 34, 0x7fff gives ff and 0 gives 00. With the fixed "7d" in front that makes 12
    // characters.
    EXPECT_EQ(boundaryToken({0x1234, 0xff, 0, 0x7fff, 0x10}), "7d34ff00ff10");
    const std::string fresh = freshBoundaryToken();
    ASSERT_EQ(fresh.size(), 12u);
    EXPECT_EQ(fresh.substr(0, 2), "7d");
    EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos) << fresh;

    const MultipartTexts t = multipartTexts("7d0102030405", "fw.bin");
    // The body's delimiter is the boundary from the header with two more hyphens in front, so 27
    // hyphens there become 29 here. If the two counts drift apart, the receiver cannot find the
    // parts.
    const std::string delimiter = std::string(29, '-') + "7d0102030405";
    EXPECT_EQ(t.first, delimiter + "\r\nContent-Disposition: form-data; name=\"Language\"\r\n\r\n1\r\n");
    EXPECT_EQ(t.second, delimiter + "\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"fw.bin\"\r\n"
                                    "Content-Type: application/octet-stream\r\n\r\n");
    // The leading CR LF ends the file's data, which has no line break of its own, and the two
    // hyphens after the delimiter mark the last part.
    EXPECT_EQ(t.last, "\r\n" + delimiter + "--\r\n");
    // The file's bytes are not included; the caller adds the file size to get the Content-Length.
    EXPECT_EQ(t.textLength(), t.first.size() + t.second.size() + t.last.size());
    EXPECT_EQ(uploadHeaderLines("7d0102030405", 2147483647),
              "Content-Type: multipart/form-data; boundary=" + std::string(27, '-') +
                  "7d0102030405\r\nContent-Length: 2147483647\r\n");
    // The longest name keeps the file part's head within the 1023 bytes it may take.
    const std::string longest = partFileName(std::string(300, '"').c_str());
    EXPECT_EQ(longest.size(), 259u * 3);
    // 259 quotes become 777 characters, and the text around them takes another 147, so the head
    // comes to 924 bytes.
    EXPECT_LT(multipartTexts("7d0102030405", longest).second.size(), 1023u);
}

TEST(AnswerEnd, WhereEachAnswerEnds) {
    constexpr long kWhole = -2; // the answer's last byte is its end
    // This head is 38 bytes long, so with "hello" the answer ends at offset 43. Bytes after that
    // offset do not move the end.
    const std::string head200 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* what;
        std::string answer;
        bool noBody;
        long end; // -1: not yet known, or only the close or a silence ends it
        // Tells the two meanings of -1 apart: false means more bytes are expected and will settle
        // the end, true means the head or the chunks give no usable length and only the close can
        // end the answer.
        bool untilClose;
    } cases[] = {
        {"Content-Length", head200 + "hello", false, kWhole, false},
        {"Content-Length, more after it", head200 + "helloHTTP/1.1", false, long(head200.size() + 5), false},
        {"Content-Length, short", head200 + "hell", false, -1, false},
        {"Content-Length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, kWhole, false},
        {"name in any case, spaces around", "HTTP/1.1 200 OK\r\ncontent-length:   2 \r\n\r\nok", false, kWhole, false},
        {"no length", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nbody", false, -1, true},
        {"two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", false, -1,
         true},
        {"a length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n\r\nab", false, -1, true},
        {"a length of 19 digits", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000000\r\n\r\n", false, -1, true},
        {"head not complete", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", false, -1, false},
        {"not a status line", "SSH-2.0\r\n\r\n", false, -1, true},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", false, kWhole, false},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", false, kWhole, false},
        {"HEAD has no body", head200, true, kWhole, false},
        {"interim 100 then the answer", "HTTP/1.1 100 Continue\r\n\r\n" + head200 + "hello", false, kWhole, false},
        {"chunks", chunked + "5\r\nhello\r\n3;ext=1\r\nabc\r\n0\r\n\r\n", false, kWhole, false},
        {"chunks with a trailer", chunked + "A\r\n0123456789\r\n0\r\nX-Sum: 1\r\n\r\n", false, kWhole, false},
        {"chunk size in capitals", chunked + "1F\r\n" + std::string(31, 'c') + "\r\n0\r\n\r\n", false, kWhole, false},
        {"last chunk not yet there", chunked + "5\r\nhello\r\n", false, -1, false},
        {"chunk data not followed by CR LF", chunked + "2\r\nabc\r\n0\r\n\r\n", false, -1, true},
        {"chunk size not hex", chunked + "zz\r\n", false, -1, true},
        {"chunk size of 16 digits", chunked + "1000000000000000\r\n", false, -1, true},
        {"chunk line too long", chunked + std::string(kChunkLineMax + 1, '1'), false, -1, true},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false, kWhole, false},
        {"another coding last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n", false, -1,
         true},
    };
    for (auto& c : cases) {
        // The loop takes its cases by non-const reference so that the marker can be replaced by
        // the real length here, before either pass compares with it.
        if (c.end == kWhole) c.end = long(c.answer.size());
        // Whole, and one byte at a time as a slow peer sends it: the same end.
        AnswerEnd whole(c.noBody);
        // The result is the offset just past the answer's last byte, counted from the start of the
        // text and including any interim answer.
        const auto end = whole.look(c.answer);
        EXPECT_EQ(end ? long(*end) : -1, c.end) << c.what;
        EXPECT_EQ(whole.endsWithConnection(), c.untilClose) << c.what;
        AnswerEnd bytewise(c.noBody);
        std::optional<size_t> first;
        // The same object gets the whole text so far on each step, not just the new byte. Stopping
        // at the first offset found means an end reported too early shows up as a wrong number.
        for (size_t n = 1; n <= c.answer.size() && !first; ++n)
            first = bytewise.look(std::string_view(c.answer).substr(0, n));
        EXPECT_EQ(first ? long(*first) : -1, c.end) << c.what << " (byte by byte)";
    }
}
