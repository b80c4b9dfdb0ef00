#include "session/SoapParser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/Random.h"

namespace vq::sdk {

namespace {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct TextFree {
    void operator()(xmlChar* c) const { xmlFree(c); }
};

const char* name(const xmlNode* n) {
    return reinterpret_cast<const char*>(n->name);
}

// An element child of the path /SOAP-ENV:Envelope/SOAP-ENV:Body/ns1:UserOperationResponse/WSResponse
// and below: its local name, and the namespace its prefix stands for on the Envelope (null: a
// name without prefix, in no namespace).
bool is(const xmlNode* n, const char* local, const xmlChar* uri) {
    if (n->type != XML_ELEMENT_NODE || std::strcmp(name(n), local) != 0) return false;
    return uri ? n->ns != nullptr && xmlStrEqual(n->ns->href, uri) : n->ns == nullptr;
}

template <typename Fn> void eachChild(const xmlNode* parent, const char* local, const xmlChar* uri, Fn fn) {
    for (const xmlNode* n = parent->children; n; n = n->next)
        if (is(n, local, uri)) fn(n);
}

// A leaf has exactly one child node; its value is that child's text content. A text, CDATA,
// comment or processing-instruction child holds it as it stands; anything else gathers it.
bool leafValue(const xmlNode* n, std::string* value) {
    const xmlNode* c = n->children;
    if (!c || c->next) return false;
    switch (c->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        value->assign(c->content ? reinterpret_cast<const char*>(c->content) : "");
        return true;
    default: {
        std::unique_ptr<xmlChar, TextFree> t(xmlNodeGetContent(c));
        value->assign(t ? reinterpret_cast<const char*>(t.get()) : "");
        return true;
    }
    }
}

void storeLeafChildren(const xmlNode* parent, SoapParser::Dict& into) {
    std::string v;
    for (const xmlNode* n = parent->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (leafValue(n, &v)) into.insert_or_assign(name(n), v); // a later element of the same name wins
    }
}

// The same answer as the whole-text check, with the ASCII that most answers are made of taken eight
// bytes at a time.
bool validUtf8(std::string_view text) {
    const char* p = text.data();
    std::size_t i = 0;
    for (std::uint64_t w; i + 8 <= text.size(); i += 8) {
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) break;
    }
    while (i < text.size() && static_cast<unsigned char>(p[i]) < 0x80)
        ++i;
    return i == text.size() || isValidUtf8(text.substr(i)); // i starts a sequence: all before is ASCII
}

std::optional<std::string> lookup(const SoapParser::Dict& d, const std::string& key) {
    auto it = d.find(key);
    if (it == d.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> lookup(const SoapParser::DictBySerial& d, const std::string& serial,
                                  const std::string& key) {
    auto it = d.find(serial);
    if (it == d.end()) return std::nullopt;
    return lookup(it->second, key);
}

} // namespace

bool SoapParser::parse(std::string_view text) {
    generalAttrDict_.clear();
    errInfoDict_.clear();
    sipConfigDict_.clear();
    userConfigDict_.clear();
    cameraSipServerConfigDict_.clear();
    cameraStunServerConfigDict_.clear();
    deviceOrder_.clear();

    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max()) || !validUtf8(text)) return false;
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT));
    if (!doc) return false;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) return false;
    // Prefixes resolve as the Envelope element declares them; without both declared no path matches.
    const xmlChar* env = nullptr;
    const xmlChar* ns1 = nullptr;
    for (const xmlNs* ns = root->nsDef; ns; ns = ns->next) {
        if (!ns->prefix || !ns->href) continue;
        if (xmlStrEqual(ns->prefix, BAD_CAST "SOAP-ENV")) env = ns->href;
        if (xmlStrEqual(ns->prefix, BAD_CAST "ns1")) ns1 = ns->href;
    }
    std::vector<const xmlNode*> ws;
    if (env && ns1 && is(root, "Envelope", env))
        eachChild(root, "Body", env, [&](const xmlNode* body) {
            eachChild(body, "UserOperationResponse", ns1, [&](const xmlNode* op) {
                eachChild(op, "WSResponse", nullptr, [&](const xmlNode* w) { ws.push_back(w); });
            });
        });

    if (ws.size() == 1) {
        if (!ws[0]->children) return false; // an empty WSResponse
        storeLeafChildren(ws[0], generalAttrDict_);
    }
    bool errorInfoSeen = false;
    std::string v;
    for (const xmlNode* w : ws) {
        eachChild(w, "ErrorInfo", nullptr, [&](const xmlNode* e) {
            if (!errorInfoSeen) storeLeafChildren(e, errInfoDict_); // the first one counts
            errorInfoSeen = true;
        });
        eachChild(w, "UserConfigInfo", nullptr, [&](const xmlNode* u) {
            eachChild(u, "SipServer", nullptr, [&](const xmlNode* sip) { storeLeafChildren(sip, sipConfigDict_); });
        });
    }
    for (const xmlNode* w : ws)
        eachChild(w, "UserDeviceList", nullptr, [&](const xmlNode* list) {
            eachChild(list, "Item", nullptr, [&](const xmlNode* item) {
                Dict leaves, sip, stun;
                for (const xmlNode* n = item->children; n; n = n->next) {
                    if (n->type != XML_ELEMENT_NODE) continue;
                    if (leafValue(n, &v)) leaves.insert_or_assign(name(n), v);
                    if (std::strcmp(name(n), "SipServer") == 0)
                        storeLeafChildren(n, sip);
                    else if (std::strcmp(name(n), "StunServer") == 0)
                        storeLeafChildren(n, stun);
                }
                auto serial = leaves.find("EquipNo");
                if (serial == leaves.end()) return; // an item without a serial number is dropped
                const std::string number = serial->second;
                auto [at, fresh] = userConfigDict_.try_emplace(number);
                if (fresh) deviceOrder_.push_back(number);
                at->second = std::move(leaves);
                cameraSipServerConfigDict_.insert_or_assign(number, std::move(sip));
                cameraStunServerConfigDict_.insert_or_assign(number, std::move(stun));
            });
        });
    return true;
}

bool SoapParser::responseSuccess() const {
    auto code = lookup(errInfoDict_, "Code");
    return code && *code == "0";
}

int64_t SoapParser::getErrorCode() const {
    auto code = lookup(errInfoDict_, "Code");
    if (!code) return -1;
    const std::string& s = *code;
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        if (v > (std::numeric_limits<int64_t>::max() - d) / 10)
            return neg ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        v = v * 10 + d;
    }
    return neg ? -v : v;
}

std::optional<std::string> SoapParser::getSessionId() const {
    return lookup(generalAttrDict_, "SessionID");
}

std::optional<std::string> SoapParser::getDeviceNameForNumber(const std::string& serial) const {
    return lookup(userConfigDict_, serial, "Name");
}

std::optional<std::string> SoapParser::getOEMID(const std::string& serial) const {
    return lookup(userConfigDict_, serial, "OEMID");
}

bool SoapParser::deviceIsOnline(const std::string& serial) const {
    auto v = lookup(userConfigDict_, serial, "Online");
    return v && *v == "1";
}

std::optional<std::string> SoapParser::attributeOfDevice(const std::optional<std::string>& serial,
                                                         const std::optional<std::string>& forKey) const {
    if (!serial || !forKey) return std::nullopt;
    return lookup(userConfigDict_, *serial, *forKey);
}

std::optional<std::string> SoapParser::sipEntry(const std::string& serial, const char* key) const {
    if (auto v = lookup(cameraSipServerConfigDict_, serial, key)) return v;
    return lookup(sipConfigDict_, key);
}

std::optional<std::string> SoapParser::getSipServerName(const std::string& s) const {
    return sipEntry(s, "Name");
}
std::optional<std::string> SoapParser::getSipServerDomain(const std::string& s) const {
    return sipEntry(s, "Domain");
}
std::optional<std::string> SoapParser::getSipServerIp(const std::string& s) const {
    return sipEntry(s, "IP");
}
std::optional<std::string> SoapParser::getSipServerPort(const std::string& s) const {
    return sipEntry(s, "Port");
}

std::optional<std::string> SoapParser::getSipAccount(const std::string& serial) const {
    if (auto v = lookup(userConfigDict_, serial, "Account")) return v;
    return lookup(sipConfigDict_, "Account");
}

std::optional<std::string> SoapParser::getStunServerIp(const std::string& serial) const {
    return lookup(cameraStunServerConfigDict_, serial, "Server");
}

std::optional<std::string> SoapParser::getStunServerPort(const std::string& serial) const {
    return lookup(cameraStunServerConfigDict_, serial, "Port");
}

} // namespace vq::sdk
