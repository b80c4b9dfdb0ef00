/*
 * Turns camera reply datagrams into dictionaries of element name and text. A datagram is checked
 * to be UTF-8, parsed by libxml2 into a tree owned by a DocPtr, and walked from the ipcam root to
 * its operation and params, whose leaves are copied out, so a result outlives the tree. What a
 * failure gives differs by reader: the general one gives nothing for bad UTF-8 but an empty result
 * for text that does not parse, the survey readers give nothing for both, and
 * parseGetGeneralConfig gives an empty result for both.
 */
#include "lanconfig/LocalSettingParser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/Random.h"

namespace vq::lan {

namespace {

// Freeing the document frees its nodes too, so a node pointer from the helpers below is valid only
// while its DocPtr lives.
struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Replies are read as UTF-8 whatever encoding their declaration names (cameras write " utf-8" with a
// blank), but the declaration must be well-formed: a reply whose declaration is not does not parse
// and is ignored. No network access, no entity loading, no messages on stderr.
DocPtr parseDocument(std::string_view text) {
    static std::once_flag once;
    // libxml2 wants its global set-up done before several threads parse at once; call_once lets
    // the first caller do it while others wait.
    std::call_once(once, [] { xmlInitParser(); });
    // xmlReadMemory takes the length as an int, so a longer text would not survive the cast below.
    if (text.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
    // NOBLANKS drops the indentation between elements, which singleChild would otherwise count as
    // extra child nodes.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS | XML_PARSE_IGNORE_ENC;
    return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options));
}

// Matches only elements in no namespace. Null is accepted, so a missing root simply does not
// match.
bool named(const xmlNode* n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && n->ns == nullptr &&
           std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

std::string nameOf(const xmlNode* n) {
    return reinterpret_cast<const char*>(n->name);
}

std::string contentOf(const xmlNode* n) {
    // libxml2 hands back an allocated copy that must be freed here. For an element it joins the
    // text of the whole subtree.
    xmlChar* c = xmlNodeGetContent(n);
    std::string s = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
}

// The one child node of an element, or null when it has none or several.
const xmlNode* singleChild(const xmlNode* e) {
    const xmlNode* c = e->children;
    if (!c || c->next) return nullptr;
    return c;
}

const xmlNode* firstChildNamed(const xmlNode* parent, const char* name) {
    if (!parent) return nullptr;
    for (const xmlNode* c = parent->children; c; c = c->next)
        if (named(c, name)) return c;
    return nullptr;
}

std::vector<const xmlNode*> childrenNamed(const xmlNode* parent, const char* name) {
    std::vector<const xmlNode*> out;
    if (!parent) return out;
    for (const xmlNode* c = parent->children; c; c = c->next)
        if (named(c, name)) out.push_back(c);
    return out;
}

// Takes the first operation only. Null means a wrong root or no operation; the helpers that take a
// parent accept null and yield nothing, so the readers pass it on untested.
const xmlNode* operationOf(const xmlDoc* doc) {
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (!named(root, "ipcam")) return nullptr;
    return firstChildNamed(root, "operation");
}

// Enters every element child with exactly one child node, by name, mapped to that node's text.
template <class Fn> void forEachLeaf(const xmlNode* parent, Fn&& fn) {
    if (!parent) return;
    for (const xmlNode* c = parent->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        // An empty element has no child node and so gets no entry at all, not one with an empty
        // text.
        const xmlNode* only = singleChild(c);
        if (!only) continue;
        fn(c, contentOf(only));
    }
}

void enterLeaves(const xmlNode* parent, LanDict& out) {
    // Assignment lets the last of several equal names win, also over what out already held.
    forEachLeaf(parent, [&](const xmlNode* e, std::string text) { out[nameOf(e)] = std::move(text); });
}

// Every /ipcam/operation/params/device element of the document.
std::vector<const xmlNode*> deviceElements(const xmlDoc* doc) {
    std::vector<const xmlNode*> out;
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (!named(root, "ipcam")) return out;
    for (const xmlNode* op : childrenNamed(root, "operation"))
        for (const xmlNode* params : childrenNamed(op, "params"))
            for (const xmlNode* dev : childrenNamed(params, "device"))
                out.push_back(dev);
    return out;
}

ParsedReply generalReader(std::string_view datagram, bool nameStatus) {
    if (!isValidUtf8(datagram)) return std::nullopt;
    DocPtr doc = parseDocument(datagram);
    if (!doc) return LocalSettingResult();
    LanDict out;
    const xmlNode* op = operationOf(doc.get());
    // Operation leaves go in first, so a params leaf of the same name replaces them. A params with
    // a single child node counts as a leaf here too: with only a time of 9 inside, out gets params
    // = 9 and then time = 9.
    enterLeaves(op, out);
    forEachLeaf(firstChildNamed(op, "params"), [&](const xmlNode* e, std::string text) {
        std::string key = nameOf(e);
        // Renamed so that it does not replace a name leaf of the operation itself, entered just
        // before.
        if (nameStatus && key == "name") key = "device name";
        out[key] = std::move(text);
    });
    return LocalSettingResult(std::move(out));
}

// Steps shared by the two survey readers: the envelope and the params leaves.
DocPtr surveyEnvelope(std::string_view datagram, LanDict& out) {
    if (!isValidUtf8(datagram)) return nullptr;
    DocPtr doc = parseDocument(datagram);
    if (!doc) return nullptr;
    const xmlNode* op = operationOf(doc.get());
    enterLeaves(op, out);
    enterLeaves(firstChildNamed(op, "params"), out);
    // The tree goes back to the caller, who still has to read the device elements from it.
    return doc;
}

} // namespace

ParsedReply LocalSettingParser::parseGetWifi(std::string_view d) {
    return generalReader(d, false);
}
ParsedReply LocalSettingParser::parseSearchCamera(std::string_view d) {
    return generalReader(d, false);
}
ParsedReply LocalSettingParser::parseSetWifi(std::string_view d) {
    return generalReader(d, false);
}
ParsedReply LocalSettingParser::parseGetNameStatus(std::string_view d) {
    return generalReader(d, true);
}
ParsedReply LocalSettingParser::parseSetGeneralConfig(std::string_view d) {
    return parseSearchCamera(d);
}

ParsedReply LocalSettingParser::parseGetGeneralConfig(std::string_view datagram) {
    if (!isValidUtf8(datagram)) return LocalSettingResult();
    DocPtr doc = parseDocument(datagram);
    if (!doc) return LocalSettingResult();
    LanDict out;
    const xmlNode* op = operationOf(doc.get());
    enterLeaves(op, out);
    // Settings come as entry and value elements sharing an ID: an entry with ID 1 and text fps
    // plus a value with ID 1 and text 25 give fps = 25. Pairing waits until params has been
    // walked, so the two may come in either order.
    std::map<std::string, std::string> entries, values; // ID -> key name, ID -> value
    forEachLeaf(firstChildNamed(op, "params"), [&](const xmlNode* e, std::string text) {
        const xmlAttr* first = e->properties;
        if (!first) {
            out[nameOf(e)] = std::move(text);
            return;
        }
        // Only the first attribute is looked at; an element that starts with another one is left
        // out.
        if (std::strcmp(reinterpret_cast<const char*>(first->name), "ID") != 0) return;
        xmlChar* idText = xmlNodeListGetString(e->doc, first->children, 1);
        std::string id = idText ? reinterpret_cast<const char*>(idText) : "";
        xmlFree(idText);
        if (named(e, "entry"))
            entries[id] = std::move(text);
        else if (named(e, "value"))
            values[id] = std::move(text);
    });
    // An entry without a value, or a value without an entry, is dropped. A key equal to a plain
    // leaf's name replaces that leaf.
    for (const auto& [id, key] : entries) {
        auto v = values.find(id);
        if (v != values.end()) out[key] = v->second;
    }
    return LocalSettingResult(std::move(out));
}

// Flattens the whole reply into one dictionary. With several devices the later one's text replaces
// the earlier one's under the same name.
ParsedReply LocalSettingParser::singleParseSearchWifi2(std::string_view datagram) {
    LanDict out;
    DocPtr doc = surveyEnvelope(datagram, out);
    if (!doc) return std::nullopt;
    const xmlNode* op = operationOf(doc.get());
    for (const xmlNode* c : childrenNamed(firstChildNamed(op, "params"), "device")) {
        const xmlAttr* first = c->properties;
        if (!first) continue;
        xmlChar* v = xmlNodeListGetString(c->doc, first->children, 1);
        out[reinterpret_cast<const char*>(first->name)] = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
    }
    // Leaves go in after the attributes, so on an equal name the leaf's text stands.
    for (const xmlNode* dev : deviceElements(doc.get()))
        enterLeaves(dev, out);
    return LocalSettingResult(std::move(out));
}

ParsedReply LocalSettingParser::singleParseSearchWifi(std::string_view datagram) {
    LanDict out;
    DocPtr doc = surveyEnvelope(datagram, out);
    if (!doc) return std::nullopt;
    std::vector<LanDict> networks;
    for (const xmlNode* dev : deviceElements(doc.get())) {
        LanDict rec;
        enterLeaves(dev, rec);
        networks.push_back(std::move(rec));
    }
    LocalSettingResult r(std::move(out));
    // Set even when no device was found, so routerList() then gives an empty list rather than
    // nothing.
    r.setRouterList(networks);
    return r;
}

// Joins the datagrams of one survey. Plain fields are overwritten by later datagrams, unreadable
// datagrams are skipped, and only the first network of each datagram is taken. Datagrams with
// home, office and home again give a list of home and office, the first home record being kept.
ParsedReply LocalSettingParser::parseSearchWifi(const std::vector<std::string_view>& datagrams) {
    LocalSettingResult merged;
    std::vector<LanDict> list;
    for (std::string_view d : datagrams) {
        ParsedReply one = singleParseSearchWifi(d);
        if (!one) continue;
        for (const auto& [k, v] : one->fields())
            if (k != LocalSettingResult::kRouterList) merged.set(k, v);
        const auto nets = one->routerList();
        if (!nets || nets->empty()) continue;
        const LanDict& first = nets->front();
        const std::string* essid = sdk::textFor(first, "essid");
        if (!essid) continue;
        bool seen = false;
        for (const LanDict& n : list) {
            const std::string* e = sdk::textFor(n, "essid");
            if (e && *e == *essid) seen = true;
        }
        if (!seen) list.push_back(first);
    }
    merged.setRouterList(list);
    return merged;
}

// Nothing means the field is absent or not a list, which differs from an empty list. Items that
// are not dictionaries are skipped.
std::optional<std::vector<sdk::Dict>> LocalSettingResult::routerList() const {
    auto it = fields_.find(kRouterList);
    if (it == fields_.end() || !it->second.list()) return std::nullopt;
    std::vector<sdk::Dict> out;
    for (const sdk::Value& v : *it->second.list())
        if (const sdk::Dict* d = v.dict()) out.push_back(*d);
    return out;
}

void LocalSettingResult::setRouterList(const std::vector<sdk::Dict>& list) {
    sdk::List values;
    for (const sdk::Dict& d : list)
        values.emplace_back(d);
    fields_[kRouterList] = sdk::Value(std::move(values));
}

} // namespace vq::lan

namespace vq::lan {
// Tests well-formedness only: the root's name does not matter, and the tree is freed before
// returning.
bool lanIsXmlDocument(std::string_view datagram) {
    if (!isValidUtf8(datagram)) return false;
    return parseDocument(datagram) != nullptr;
}
} // namespace vq::lan
