#pragma once
// Starts the gSOAP cloud service peer on a free loopback port, steers its answers and reads what
// it parsed from each request. The process is stopped (its process group) when the object goes away.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

namespace vq::test {

class CloudService {
public:
    struct Options {
        std::string realm = "cloud";
        std::string ns = "http://www.example.com/UserService/";
        std::string certFile; // PEM with certificate and key: serve https
        // A world file (WorldFile.h): answer from its account and cameras.
        std::string worldFile = {};
    };
    // One request as gSOAP read it: path, digest outcome ("none", "bad", "ok"), digest user name,
    // and every child of WSRequest in arrival order.
    struct Request {
        std::string path, auth, user;
        std::vector<std::pair<std::string, std::string>> fields;
        std::vector<std::pair<std::string, std::string>> headers; // HTTP headers as received
        std::string raw;                                          // the request's bytes as received
        std::optional<std::string> field(const std::string& name) const;
        std::optional<std::string> header(const std::string& name) const; // case-insensitive
        // The text of the first element of that local name in the request's body as libxml2 reads
        // it (the check that a text arrives unchanged once parsed by a reader we did not write);
        // nothing when the body is no XML document or has no such element.
        std::optional<std::string> xmlText(const std::string& localName) const;
        std::vector<std::string> names() const;
    };

    CloudService();
    explicit CloudService(Options o);
    ~CloudService();
    CloudService(const CloudService&) = delete;
    CloudService& operator=(const CloudService&) = delete;

    bool running() const { return process_.pid() > 0 && port_ != 0; }
    // The peer's pid, which is also its process group's id; -1 when it is not running.
    pid_t pid() const { return process_.pid(); }
    uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/ipcam/soapservice") const;
    const std::string& dir() const { return dir_.path(); }

    // Digest credentials the service accepts; with none set, it asks for no authentication.
    void setUsers(const std::vector<std::pair<std::string, std::string>>& users);
    // The WSResponse (unprefixed XML, e.g. "<WSResponse><ErrorInfo>...") gSOAP reads and answers with.
    void setAnswer(const std::string& wsResponseXml);
    // Answer every request with a SOAP fault (HTTP 500).
    void setFault(bool on);
    // ... with a fault of the given faultcode, such as "SOAP-ENV:Client" (HTTP 500).
    void setFaultCode(const std::string& faultcode);
    // ... with a fault gSOAP writes in SOAP 1.1 or 1.2 ("1.1", "1.2") whose code is the envelope
    // namespace's `code` (such as "Receiver"), with that namespace bound to `prefix` (HTTP 500).
    void setFaultAs(const std::string& prefix, const std::string& version, const std::string& code);
    // Write answers SOAP-encoded (encodingStyle, SOAP-ENC:arrayType and positions) instead of literal.
    void setEncoded(bool on);
    // Accept connections and read them, never answering.
    void setSilent(bool on);
    // Answer with exactly these bytes (status line, headers, body), then close the connection;
    // an empty text goes back to gSOAP's answers.
    void setRawAnswer(const std::string& bytes);
    // A raw HTTP answer: the status line for `status`, the given headers, Content-Length of the body.
    static std::string httpAnswer(int status, const std::vector<std::string>& headers, const std::string& body);
    // A self-signed certificate for 127.0.0.1 made with openssl in dir: cert.pem for the client to
    // trust, server.pem (key and certificate) for Options::certFile. False when it could not be made.
    static bool makeCertificate(const std::string& dir);
    std::vector<Request> requests() const;

private:
    void start(const Options& o);
    void setMode(const std::string& mode); // empty: the default answers
    TempDir dir_{"cloudsvc"};
    ChildProcess process_;
    uint16_t port_ = 0;
    bool https_ = false;
};

} // namespace vq::test
