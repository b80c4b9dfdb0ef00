#include "session/SoapParser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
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
bool isLeaf(const xmlNode* n) {
    return n->children && !n->children->next;
}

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

// The leaves of a device item, gathered and then put into an empty table in the order of their
// names, each next to the one before (no search); a later element of the same name wins as in
// storeLeafChildren. The items of an answer have the same elements in the same order, so the
// order worked out for one item serves the next one as long as its names are the same.
class LeafTable {
public:
    void add(const xmlNode* n) { leaves_.push_back(n); }
    bool empty() const { return leaves_.empty(); }
    void moveInto(SoapParser::Dict& into) {
        if (!sameNames()) order();
        for (std::size_t i : order_) {
            const xmlNode* n = leaves_[i];
            auto at = into.emplace_hint(into.end(), std::piecewise_construct, std::forward_as_tuple(name(n)),
                                        std::forward_as_tuple());
            leafValue(n, &at->second);
        }
        std::swap(leaves_, names_);
        leaves_.clear();
    }

private:
    // The names of the item before (names_ keeps its nodes) are the names of this one.
    bool sameNames() const {
        if (names_.size() != leaves_.size()) return false;
        for (std::size_t i = 0; i < leaves_.size(); ++i)
            if (names_[i]->name != leaves_[i]->name && std::strcmp(name(names_[i]), name(leaves_[i])) != 0)
                return false;
        return true;
    }
    // The positions in name order, of each name only the last.
    void order() {
        order_.resize(leaves_.size());
        for (std::size_t i = 0; i < order_.size(); ++i)
            order_[i] = i;
        std::stable_sort(order_.begin(), order_.end(), [this](std::size_t a, std::size_t b) {
            return std::strcmp(name(leaves_[a]), name(leaves_[b])) < 0;
        });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < order_.size(); ++i) {
            if (i + 1 < order_.size() && std::strcmp(name(leaves_[order_[i]]), name(leaves_[order_[i + 1]])) == 0)
                continue; // a later one of the same name follows
            order_[kept++] = order_[i];
        }
        order_.resize(kept);
    }

    std::vector<const xmlNode*> leaves_, names_;
    std::vector<std::size_t> order_;
};

// Each child element with a value, into t.
void gatherLeafChildren(const xmlNode* parent, LeafTable& t) {
    for (const xmlNode* n = parent->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && isLeaf(n)) t.add(n);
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

// One device item's tables.
struct Device {
    std::string number;
    SoapParser::Dict leaves, sip, stun;
};

// The device tables from the items in document order.
void storeDevices(std::vector<Device>& devices, SoapParser::DictBySerial& userConfig,
                  SoapParser::DictBySerial& sipConfig, SoapParser::DictBySerial& stunConfig,
                  std::vector<std::string>& order) {
    // By serial number, in document order among the same number: a later item replaces all three
    // tables' entries of an earlier one, and the number keeps the place of its first item.
    std::vector<std::size_t> bySerial(devices.size());
    for (std::size_t i = 0; i < bySerial.size(); ++i)
        bySerial[i] = i;
    std::stable_sort(bySerial.begin(), bySerial.end(),
                     [&](std::size_t a, std::size_t b) { return devices[a].number < devices[b].number; });
    std::vector<std::size_t> firsts;
    for (std::size_t i = 0; i < bySerial.size();) {
        std::size_t j = i;
        while (j + 1 < bySerial.size() && devices[bySerial[j + 1]].number == devices[bySerial[i]].number)
            ++j;
        firsts.push_back(bySerial[i]);
        Device& last = devices[bySerial[j]];
        userConfig.emplace_hint(userConfig.end(), last.number, std::move(last.leaves));
        sipConfig.emplace_hint(sipConfig.end(), last.number, std::move(last.sip));
        stunConfig.emplace_hint(stunConfig.end(), last.number, std::move(last.stun));
        i = j + 1;
    }
    std::sort(firsts.begin(), firsts.end());
    order.reserve(firsts.size());
    for (std::size_t i : firsts)
        order.push_back(devices[i].number);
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
    // The items in document order; the tables by serial number are made from them at the end.
    std::vector<Device> devices;
    LeafTable leaves, sip, stun;
    for (const xmlNode* w : ws)
        eachChild(w, "UserDeviceList", nullptr, [&](const xmlNode* list) {
            eachChild(list, "Item", nullptr, [&](const xmlNode* item) {
                for (const xmlNode* n = item->children; n; n = n->next) {
                    if (n->type != XML_ELEMENT_NODE) continue;
                    if (isLeaf(n)) leaves.add(n);
                    if (std::strcmp(name(n), "SipServer") == 0)
                        gatherLeafChildren(n, sip);
                    else if (std::strcmp(name(n), "StunServer") == 0)
                        gatherLeafChildren(n, stun);
                }
                Device d;
                leaves.moveInto(d.leaves);
                sip.moveInto(d.sip);
                stun.moveInto(d.stun);
                auto serial = d.leaves.find("EquipNo");
                if (serial == d.leaves.end()) return; // an item without a serial number is dropped
                d.number = serial->second;
                devices.push_back(std::move(d));
            });
        });
    storeDevices(devices, userConfigDict_, cameraSipServerConfigDict_, cameraStunServerConfigDict_, deviceOrder_);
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
