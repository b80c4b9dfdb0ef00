// A cloud account service for tests, served by gSOAP's own HTTP and XML stack.
//
//   cloudsvc_peer --dir DIR [--realm REALM] [--ns URI] [--cert PEM]
//
// It binds 127.0.0.1 on a port the kernel picks and prints "PORT <n>" on stdout. For every request
// it appends to DIR/requests.log what gSOAP read (the path, the digest user, the HTTP headers, each
// WSRequest child in arrival order, texts hex-encoded) and answers with the WSResponse described in
// DIR/answer.xml, which gSOAP reads and writes back in its own serialization. DIR/users holds
// "user<TAB>password" lines: when present, every request must pass HTTP digest authentication.
// DIR/mode "fault" makes it answer a SOAP fault (HTTP 500). Runs until it is sent SIGTERM.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

std::string gDir;
std::string gRealm = "cloud";
struct soap* gReader = nullptr; // owns the answer read from answer.xml until it has been sent
int (*gParseHeader)(struct soap*, const char*, const char*) = nullptr;
std::vector<std::pair<std::string, std::string>> gHeaders; // of the request being served

// Keeps every HTTP header of the request for the log, then lets gSOAP (and the digest plug-in) read it.
int recordHeader(struct soap* soap, const char* key, const char* val) {
    gHeaders.emplace_back(key ? key : "", val ? val : "");
    return gParseHeader(soap, key, val);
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

std::string hex(const char* s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    if (!s) return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        out += d[*p >> 4];
        out += d[*p & 15];
    }
    return out;
}

std::string readFile(const std::string& path, bool* exists) {
    std::ifstream in(path, std::ios::binary);
    *exists = static_cast<bool>(in);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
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
    std::fprintf(f, "END\n");
    std::fclose(f);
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
    if (authOn && std::strcmp(auth, "ok") != 0) {
        soap->authrealm = soap_strdup(soap, gRealm.c_str());
        return 401;
    }

    bool exists = false;
    std::string mode = readFile(gDir + "/mode", &exists);
    if (mode.rfind("fault", 0) == 0) return soap_receiver_fault(soap, "Service unavailable", "internal error");

    response->WSResponse = nullptr;
    std::ifstream answer(gDir + "/answer.xml", std::ios::binary);
    if (!answer) return SOAP_OK;
    soap_end(gReader);
    gReader->is = &answer;
    auto* ws = soap_new_ns1__WSResponseType(gReader);
    if (soap_begin_recv(gReader) || !soap_in_ns1__WSResponseType(gReader, "WSResponse", ws, nullptr) ||
        soap_end_recv(gReader)) {
        std::fprintf(stderr, "cloudsvc_peer: answer.xml unreadable\n");
        gReader->is = nullptr;
        return soap_receiver_fault(soap, "answer.xml unreadable", nullptr);
    }
    gReader->is = nullptr;
    response->WSResponse = ws;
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
    }
    if (gDir.empty()) {
        std::fprintf(stderr, "usage: cloudsvc_peer --dir DIR [--realm R] [--ns URI] [--cert PEM]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    namespaces[4].ns = ns.c_str();

    struct soap* soap = soap_new1(SOAP_XML_STRICT);
    gReader = soap_new1(SOAP_XML_STRICT);
    soap_set_namespaces(gReader, namespaces);
    if (soap_register_plugin_arg(soap, http_da, http_da_md5())) {
        soap_print_fault(soap, stderr);
        return 1;
    }
    gParseHeader = soap->fparsehdr;
    soap->fparsehdr = recordHeader;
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
        if (!soap_valid_socket(soap_accept(soap))) continue;
        if (!cert.empty() && soap_ssl_accept(soap)) {
            soap_destroy(soap);
            soap_end(soap);
            continue;
        }
        soap_serve(soap);
        soap_destroy(soap);
        soap_end(soap);
        soap_end(gReader);
    }
}
