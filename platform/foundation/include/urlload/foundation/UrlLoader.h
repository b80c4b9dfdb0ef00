#pragma once
// URL loading over libcurl: one HTTP request per UrlConnection, run on a shared worker thread and
// reported on a run loop (the main loop unless the caller gives another). The delegate sees, in
// order: zero or more authentication challenges, then the response, its data and the finish; or a
// failure. Nothing is cached, no cookie is sent or stored, no "Expect: 100-continue" is sent, and
// the time-out counts the seconds since a byte last moved either way, not the whole transfer; once it
// has fired nothing more of the request is delivered.
#include "foundation/Digest.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/RunLoop.h"

namespace vq {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct UrlRequest {
    std::string method = "GET"; // "GET" or "POST"
    std::string url;            // http:// or https://
    // Sent as given, after the loader's own; a "Host" entry replaces the URL's host in the header,
    // an "Authorization" entry is sent as it is (preset Basic credentials).
    HeaderList headers;
    std::string body;           // POST body, in memory
    double idleTimeoutSec = 60; // seconds without a byte moved either way (connecting included)
    std::string caFile;         // https: PEM file of the trusted certificates; empty: the system's
    // The answer's body is kept in memory: a peer that sends more than this fails the request
    // (kOther) instead of growing it without end.
    size_t maxBodyBytes = 16u << 20;
    // false: a 401 is an ordinary answer, never offered as a challenge (a request that carries its
    // own Authorization and wants to hear the refusal).
    bool answerChallenges = true;
};

struct UrlResponse {
    long statusCode = 0;
    HeaderList headers;
    // The first header of that name (case-insensitive), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

// One "WWW-Authenticate" challenge of a 401 answer.
struct UrlAuthChallenge {
    std::string scheme; // "Digest" or "Basic"
    std::string realm;
    int32_t previousFailureCount = 0; // challenges already answered for this request
    long statusCode = 401;
};

struct UrlCredential {
    std::string user;
    std::string password;
};

enum class UrlError : int32_t {
    kBadRequest = 1, // malformed URL, unsupported scheme, a header that would break the message
    kRefused,        // the peer refused the connection
    kUnreachable,    // no route, or the name did not resolve
    kTimedOut,       // no progress for idleTimeoutSec
    kTls,            // TLS handshake or certificate check failed
    kOther,          // any other transport failure
};
const char* urlErrorName(UrlError e);

class UrlConnection;

// Every method runs on the connection's run loop. Methods a delegate does not override do nothing;
// an unanswered challenge is declined.
class UrlConnectionDelegate {
public:
    virtual ~UrlConnectionDelegate() = default;
    // Answer with a credential (Digest with MD5 and qop "auth", or Basic, by the challenge), or
    // decline with nothing: the request then ends without any further callback.
    virtual std::optional<UrlCredential> connectionDidReceiveAuthenticationChallenge(UrlConnection& c,
                                                                                     const UrlAuthChallenge& ch);
    virtual void connectionDidReceiveResponse(UrlConnection& c, const UrlResponse& r);
    virtual void connectionDidReceiveData(UrlConnection& c, std::string_view data);
    // The complete body, whatever the status.
    virtual void connectionDidFinishLoading(UrlConnection& c, const std::string& body);
    virtual void connectionDidFailWithError(UrlConnection& c, UrlError e, const std::string& detail);
};

class UrlConnection : public std::enable_shared_from_this<UrlConnection> {
public:
    // Starts the request at once. The delegate must stay valid until the connection ends or is
    // cancelled. Dropping the last reference cancels it.
    static std::shared_ptr<UrlConnection> start(UrlRequest request, UrlConnectionDelegate* delegate,
                                                RunLoop& loop = RunLoop::main());
    ~UrlConnection();
    UrlConnection(const UrlConnection&) = delete;
    UrlConnection& operator=(const UrlConnection&) = delete;

    // On the run loop's thread: no further callback for this request, including those already
    // queued on the loop.
    void cancel();
    // True from start until finish, failure, a declined challenge or cancel.
    bool isActive() const { return active_; }
    const UrlRequest& request() const { return request_; }
    int32_t challengeCount() const { return challenges_; }

    struct Transfer; // worker-side state, internal

private:
    UrlConnection(UrlRequest request, UrlConnectionDelegate* delegate, RunLoop& loop);
    friend struct UrlEvents;
    void end();

    UrlRequest request_;
    UrlConnectionDelegate* delegate_;
    RunLoop& loop_;
    bool active_ = true;
    int32_t challenges_ = 0;
    uint32_t attempt_ = 0;
    std::string body_;
    std::shared_ptr<Transfer> transfer_;
};

// The reader of an answer's head, one line at a time as the transport hands them over (with their
// CR LF); exposed for tests and the fuzz target.
namespace urlhead {

constexpr size_t kMaxFields = 256;

enum class HeadLine {
    kStatus,     // a status line: head was reset and holds its code
    kField,      // a "name: value" field, added to head (both trimmed)
    kEnd,        // the empty line ending a final answer's head
    kInterimEnd, // the empty line ending a 1xx answer's head
    kIgnored,    // a line that is no field (no colon, a bad name, folding, past kMaxFields)
    kBad,        // a status line without a three-digit code: head was reset, its code is 0
};
HeadLine readHeadLine(UrlResponse& head, std::string_view line);

} // namespace urlhead

// HTTP authentication helpers, exposed for tests: the loader's view of foundation/Digest.h.
namespace urlauth {

using Challenge = digest::Challenge;
// Parses one WWW-Authenticate value ("Digest realm=\"x\", nonce=...", "Basic realm=..."). Strict:
// returns nothing for anything that is not a token followed by comma-separated token=value pairs.
std::optional<Challenge> parseChallenge(std::string_view value);

// Lower-case hex MD5 (through platform/crypto).
std::string md5Hex(std::string_view data);

// The Authorization header value answering ch for method and uri (path and query), or nothing when
// the challenge cannot be answered (unknown scheme or algorithm, a credential with CR or LF).
std::optional<std::string> authorization(const Challenge& ch, const UrlCredential& cred, std::string_view method,
                                         std::string_view uri, std::string_view cnonce, uint32_t nc);

} // namespace urlauth

} // namespace vq
