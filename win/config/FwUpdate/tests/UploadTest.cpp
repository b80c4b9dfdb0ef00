// The upload and the progress query against our own fixture: the request on the wire, every code,
// nothing sent for a file that fails its check, and an answer that ends on a connection kept open.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "FwTestFiles.h"
#include "FwUpdate/FwUpdate.h"
#include "HttpFixture.h"
#include "RequestGolden.h"

using namespace fwtest;

namespace {

// Drives the exported upload and progress calls over loopback against a scripted HttpFixture. A
// test scripts the peer's answer, makes the call, and then looks at the return code and at what
// the fixture recorded. Requests are read only after waitServed, which tells that the fixture is
// done with that many connections. The two code tables start a new fixture for each row that has a
// script, and use a port that refuses connections for the others.
constexpr const char* kLoopback = HttpFixture::kAddress;
const std::string kOk = HttpFixture::kOk;
using Script = HttpFixture::Script;

std::string headerOf(const std::string& request, const std::string& name) {
    const size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "<none>";
    const size_t start = at + 4 + name.size();
    return request.substr(start, request.find("\r\n", start) - start);
}

// The boundary token differs between uploads, so it is read from the Content-Type line first and
// the expected body is then built around it. After that the whole request is compared byte for
// byte.
TEST(DoFirmwareUpdate, TheRequestOnTheWire) {
    HttpFixture peer(Script::answering({kOk}));
    ASSERT_TRUE(peer.ok());
    FwFiles files;
    const auto bytes = image(true);
    // On this system "\" is part of a file name; the part is named after the last "\" or "/".
    const std::string path = files.write("C:\\firmware\\fw \"v2\".bin", bytes);
    // The password has a colon of its own. In Basic credentials only the first colon separates, so
    // the password must go in unchanged.
    ASSERT_EQ(DoFirmwareUpdate("cam.example", kLoopback, peer.port(), "admin", "p:w", 5000, path.c_str()), 0);
    ASSERT_TRUE(peer.waitServed(1, 5000));
    const std::string request = peer.requests().at(0);

    const std::string type = headerOf(request, "Content-Type");
    const std::string prefix = "multipart/form-data; boundary=" + std::string(27, '-');
    // This has to hold before the token is cut out: on a shorter value substr would throw, and on
    // a different one the token would be meaningless.
    ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
    const std::string token = type.substr(prefix.size());
    ASSERT_EQ(token.size(), 12u);
    EXPECT_EQ(token.substr(0, 2), "7d");
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    const std::string delimiter = std::string(29, '-') + token;
    const std::string body = delimiter + "\r\nContent-Disposition: form-data; name=\"Language\"\r\n\r\n1\r\n" +
                             delimiter +
                             "\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"fw %22v2%22.bin\""
                             "\r\nContent-Type: application/octet-stream\r\n\r\n" +
                             std::string(bytes.begin(), bytes.end()) + "\r\n" + delimiter + "--\r\n";
    // The length counts the whole body, from the first delimiter to the CR LF after the closing
    // one, and not just the image.
    const std::string extra = "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    // Compared as a bool, so a mismatch prints the first 1200 characters and not the whole binary
    // image.
    EXPECT_TRUE(request == headerBlock("POST /cgi-bin/CgiUpdateSet HTTP/1.1",
                                       "cam.example:" + std::to_string(peer.port()), "YWRtaW46cDp3", extra) +
                               body)
        << request.substr(0, 1200);

    // Empty optional texts count as absent: no Authorization, the address as Host.
    ASSERT_EQ(DoFirmwareUpdate("", kLoopback, peer.port(), "", "", 5000, path.c_str()), 0);
    // The count runs from the fixture's start, so the second upload is number 2 and its request is
    // at index 1.
    ASSERT_TRUE(peer.waitServed(2, 5000));
    const std::string second = peer.requests().at(1);
    EXPECT_EQ(headerOf(second, "Authorization"), "<none>");
    EXPECT_EQ(headerOf(second, "Host"), std::string(kLoopback) + ":" + std::to_string(peer.port()));
}

// The rows follow the order of the checks: arguments (-1), opening the file (-2), its size (-3),
// the image check (-9), then connecting (-4), sending (-5), receiving (-6), reading the status
// line (-7) and a status other than 200 (-8). The first four are decided before any connection is
// made.
TEST(DoFirmwareUpdate, EveryCode) {
    FwFiles files;
    const std::string good = files.write("good.bin", image(false));
    // 24 MiB of data is meant to be more than the connection can buffer, so the upload is still
    // sending when the peer stalls or closes. With the small image the sending would finish and
    // the failure would come later, as -6.
    const std::string big = files.write("big.bin", image(true, [](ImageSpec& s) { s.data.assign(24u << 20, 0x33); }));
    struct Case {
        const char* what;
        std::optional<Script> peer; // none: a port nothing listens on
        std::string path;
        const char* host;
        const char* address;
        int32_t timeoutMs;
        int32_t code;
        // False for the codes found before the connect. In the refused row it is not looked at,
        // because there is no fixture to ask.
        bool reachesPeer;
    };
    // The silent peer serves two rows: with the big file the sending times out and gives -5, with
    // the small one the request goes out and the wait for the answer gives -6. The other peer ends
    // the connection after 100000 of the more than 25 million bytes.
    Script silent, closesMidUpload;
    silent.silent = true;
    closesMidUpload.readRequest = false;
    closesMidUpload.closeAfter = 100000;
    // Among the sizes, 4 GiB + 1480 bytes would be just 1480 if cut to 32 bits, and the file
    // starts with a valid small image. Only a check on the full 64-bit size gives -3 here.
    const Case cases[] = {
        {"accepted", Script::answering({kOk}), good, nullptr, kLoopback, 5000, 0, true},
        {"accepted, blocking", Script::answering({kOk}), good, nullptr, kLoopback, -1, 0, true},
        {"no address", Script::answering({kOk}), good, nullptr, nullptr, 5000, -1, false},
        {"empty address", Script::answering({kOk}), good, nullptr, "", 5000, -1, false},
        {"no file path", Script::answering({kOk}), "", nullptr, kLoopback, 5000, -1, false},
        {"CR LF in the host name", Script::answering({kOk}), good, "cam\r\nX: 1", kLoopback, 5000, -1, false},
        {"no such file", Script::answering({kOk}), files.path("none.bin"), nullptr, kLoopback, 5000, -2, false},
        {"a folder", Script::answering({kOk}), files.path(""), nullptr, kLoopback, 5000, -2, false},
        {"empty file", Script::answering({kOk}), files.write("empty.bin", {}), nullptr, kLoopback, 5000, -3, false},
        // The body length would not fit a signed 32-bit number, nor would its 64-bit size in 32 bits.
        {"3 GiB", Script::answering({kOk}), files.sparse("3g.bin", 3ull << 30), nullptr, kLoopback, 5000, -3, false},
        {"4 GiB and a small image", Script::answering({kOk}), files.sparse("4g.bin", (1ull << 32) + 1480, image(false)),
         nullptr, kLoopback, 5000, -3, false},
        {"not an image", Script::answering({kOk}), files.write("bad.bin", std::vector<uint8_t>(5000, 1)), nullptr, kLoopback,
         5000, -9, false},
        {"a bad data check", Script::answering({kOk}),
         files.write("bad2.bin", image(true, [](ImageSpec& s) { s.badDataCheck = true; })), nullptr, kLoopback, 5000,
         -9, false},
        {"a new image of 992 bytes", Script::answering({kOk}),
         files.write("n992.bin", image(true, [](ImageSpec& s) { s.data.clear(); })), nullptr, kLoopback, 5000, -9,
         false},
        {"refused", std::nullopt, good, nullptr, kLoopback, 5000, -4, false},
        {"closed in the middle of the upload", closesMidUpload, big, nullptr, kLoopback, 5000, -5, true},
        {"silent while the upload stalls", silent, big, nullptr, kLoopback, 300, -5, true},
        {"silent after the upload", silent, good, nullptr, kLoopback, 300, -6, true},
        {"closed without an answer", [] {
             // A script left at its defaults has no answer pieces, so the peer closes without
             // sending anything.
             Script s;
             return s;
         }(),
         good, nullptr, kLoopback, 5000, -6, true},
        {"not HTTP", Script::answering({"SSH-2.0-OpenSSH\r\n\r\n"}), good, nullptr, kLoopback, 5000, -7, true},
        {"no CR LF at all", Script::answering({"garbage"}), good, nullptr, kLoopback, 5000, -7, true},
        {"404", Script::answering({"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}), good, nullptr, kLoopback, 5000, -8,
         true},
        {"401", Script::answering({"HTTP/1.0 401 Unauthorized\r\n\r\n"}), good, nullptr, kLoopback, 5000, -8, true},
    };
    const RefusingPort refusing;
    for (const auto& c : cases) {
        // Built anew in each round, so everConnected speaks about this row alone.
        std::optional<HttpFixture> peer;
        if (c.peer) peer.emplace(*c.peer);
        ASSERT_TRUE(!peer || peer->ok()) << c.what;
        const uint16_t port = peer ? peer->port() : refusing.port();
        // An empty path in the table is passed as null, so the "no file path" row tests a null
        // pointer and not an empty string.
        const int32_t code = DoFirmwareUpdate(c.host, c.address, port, "admin", "secret", c.timeoutMs,
                                              c.path.empty() ? nullptr : c.path.c_str());
        EXPECT_EQ(code, c.code) << c.what << ": " << fwUpdateCodeName(FwExport::kUpdate, code);
        if (!peer) continue;
        // A refusal before the connect does not even connect.
        EXPECT_EQ(peer->everConnected(), c.reachesPeer) << c.what;
    }
}

TEST(DoFirmwareUpdate, OnAConnectionKeptOpenItReturnsWhenTheAnswerIsComplete) {
    FwFiles files;
    const std::string path = files.write("fw.bin", image(false));
    for (int32_t timeoutMs : {60000, -1}) {
        // The length of 13 is exactly "stored fw.bin". Head and body are separate pieces, so the
        // call must not take the end of the head for the end of the answer.
        auto script = Script::answering(
            {"HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: keep-alive\r\n\r\n", "stored fw.bin"});
        // With the peer holding the connection open, the Content-Length is the only thing that can
        // end the answer.
        script.keepOpen = true;
        HttpFixture peer(script);
        ASSERT_TRUE(peer.ok());
        const auto t0 = std::chrono::steady_clock::now();
        // Bounded: were the end missed, the fixture gives up after a minute and the call returns.
        auto call = std::async(std::launch::async, [&] {
            return DoFirmwareUpdate(nullptr, kLoopback, peer.port(), nullptr, nullptr, timeoutMs, path.c_str());
        });
        // The 90 seconds leave room for the fixture's own minute. If the assertion fails, the
        // future's destructor still waits for the call; it is declared after the peer, so it goes
        // first and the lambda's references stay valid.
        ASSERT_EQ(call.wait_for(std::chrono::seconds(90)), std::future_status::ready) << timeoutMs;
        EXPECT_EQ(call.get(), 0) << timeoutMs;
        // Well below both the 60-second time-out and the fixture's minute, so a call that returned
        // only because one of them ran out fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30)) << timeoutMs;
        ASSERT_TRUE(peer.waitServed(1, 5000));
        // The client has to close its side itself even though the peer offered to keep the
        // connection.
        EXPECT_EQ(peer.closedByClient(), 1u) << timeoutMs;
    }
}

// 1 means the page shows an update in progress and 0 that it does not; negative values are
// failures. A status other than 200 gives -6 even when the body has the running page, and so does
// a 200 without a body or without the blank line.
TEST(CheckFirmwareUpdateStatus, EveryCode) {
    const std::string running =
        "<html><body>Updating<script>setTimeout(\"location.reload()\", 1000);</script></body></html>";
    // The Content-Length is taken from the body, so the answers built here end by their length and
    // not by the close.
    auto page = [](const std::string& status, const std::string& body) {
        return "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    // The answer is cut to the 4095-byte buffer: a marker beyond it, or across its end, is not seen.
    const std::string filler(4095, 'f');
    // In the row across the buffer's end the running page starts 4015 characters into the body and
    // is 89 long. It would reach 4104, so its tail is lost even before the head is counted.
    struct Case {
        const char* what;
        std::optional<Script> peer;
        const char* address;
        int32_t code;
    } cases[] = {
        {"running", Script::answering({page("200 OK", running)}), kLoopback, 1},
        {"running, chunked",
         Script::answering({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                            [&] {
                                char size[16];
                                // Chunk sizes are written in hex: the page's 89 bytes become "59".
                                std::snprintf(size, sizeof size, "%zx", running.size());
                                return std::string(size);
                            }() +
                            "\r\n" + running + "\r\n0\r\n\r\n"}),
         kLoopback, 1},
        {"done", Script::answering({page("200 OK", "<html><body>Update finished</body></html>")}), kLoopback, 0},
        {"marker past the buffer", Script::answering({page("200 OK", filler + running)}), kLoopback, 0},
        {"marker across the buffer's end", Script::answering({page("200 OK", filler.substr(0, 4095 - 80) + running)}),
         kLoopback, 0},
        {"404", Script::answering({page("404 Not Found", running)}), kLoopback, -6},
        {"401", Script::answering({page("401 Unauthorized", "")}), kLoopback, -6},
        {"200 without a body", Script::answering({page("200 OK", "")}), kLoopback, -6},
        {"200 without a blank line", Script::answering({"HTTP/1.1 200 OK\r\nServer: x\r\n"}), kLoopback, -6},
        {"not HTTP", Script::answering({"hello\r\n\r\n"}), kLoopback, -5},
        {"silent",
         [] {
             Script s;
             s.silent = true;
             return s;
         }(),
         kLoopback, -4},
        {"refused", std::nullopt, kLoopback, -2},
        {"no address", std::nullopt, nullptr, -1},
        {"not an address", std::nullopt, "cam.local", -1},
    };
    const RefusingPort refusing;
    for (const auto& c : cases) {
        std::optional<HttpFixture> peer;
        if (c.peer) peer.emplace(*c.peer);
        ASSERT_TRUE(!peer || peer->ok()) << c.what;
        // The two rows with a bad address use the same refusing port as the refused row. Only the
        // address differs, which shows that -1 is decided before a connect that would give -2.
        const uint16_t port = peer ? peer->port() : refusing.port();
        const int32_t code = CheckFirmwareUpdateStatus("camera", c.address, port, "admin", "secret", 500);
        EXPECT_EQ(code, c.code) << c.what << ": " << fwUpdateCodeName(FwExport::kStatus, code);
        if (!peer) continue;
        ASSERT_TRUE(peer->waitServed(1, 5000)) << c.what;
        const std::string request = peer->requests().at(0);
        if (c.peer->silent) continue;
        // The whole request is compared, so this also shows that nothing follows the blank line:
        // the query is a GET without a body or extra headers.
        EXPECT_EQ(request, headerBlock("GET /cgi-bin/CgiUpdateProcess HTTP/1.1", "camera:" + std::to_string(port),
                                       "YWRtaW46c2VjcmV0", ""))
            << c.what;
    }
}

} // namespace
