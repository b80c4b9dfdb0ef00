// A 16 MB firmware upload with DoFirmwareUpdate to a loopback sink, beside a bare send loop that
// sends the same request bytes in the same 1024-byte pieces to the same sink, waiting for room only
// when the socket is full as ours does, timed in turns in the same run. speed_vs_bare is the bare
// loop's time over ours: at least 0.8 is the aim (ours also maps and checks the image before it
// sends).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FirmwareImageMaker.h"
#include "FwUpdate/FwUpdate.h"
#include "HttpFixture.h"
#include "PairTiming.h"

namespace {

using fwtest::HttpFixture;

constexpr size_t kImageData = 16u << 20;
constexpr size_t kPiece = 1024;

HttpFixture::Script sinkScript(bool record) {
    auto s = HttpFixture::Script::answering({HttpFixture::kOk});
    s.record = record;
    return s;
}

// The bare loop: connect, the head in one send, the body in 1024-byte pieces sent without a wait
// while the socket takes them (as ours does), a poll for room only when a send finds it full;
// then the answer read to the sink's close.
bool bareUpload(uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    const size_t head = request.find("\r\n\r\n") + 4;
    size_t sent = 0;
    while (ok && sent < request.size()) {
        const size_t want = sent == 0 ? head : std::min(kPiece, request.size() - sent);
        ssize_t n = ::send(fd, request.data() + sent, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            n = ::poll(&p, 1, 10000) == 1 ? ::send(fd, request.data() + sent, want, MSG_NOSIGNAL | MSG_DONTWAIT) : -1;
        }
        ok = n > 0;
        if (ok) sent += static_cast<size_t>(n);
    }
    char answer[4096];
    size_t got = 0;
    for (ssize_t n = 1; ok && n > 0 && got < sizeof answer;) {
        pollfd p{fd, POLLIN, 0};
        n = ::poll(&p, 1, 10000) == 1 ? ::recv(fd, answer + got, sizeof answer - got, 0) : -1;
        if (n > 0) got += static_cast<size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    return ok && std::string(answer, got).rfind("HTTP/1.1 200", 0) == 0;
}

void BM_UploadBesideBareSendLoop(benchmark::State& state) {
    const std::string dir = "/tmp/vq-fwupdate-bench-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    const std::string path = dir + "/fw.bin";
    vq::test::ImageSpec wanted;
    wanted.data.assign(kImageData, 0x6B);
    vq::test::writeFile(path, vq::test::makeImage(wanted));

    // The request as ours sends it, recorded once, is what the bare loop sends.
    std::string request;
    {
        HttpFixture recorder(sinkScript(true));
        if (DoFirmwareUpdate(nullptr, HttpFixture::kAddress, recorder.port(), "admin", "secret", 10000, path.c_str()) !=
                0 ||
            !recorder.waitServed(1, 10000)) {
            state.SkipWithError("the upload to the recorder failed");
            return;
        }
        request = recorder.requests().at(0);
    }
    HttpFixture sink(sinkScript(false));
    bool oursOk = true, bareOk = true;
    vq::bench::timeAgainst(
        state,
        [&] {
            oursOk &= DoFirmwareUpdate(nullptr, HttpFixture::kAddress, sink.port(), "admin", "secret", 10000,
                                       path.c_str()) == 0;
        },
        {{"bare", [&] { bareOk &= bareUpload(sink.port(), request); }}}, 1);
    if (!oursOk || !bareOk) state.SkipWithError(oursOk ? "the bare upload failed" : "DoFirmwareUpdate failed");
    const double ratio = state.counters["ratio_to_bare"];
    state.counters["speed_vs_bare"] = ratio > 0 ? 1.0 / ratio : 0.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(request.size()));
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
}

} // namespace

BENCHMARK(BM_UploadBesideBareSendLoop)->MinTime(4.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
