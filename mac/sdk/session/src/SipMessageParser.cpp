#include "session/SipMessageParser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <limits>
#include <map>
#include <memory>
#include <string_view>

namespace vq::sdk {

namespace {

void silent(void*, xmlError*) {}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct XPathContextFree {
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

// A parsed body and its XPath context; empty when the text is missing or not XML.
class Body {
public:
    explicit Body(const std::optional<std::string>& text) {
        if (!text || text->empty() || text->size() > static_cast<size_t>(std::numeric_limits<int>::max())) return;
        doc_.reset(xmlReadMemory(text->data(), static_cast<int>(text->size()), nullptr, "UTF-8",
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        if (!doc_) return;
        ctx_.reset(xmlXPathNewContext(doc_.get()));
        if (!ctx_) return;
        ctx_->error = silent;
        // Relative paths start at the document.
        ctx_->node = reinterpret_cast<xmlNode*>(doc_.get());
    }
    // The first element the path selects, or null.
    const xmlNode* first(const char* path) const {
        if (!ctx_) return nullptr;
        std::unique_ptr<xmlXPathObject, XPathObjectFree> r(xmlXPathEvalExpression(BAD_CAST path, ctx_.get()));
        if (!r || r->type != XPATH_NODESET || !r->nodesetval) return nullptr;
        for (int i = 0; i < r->nodesetval->nodeNr; ++i)
            if (r->nodesetval->nodeTab[i]->type == XML_ELEMENT_NODE) return r->nodesetval->nodeTab[i];
        return nullptr;
    }

private:
    std::unique_ptr<xmlDoc, DocFree> doc_;
    std::unique_ptr<xmlXPathContext, XPathContextFree> ctx_;
};

// The text of a node list: its text and CDATA, those of nested elements included. Entity
// references are not followed: a body that declares its own entities cannot make the reader
// expand them without bound.
void appendText(const xmlNode* n, std::string& out) {
    for (; n; n = n->next) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
            out += reinterpret_cast<const char*>(n->content);
        else if (n->type == XML_ELEMENT_NODE)
            appendText(n->children, out);
    }
}

// A leaf: exactly one child node, a text (CDATA too) or an element; its value is that node's text.
bool leafValue(const xmlNode* element, std::string* value) {
    const xmlNode* only = element->children;
    if (!only || only->next) return false;
    if (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE && only->type != XML_ELEMENT_NODE)
        return false;
    value->clear();
    appendText(only, *value);
    return true;
}

std::string nameOf(const xmlNode* n) {
    return reinterpret_cast<const char*>(n->name);
}

// Every leaf child element of parent under its name; a later element of the same name wins.
void storeLeaves(const xmlNode* parent, Dict& into) {
    if (!parent) return;
    for (const xmlNode* n = parent->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        std::string v;
        if (leafValue(n, &v)) into[nameOf(n)] = std::move(v);
    }
}

// The value of an element's first attribute when that attribute is named "ID".
std::optional<std::string> firstAttributeId(const xmlNode* n) {
    const xmlAttr* a = n->properties;
    if (!a || !a->name || std::string_view(reinterpret_cast<const char*>(a->name)) != "ID") return std::nullopt;
    std::string id;
    appendText(a->children, id);
    return id;
}

} // namespace

Dict SipCallMessageParser::parse(const std::optional<std::string>& body) {
    Dict out;
    Body doc(body);
    storeLeaves(doc.first("/ipcam/operation"), out);
    storeLeaves(doc.first("/ipcam/operation/params"), out);
    return out;
}

Dict SipMessageParser::parseGet(const std::optional<std::string>& body) {
    Dict out;
    Body doc(body);
    storeLeaves(doc.first("ipcam/operation"), out);
    const xmlNode* params = doc.first("ipcam/operation/params");
    if (!params) return out;
    std::map<std::string, std::string> entries, values; // by ID
    for (const xmlNode* n = params->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        std::string text;
        if (!leafValue(n, &text)) continue;
        std::optional<std::string> id = firstAttributeId(n);
        if (!id) continue;
        const std::string name = nameOf(n);
        if (name == "entry")
            entries[*id] = std::move(text);
        else if (name == "value")
            values[*id] = std::move(text);
    }
    for (const auto& [id, entry] : entries) {
        auto v = values.find(id);
        if (v != values.end()) out[entry] = v->second;
    }
    return out;
}

} // namespace vq::sdk
