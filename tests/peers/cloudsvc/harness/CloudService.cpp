/*
 * Runs the cloud service peer as a child process and exchanges files with it in a temporary
 * directory. start() launches it and learns its port from its output, which url() and running()
 * depend on. The setters replace or remove small control files there, and requests() decodes the
 * log of what arrived, reading it afresh on each call. Request's own methods then look things up
 * in one decoded record, without going back to the peer.
 */
#include "CloudService.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vq::test {

namespace {

// Two digits make one byte: "4f4b" gives "OK". An odd last digit is dropped, and std::stoi throws
// on a pair it cannot read as a number.
std::string unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

void replaceFile(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    {
        // The inner scope closes the stream, and so flushes it, before the rename puts the file in
        // place.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(tmp, path); // the peer never reads half a file
}

} // namespace

// Unlike an empty string, nullopt says the field was not sent at all. The first of repeated names
// wins.
std::optional<std::string> CloudService::Request::field(const std::string& name) const {
    for (const auto& [k, v] : fields)
        if (k == name) return v;
    return std::nullopt;
}

namespace {

// Searches depth first in document order: a node, its descendants, then its next sibling. libxml2
// keeps the prefix apart from node->name, so "ns1:Name" matches "Name".
const xmlNode* firstNamed(const xmlNode* node, const std::string& localName) {
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && localName == reinterpret_cast<const char*>(node->name)) return node;
        if (const xmlNode* below = firstNamed(node->children, localName)) return below;
    }
    return nullptr;
}

} // namespace

std::optional<std::string> CloudService::Request::xmlText(const std::string& localName) const {
    // The first blank line ends the HTTP headers; its four bytes are skipped to reach the body.
    const size_t head = raw.find("\r\n\r\n");
    if (head == std::string::npos) return std::nullopt;
    const std::string body = raw.substr(head + 4);
    // NONET keeps the parser off the network, and the other two flags keep it quiet, so a
    // malformed body shows up just as nullopt.
    xmlDoc* doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "request.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return std::nullopt;
    std::optional<std::string> text;
    if (const xmlNode* e = firstNamed(xmlDocGetRootElement(doc), localName)) {
        xmlChar* content = xmlNodeGetContent(e);
        // The text is copied before its buffer is freed. An element that is present but empty
        // gives "", not nullopt.
        text = content ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
    }
    xmlFreeDoc(doc);
    return text;
}

std::optional<std::string> CloudService::Request::header(const std::string& name) const {
    auto lower = [](std::string s) {
        // std::tolower is undefined for negative values, which a plain char above 127 can be,
        // hence the cast to unsigned char.
        for (auto& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name)) return v;
    return std::nullopt;
}

std::vector<std::string> CloudService::Request::names() const {
    std::vector<std::string> out;
    for (const auto& f : fields)
        out.push_back(f.first);
    return out;
}

CloudService::CloudService() {
    start(Options{});
}
CloudService::CloudService(Options o) {
    start(o);
}

// Does not throw or report when the peer fails to start: each early return leaves port_ at 0,
// which makes running() false.
void CloudService::start(const Options& o) {
    if (dir_.path().empty()) return;
    https_ = !o.certFile.empty();
    std::vector<std::string> args = {VQ_CLOUDSVC_PEER, "--dir", dir_.path(), "--realm", o.realm, "--ns", o.ns};
    if (https_) {
        args.push_back("--cert");
        args.push_back(o.certFile);
    }
    if (!o.worldFile.empty()) {
        args.push_back("--world");
        args.push_back(o.worldFile);
    }
    ChildProcess::Options po;
    po.output = ChildProcess::Output::Lines;
    if (!process_.start(args, po)) return;
    // "PORT <n>" within a bounded time.
    auto line = process_.waitLine([](const std::string& l) { return l.rfind("PORT ", 0) == 0; }, 10000);
    // Skips the five characters of "PORT ", so "PORT 40123" gives 40123. If no such line came
    // within 10 s, port_ stays 0 and the destructor still stops the process.
    if (line) port_ = static_cast<uint16_t>(std::atoi(line->c_str() + 5));
}

// The peer ends on SIGTERM; one that does not is killed after 5 s.
CloudService::~CloudService() {
    process_.stop(5000);
}

std::string CloudService::url(const std::string& path) const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Writes one "user, tab, password" line per pair. The whole file is replaced, so users from an
// earlier call are gone.
void CloudService::setUsers(const std::vector<std::pair<std::string, std::string>>& users) {
    std::string text;
    for (const auto& [u, p] : users)
        text += u + "\t" + p + "\n";
    replaceFile(dir_.file("users"), text);
}

void CloudService::setAnswer(const std::string& xml) {
    replaceFile(dir_.file("answer.xml"), xml);
}

// The mode is a single file, so the last call wins: setFault(true) then setEncoded(true) leaves
// only "encoded", and setSilent(false) also clears a fault. Removing a file that is not there is
// no error.
void CloudService::setMode(const std::string& mode) {
    if (!mode.empty())
        replaceFile(dir_.file("mode"), mode + "\n");
    else
        std::filesystem::remove(dir_.file("mode"));
}

void CloudService::setFault(bool on) {
    setMode(on ? "fault" : "");
}

void CloudService::setFaultCode(const std::string& faultcode) {
    setMode("fault " + faultcode);
}

void CloudService::setFaultAs(const std::string& prefix, const std::string& version, const std::string& code) {
    setMode("fault-as " + prefix + " " + version + " " + code);
}

void CloudService::setEncoded(bool on) {
    setMode(on ? "encoded" : "");
}

void CloudService::setSilent(bool on) {
    setMode(on ? "silent" : "");
}

void CloudService::setRawAnswer(const std::string& bytes) {
    // Kept in a file of its own, so changing the mode does not clear it.
    if (!bytes.empty())
        replaceFile(dir_.file("raw_answer"), bytes);
    else
        std::filesystem::remove(dir_.file("raw_answer"));
}

// Headers come without line ends, which are added here. Content-Length counts the body's bytes
// ("abc" gives 3), and a status not listed gets the reason "Status".
std::string CloudService::httpAnswer(int status, const std::vector<std::string>& headers, const std::string& body) {
    const char* reason = status == 200   ? "OK"
                         : status == 401 ? "Unauthorized"
                         : status == 404 ? "Not Found"
                         : status == 500 ? "Internal Server Error"
                                         : "Status";
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& h : headers)
        out += h + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

bool CloudService::makeCertificate(const std::string& dir) {
    if (dir.empty()) return false;
    const std::string key = dir + "/key.pem", cert = dir + "/cert.pem";
    // The steps are joined by "&&", so server.pem is put together only after openssl succeeded,
    // and exit code 0 covers both. With -nodes the key has no passphrase to ask for.
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                            key + " -out " + cert + " >/dev/null 2>&1 && cat " + key + " " + cert + " > " + dir +
                            "/server.pem";
    return std::system(cmd.c_str()) == 0;
}

std::vector<CloudService::Request> CloudService::requests() const {
    std::vector<Request> out;
    std::ifstream in(dir_.file("requests.log"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag, a, b, c;
        // Values are hex in the log, so spaces and line breaks inside them cannot split a token. A
        // missing last token, such as an empty user, leaves its string empty.
        ls >> tag >> a >> b >> c;
        if (tag == "REQ") {
            // A REQ line opens a record, and the H, F and RAW lines after it fill that one; any
            // that come before the first REQ are ignored.
            out.push_back(Request{unhex(a), b, unhex(c), {}, {}, {}});
        } else if (tag == "H" && !out.empty()) {
            out.back().headers.emplace_back(unhex(a), unhex(b));
        } else if (tag == "F" && !out.empty()) {
            // A field's name is logged as it is; only its value is hex.
            out.back().fields.emplace_back(a, unhex(b));
        } else if (tag == "RAW" && !out.empty()) {
            out.back().raw = unhex(a);
        }
    }
    return out;
}

} // namespace vq::test
