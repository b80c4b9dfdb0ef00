// One WsAgent exchange with the gSOAP cloud service peer on loopback, and one answered with a 401
// and a Digest retry, each beside a libcurl POST of the same request bytes (body and headers) to
// the same peer in the same run; the ratio of real times is printed at the end.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "BenchTarget.h"
#include "CloudService.h"
#include "WsAgent/WsAgent.h"

using vq::test::CloudService;

namespace {

// The same string goes to the peers as their namespace and into the environment, so the two can't
// drift apart.
const std::string kNamespace = "http://www.example.com/UserService/";
constexpr int32_t kTimeoutSec = 5;

CloudService::Options options() {
    CloudService::Options o;
    o.ns = kNamespace;
    return o;
}

// A service with an answer, and one that also asks for Digest credentials.
struct Services {
    // Both peers are built before the constructor body runs, so the answer, the user list and the
    // environment variable are in place before services() hands anything out.
    CloudService open{options()}, guarded{options()};
    Services() {
        setenv("VQ_CLOUD_NAMESPACE", kNamespace.c_str(), 1);
        const std::string answer = "<WSResponse><ErrorInfo><Code>0</Code><Description>OK</Description></ErrorInfo>"
                                   "<SoapConfigData>cfg</SoapConfigData></WSResponse>";
        open.setAnswer(answer);
        guarded.setAnswer(answer);
        // The digest benchmarks use this same pair, once as arguments to logout and once as
        // "alice:pw" in curlPost; change all of them together.
        guarded.setUsers({{"alice", "pw"}});
    }
};

// Built on the first call and then shared, so every benchmark that runs meets the same two peers
// and the setup is paid once.
Services& services() {
    static Services s;
    return s;
}

int32_t logout(const CloudService& peer, const char* user, const char* password) {
    char config[64];
    ErrorInfoBlock error;
    const int32_t rc =
        CallUserLogoutService(peer.url().c_str(), "UserOperation", user, password, "session-1", "en_US", "ISO-8859-1",
                              "1.0.0", "UserLogout", "0123456789abcdef0123456789abcdef", "", "0", config, sizeof config,
                              &error, kTimeoutSec, kTimeoutSec, kTimeoutSec, 0);
    // Success needs both a zero return and an error code starting with '0'. A call that returns 0
    // but carries code "7" gives -2, and a non-zero return is passed on as it is.
    return rc == 0 && error.Code[0] == '0' ? 0 : rc == 0 ? -2 : rc;
}

// The request WsAgent sends, as the peer received it: its body and the headers a POST must repeat.
struct Request {
    std::string body;
    std::string soapAction;
};

// Takes the last request the peer recorded, so at least one exchange must have reached it first;
// back() on an empty list is undefined.
Request requestOf(const CloudService& peer) {
    const auto r = peer.requests().back();
    // The body starts 4 bytes after the start of the blank-line separator, which is itself 4 bytes
    // long.
    return {r.raw.substr(r.raw.find("\r\n\r\n") + 4), r.header("SOAPAction").value_or("")};
}

// Claiming every byte as handled lets the transfer go on; a smaller count makes libcurl fail it,
// and without a callback the answer would be written to stdout.
size_t discard(char*, size_t size, size_t n, void*) {
    return size * n;
}

// Uses a new easy handle for each call, so no connection is carried over from one POST to the
// next. Returns the final HTTP status, or 0 if the transfer failed; with digest set, libcurl
// answers the 401 itself within the one perform call.
long curlPost(const CloudService& peer, const Request& request, bool digest) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
    headers = curl_slist_append(headers, ("SOAPAction: \"" + request.soapAction + "\"").c_str());
    // An empty value removes the header, so libcurl doesn't hold back a larger body waiting for a
    // 100 Continue.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, peer.url().c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "qSOAP/1.0");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps only this pointer, so the request must outlive the perform call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(kTimeoutSec));
    if (digest) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
        curl_easy_setopt(curl, CURLOPT_USERPWD, "alice:pw");
    }
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The handle refers to this list during the transfer, so it is freed only afterwards.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return status;
}

void BM_WsAgentExchange(benchmark::State& state) {
    const CloudService& peer = services().open;
    for (auto _ : state)
        if (logout(peer, "", "") != 0) state.SkipWithError("exchange failed");
}

void BM_CurlPost(benchmark::State& state) {
    const CloudService& peer = services().open;
    // One untimed exchange puts a request on record for requestOf to copy, so this benchmark also
    // works when it is run alone.
    if (logout(peer, "", "") != 0) state.SkipWithError("exchange failed");
    const Request request = requestOf(peer);
    for (auto _ : state)
        if (curlPost(peer, request, false) != 200) state.SkipWithError("POST failed");
}

void BM_WsAgentExchangeWithDigestRetry(benchmark::State& state) {
    const CloudService& peer = services().guarded;
    for (auto _ : state)
        if (logout(peer, "alice", "pw") != 0) state.SkipWithError("exchange failed");
}

void BM_CurlPostWithDigestRetry(benchmark::State& state) {
    const CloudService& peer = services().guarded;
    if (logout(peer, "alice", "pw") != 0) state.SkipWithError("exchange failed");
    const Request request = requestOf(peer);
    for (auto _ : state)
        if (curlPost(peer, request, true) != 200) state.SkipWithError("POST failed");
}

// Wall-clock time is what counts here, because CPU time would leave out the waiting for the peer.
BENCHMARK(BM_WsAgentExchange)->UseRealTime();
BENCHMARK(BM_CurlPost)->UseRealTime();
BENCHMARK(BM_WsAgentExchangeWithDigestRetry)->UseRealTime();
BENCHMARK(BM_CurlPostWithDigestRetry)->UseRealTime();

// Keeps each benchmark's real time per iteration (the mean, when repeated) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the bare function name, since UseRealTime adds a suffix to the full run name that
    // the pairs in main don't have.
    std::map<std::string, double> realTime;
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the mean is reported after the single runs and overwrites them: 2, 3
        // and 4 leave 3. Failed runs leave no entry.
        for (const Run& r : runs)
            if (!r.error_occurred && (r.aggregate_name.empty() || r.aggregate_name == "mean"))
                realTime[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_WsAgentExchange", "BM_CurlPost"}, {"BM_WsAgentExchangeWithDigestRetry", "BM_CurlPostWithDigestRetry"}};
    for (const auto& [ours, reference] : pairs) {
        auto a = reporter.realTime.find(ours), b = reporter.realTime.find(reference);
        // A pair is skipped when a filter or an error left either side without a time. Otherwise
        // 300 against 200 gives 1.5, right at the target.
        if (a != reporter.realTime.end() && b != reporter.realTime.end() && b->second > 0)
            vqbench::printTarget("ratio", std::string(ours) + " / " + reference + " time", a->second / b->second, 1.5,
                                 vqbench::Better::Lower);
    }
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
