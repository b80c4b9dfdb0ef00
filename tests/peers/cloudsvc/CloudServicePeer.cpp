// A cloud account service for tests, served by gSOAP's own HTTP and XML stack.
//
//   cloudsvc_peer --dir DIR [--realm REALM] [--ns URI] [--cert PEM] [--world FILE]
//
// It binds 127.0.0.1 on a port the kernel picks and prints "PORT <n>" on stdout. For every request
// it appends to DIR/requests.log what gSOAP read (the path, the digest user, the HTTP headers, each
// WSRequest child in arrival order, the raw request bytes; texts hex-encoded) and answers with the
// WSResponse described in DIR/answer.xml, which gSOAP reads and writes back in its own
// serialization. DIR/users holds "user<TAB>password" lines: when present, every request must pass
// HTTP digest authentication. DIR/raw_answer, when present, is sent verbatim instead of any answer
// (after the request was read and logged) and the connection is closed. DIR/mode steers the rest:
//   fault          a SOAP fault with code Server (HTTP 500)
//   fault CODE     a SOAP fault with the given faultcode, such as SOAP-ENV:Client
//   fault-as PREFIX VERSION CODE
//                  a SOAP fault of that SOAP version (1.1 or 1.2) whose code is the envelope
//                  namespace's CODE (Client, Receiver, ...), as gSOAP writes it, with the envelope
//                  namespace bound to PREFIX instead of SOAP-ENV (HTTP 500)
//   encoded        the answer is SOAP-encoded (encodingStyle, SOAP-ENC:arrayType and positions)
//   silent         connections are accepted and read, and never answered
// With --world, answer.xml is not read: the account and cameras of the world file (see
// WorldFile.h) answer from memory, changed by the requests (see CloudWorld.h).
// Runs until it is sent SIGTERM.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CloudWorld.h"
#include "httpda.h"
#include "soapH.h"

// stdsoap2 needs a global table; the service's namespace URI is replaced at start-up.
struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns1", "http://cloud.invalid/UserService/", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

namespace {

constexpr int kSilentLimitSec = 60; // a silent connection is dropped after this, whatever the client does

std::string gDir;
std::string gRealm = "cloud";
struct soap* gReader = nullptr; // owns the answer read from answer.xml until it has been sent
int (*gParseHeader)(struct soap*, const char*, const char*) = nullptr;
size_t (*gRecv)(struct soap*, char*, size_t) = nullptr;
int (*gParse)(struct soap*) = nullptr;
std::vector<std::pair<std::string, std::string>> gHeaders; // of the request being served
std::string gRaw;                                          // bytes read since the last request was logged
std::unique_ptr<vq::peers::CloudWorld> gWorld;             // world mode: the state answers come from

// Keeps every HTTP header of the request for the log, then lets gSOAP (and the digest plug-in) read it.
int recordHeader(struct soap* soap, const char* key, const char* val) {
    gHeaders.emplace_back(key ? key : "", val ? val : "");
    return gParseHeader(soap, key, val);
}

// Keeps the request's bytes as they arrived.
size_t recordBytes(struct soap* soap, char* buf, size_t len) {
    size_t n = gRecv(soap, buf, len);
    gRaw.append(buf, n);
    return n;
}

struct FieldName {
    int id;
    const char* name;
};
#define F(n)                                                                                                           \
    { SOAP_UNION__ns1__WSField_##n, #n }
const FieldName kFields[] = {F(Version),       F(CharSet),        F(TransactionName),
                             F(Random),        F(SoapConfigData), F(OEMID),
                             F(UserName),      F(Password),       F(ConfirmPassword),
                             F(EMailBox),      F(FilterType),     F(FilterContent),
                             F(SessionID),     F(EquipNo),        F(EquipAuthenticationCode),
                             F(OldPassword),   F(NewPassword),    F(ConfirmNewPassword),
                             F(Name),          F(DevAttr),        F(Manufacturer),
                             F(CurrentVersion)};
#undef F

const char* fieldName(int id) {
    for (const auto& f : kFields)
        if (f.id == id) return f.name;
    return "?";
}

std::string hex(const char* s, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); p && n--; ++p) {
        out += d[*p >> 4];
        out += d[*p & 15];
    }
    return out;
}

std::string hex(const char* s) {
    return hex(s, s ? std::strlen(s) : 0);
}

std::string readFile(const std::string& path, bool* exists) {
    std::ifstream in(path, std::ios::binary);
    *exists = static_cast<bool>(in);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string mode() {
    bool exists = false;
    std::string m = readFile(gDir + "/mode", &exists);
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r'))
        m.pop_back();
    return m;
}

bool lookupPassword(const std::string& user, std::string* pass, bool* authOn) {
    bool exists = false;
    std::string text = readFile(gDir + "/users", &exists);
    *authOn = exists;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos && line.substr(0, tab) == user) {
            *pass = line.substr(tab + 1);
            return true;
        }
    }
    return false;
}

// An HTTP client that probes for the challenge with an empty POST (libcurl does for Digest) is
// challenged at once, as a web server would, instead of failing for the missing SOAP body.
int parseHttp(struct soap* soap) {
    if (int err = gParse(soap)) return err;
    bool authOn = false;
    std::string pass;
    lookupPassword("", &pass, &authOn);
    if (authOn && soap->length == 0 && !soap->userid) {
        soap->authrealm = soap_strdup(soap, gRealm.c_str());
        return 401;
    }
    return SOAP_OK;
}

std::vector<std::pair<std::string, std::string>> fieldsOf(const ns1__WSRequestType* req) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; req && i < req->__sizefield; ++i) {
        const char* value = nullptr;
        std::memcpy(&value, &req->__field[i].field, sizeof value); // every member is a char*
        out.emplace_back(fieldName(req->__field[i].__union), value ? value : "");
    }
    return out;
}

void logRequest(struct soap* soap, const char* auth, const ns1__WSRequestType* req) {
    FILE* f = std::fopen((gDir + "/requests.log").c_str(), "a");
    if (!f) return;
    std::fprintf(f, "REQ %s %s %s\n", hex(soap->path).c_str(), auth, hex(soap->userid).c_str());
    for (const auto& [k, v] : gHeaders)
        std::fprintf(f, "H %s %s\n", hex(k.c_str()).c_str(), hex(v.c_str()).c_str());
    for (int i = 0; req && i < req->__sizefield; ++i) {
        const char* value = nullptr;
        std::memcpy(&value, &req->__field[i].field, sizeof value); // every member is a char*
        std::fprintf(f, "F %s %s\n", fieldName(req->__field[i].__union), hex(value).c_str());
    }
    std::fprintf(f, "RAW %s\n", hex(gRaw.data(), gRaw.size()).c_str());
    std::fprintf(f, "END\n");
    std::fclose(f);
    gRaw.clear();
}

// Sends DIR/raw_answer as it stands; SOAP_STOP keeps gSOAP from adding anything.
int sendRaw(struct soap* soap, const std::string& bytes) {
    soap->fsend(soap, bytes.data(), bytes.size());
    soap->keep_alive = 0;
    return SOAP_STOP;
}

// What soap_serve would write, with SOAP encoding instead of literal XML.
int sendEncoded(struct soap* soap, ns1__UserOperationResponse* response) {
    soap->encodingStyle = "";
    soap_serializeheader(soap);
    soap_serialize_ns1__UserOperationResponse(soap, response);
    if (soap_begin_count(soap)) return soap->error;
    if ((soap->mode & SOAP_IO_LENGTH) &&
        (soap_envelope_begin_out(soap) || soap_putheader(soap) || soap_body_begin_out(soap) ||
         soap_put_ns1__UserOperationResponse(soap, response, "ns1:UserOperationResponse", "") ||
         soap_body_end_out(soap) || soap_envelope_end_out(soap)))
        return soap->error;
    if (soap_end_count(soap) || soap_response(soap, SOAP_OK) || soap_envelope_begin_out(soap) || soap_putheader(soap) ||
        soap_body_begin_out(soap) ||
        soap_put_ns1__UserOperationResponse(soap, response, "ns1:UserOperationResponse", "") ||
        soap_body_end_out(soap) || soap_envelope_end_out(soap) || soap_end_send(soap))
        return soap->error;
    soap->keep_alive = 0;
    return SOAP_STOP;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The fault gSOAP writes for the version and code, written into a text by a context of its own;
// then the envelope namespace is renamed to the prefix everywhere, in tags, declaration and code.
int sendFaultAs(struct soap* soap, const std::string& args) {
    std::istringstream in(args);
    std::string prefix, version, code;
    in >> prefix >> version >> code;
    const bool soap12 = version == "1.2";
    struct soap* w = soap_new1(SOAP_XML_STRICT | SOAP_C_UTFSTRING);
    if (!w) return SOAP_EOM;
    std::ostringstream out;
    soap_set_namespaces(w, namespaces);
    soap_set_version(w, soap12 ? 2 : 1);
    soap_receiver_fault(w, "Refused", nullptr);
    *soap_faultcode(w) = soap_strdup(w, ("SOAP-ENV:" + code).c_str());
    w->os = &out;
    soap_serializefault(w);
    const bool written = !soap_begin_send(w) && !soap_envelope_begin_out(w) && !soap_body_begin_out(w) &&
                         !soap_putfault(w) && !soap_body_end_out(w) && !soap_envelope_end_out(w) && !soap_end_send(w);
    w->os = nullptr;
    soap_destroy(w);
    soap_end(w);
    soap_free(w);
    if (!written) return soap_receiver_fault(soap, "fault-as unwritable", nullptr);
    std::string xml = replaceAll(out.str(), "xmlns:SOAP-ENV=", "xmlns:" + prefix + "=");
    xml = replaceAll(xml, "SOAP-ENV:", prefix + ":");
    const std::string type = soap12 ? "application/soap+xml; charset=utf-8" : "text/xml; charset=utf-8";
    return sendRaw(soap, "HTTP/1.1 500 Internal Server Error\r\nContent-Type: " + type + "\r\nContent-Length: " +
                             std::to_string(xml.size()) + "\r\nConnection: close\r\n\r\n" + xml);
}

// Reads and discards what a connection sends until the client closes it or the limit passes.
void stayQuiet(struct soap* soap) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSilentLimitSec);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{soap->socket, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (recv(soap->socket, buf, sizeof buf, 0) <= 0) break;
    }
}

} // namespace

int ns1__UserOperation(struct soap* soap, ns1__WSRequestType* req, ns1__UserOperationResponse* response) {
    bool authOn = false;
    std::string pass;
    const char* auth = "none";
    bool known = soap->userid && lookupPassword(soap->userid, &pass, &authOn);
    if (!soap->userid) lookupPassword("", &pass, &authOn);
    if (authOn) {
        auth = "bad";
        if (known && soap->authrealm && gRealm == soap->authrealm && !http_da_verify_post(soap, pass.c_str()))
            auth = "ok";
        else if (!soap->userid)
            auth = "none";
    }
    logRequest(soap, auth, req);

    bool exists = false;
    std::string raw = readFile(gDir + "/raw_answer", &exists);
    if (exists) return sendRaw(soap, raw);
    if (authOn && std::strcmp(auth, "ok") != 0) {
        soap->authrealm = soap_strdup(soap, gRealm.c_str());
        return 401;
    }

    const std::string m = mode();
    if (m == "fault") return soap_receiver_fault(soap, "Service unavailable", "internal error");
    if (m.rfind("fault-as ", 0) == 0) return sendFaultAs(soap, m.substr(9));
    if (m.rfind("fault ", 0) == 0) {
        soap_receiver_fault(soap, "Refused", nullptr);
        *soap_faultcode(soap) = soap_strdup(soap, m.substr(6).c_str());
        return SOAP_FAULT;
    }

    response->WSResponse = nullptr;
    std::istringstream worldAnswer;
    if (gWorld) worldAnswer.str(gWorld->answer(fieldsOf(req), soap->userid ? soap->userid : ""));
    std::ifstream fileAnswer;
    if (!gWorld) fileAnswer.open(gDir + "/answer.xml", std::ios::binary);
    std::istream& answer = gWorld ? static_cast<std::istream&>(worldAnswer) : fileAnswer;
    if (answer) {
        soap_end(gReader);
        gReader->is = &answer;
        auto* ws = soap_new_ns1__WSResponse(gReader);
        if (soap_begin_recv(gReader) || !soap_in_ns1__WSResponse(gReader, "WSResponse", ws, nullptr) ||
            soap_end_recv(gReader)) {
            std::fprintf(stderr, "cloudsvc_peer: %s unreadable\n", gWorld ? "the world's answer" : "answer.xml");
            gReader->is = nullptr;
            return soap_receiver_fault(soap, "answer.xml unreadable", nullptr);
        }
        gReader->is = nullptr;
        response->WSResponse = ws;
    }
    if (m == "encoded") return sendEncoded(soap, response);
    return SOAP_OK;
}

int main(int argc, char** argv) {
    std::string ns = "http://cloud.invalid/UserService/";
    std::string cert;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--dir")
            gDir = argv[i + 1];
        else if (k == "--realm")
            gRealm = argv[i + 1];
        else if (k == "--ns")
            ns = argv[i + 1];
        else if (k == "--cert")
            cert = argv[i + 1];
        else if (k == "--world") {
            vq::peers::World w;
            std::string why;
            if (!vq::peers::readWorld(argv[i + 1], &w, &why)) {
                std::fprintf(stderr, "cloudsvc_peer: %s\n", why.c_str());
                return 2;
            }
            gWorld = std::make_unique<vq::peers::CloudWorld>(std::move(w));
        }
    }
    if (gDir.empty()) {
        std::fprintf(stderr, "usage: cloudsvc_peer --dir DIR [--realm R] [--ns URI] [--cert PEM]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    namespaces[4].ns = ns.c_str();
    if (gWorld) {
        // The world's account is the one user HTTP digest lets in.
        std::ofstream users(gDir + "/users", std::ios::trunc);
        users << gWorld->accountName() << "\t" << gWorld->digestPassword() << "\n";
    }

    // Texts are UTF-8 on the wire, in the log and in answer.xml alike.
    struct soap* soap = soap_new1(SOAP_XML_STRICT | SOAP_C_UTFSTRING);
    gReader = soap_new1(SOAP_XML_STRICT | SOAP_C_UTFSTRING);
    soap_set_namespaces(gReader, namespaces);
    if (soap_register_plugin_arg(soap, http_da, http_da_md5())) {
        soap_print_fault(soap, stderr);
        return 1;
    }
    gParseHeader = soap->fparsehdr;
    soap->fparsehdr = recordHeader;
    gParse = soap->fparse;
    soap->fparse = parseHttp;
    soap->bind_flags = SO_REUSEADDR;
    soap->recv_timeout = 10; // a client that stalls cannot keep the peer for long
    soap->send_timeout = 10;
    if (!cert.empty() && soap_ssl_server_context(soap, SOAP_SSL_NO_AUTHENTICATION, cert.c_str(), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr)) {
        soap_print_fault(soap, stderr);
        return 1;
    }
    if (!soap_valid_socket(soap_bind(soap, "127.0.0.1", 0, 16))) {
        soap_print_fault(soap, stderr);
        return 1;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(soap->master, reinterpret_cast<sockaddr*>(&sa), &len);
    std::printf("PORT %u\n", ntohs(sa.sin_port));
    std::fflush(stdout);

    for (;;) {
        gHeaders.clear();
        gRaw.clear();
        if (!soap_valid_socket(soap_accept(soap))) continue;
        if (mode() == "silent") {
            stayQuiet(soap);
            soap_force_closesock(soap);
            continue;
        }
        if (!cert.empty() && soap_ssl_accept(soap)) {
            soap_destroy(soap);
            soap_end(soap);
            soap_force_closesock(soap);
            continue;
        }
        if (soap->frecv != recordBytes) {
            gRecv = soap->frecv;
            soap->frecv = recordBytes;
        }
        soap_serve(soap);
        soap_destroy(soap);
        soap_end(soap);
        soap_force_closesock(soap);
        soap_end(gReader);
    }
}
