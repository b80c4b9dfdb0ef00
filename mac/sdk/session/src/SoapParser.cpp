#include "session/SoapParser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <limits>
#include <memory>

#include "foundation/Random.h"
#include "session/LibXml.h"

namespace vq::sdk {

namespace {

constexpr const char* kWSResponsePath = "/SOAP-ENV:Envelope/SOAP-ENV:Body/ns1:UserOperationResponse/WSResponse";

std::string name(const xmlNode* n) {
    return reinterpret_cast<const char*>(n->name);
}

// A leaf has exactly one child node; its value is that child's text content.
bool leafValue(const xmlNode* n, std::string* value) {
    if (!n->children || n->children->next) return false;
    xmlChar* c = xmlNodeGetContent(n->children);
    *value = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return true;
}

void storeLeafChildren(const xmlNode* parent, SoapParser::Dict& into) {
    for (const xmlNode* n = parent->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        std::string v;
        if (leafValue(n, &v)) into[name(n)] = v; // a later element of the same name wins
    }
}

std::vector<const xmlNode*> select(xmlXPathContext* ctx, const std::string& path) {
    std::vector<const xmlNode*> out;
    xml::XPathObjectPtr r(xmlXPathEvalExpression(BAD_CAST path.c_str(), ctx));
    if (!r || r->type != XPATH_NODESET || !r->nodesetval) return out;
    for (int i = 0; i < r->nodesetval->nodeNr; ++i)
        if (r->nodesetval->nodeTab[i]->type == XML_ELEMENT_NODE) out.push_back(r->nodesetval->nodeTab[i]);
    return out;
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

    if (!isValidUtf8(text) || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    xml::DocPtr doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return false;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    xml::XPathContextPtr ctx(xmlXPathNewContext(doc.get()));
    if (!root || !ctx) return false;
    ctx->error = xml::silent;
    // Prefixes resolve as the Envelope element declares them.
    for (xmlNs* ns = root->nsDef; ns; ns = ns->next)
        if (ns->prefix && ns->href) xmlXPathRegisterNs(ctx.get(), ns->prefix, ns->href);

    bool ok = true;
    const std::string base = kWSResponsePath;
    auto ws = select(ctx.get(), base);
    if (ws.size() == 1) {
        if (!ws[0]->children)
            ok = false;
        else
            storeLeafChildren(ws[0], generalAttrDict_);
    }
    if (ok) {
        auto err = select(ctx.get(), base + "/ErrorInfo");
        if (!err.empty()) storeLeafChildren(err[0], errInfoDict_);
        for (const xmlNode* sip : select(ctx.get(), base + "/UserConfigInfo/SipServer"))
            storeLeafChildren(sip, sipConfigDict_);
        for (const xmlNode* item : select(ctx.get(), base + "/UserDeviceList/Item")) {
            Dict leaves, sip, stun;
            for (const xmlNode* n = item->children; n; n = n->next) {
                if (n->type != XML_ELEMENT_NODE) continue;
                std::string v;
                if (leafValue(n, &v)) leaves[name(n)] = v;
                if (name(n) == "SipServer")
                    storeLeafChildren(n, sip);
                else if (name(n) == "StunServer")
                    storeLeafChildren(n, stun);
            }
            auto serial = lookup(leaves, "EquipNo");
            if (!serial) continue; // an item without a serial number is dropped
            if (!userConfigDict_.count(*serial)) deviceOrder_.push_back(*serial);
            userConfigDict_[*serial] = std::move(leaves);
            cameraSipServerConfigDict_[*serial] = std::move(sip);
            cameraStunServerConfigDict_[*serial] = std::move(stun);
        }
    }
    if (!ok) {
        generalAttrDict_.clear();
        return false;
    }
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
