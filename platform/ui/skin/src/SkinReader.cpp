// Skin markup through libxml2, without network or entity expansion; each element keeps its line.
#include "skin/SkinReader.h"

#include <atomic>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace DuiLib {
namespace {

// Counts every ReadSkin call, failed ones included.
std::atomic<uint64_t> readCount{0};

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

std::string text(const xmlChar* s) {
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// Copies an element and its subtree into out, depth first. The root has depth 0, so an element at
// kSkinMaxDepth still passes and one level deeper fails. On failure out keeps what was copied so
// far.
bool convert(xmlNode* node, SkinNode& out, int depth, const std::string& file, SkinFault& fault) {
    if (depth > kSkinMaxDepth) {
        fault = {SkinError::TooDeep, file, static_cast<int>(xmlGetLineNo(node)), "controls nested too deep"};
        return false;
    }
    out.cls = text(node->name);
    out.line = static_cast<int>(xmlGetLineNo(node));
    for (xmlAttr* a = node->properties; a; a = a->next) {
        // libxml2 returns an allocated string that must be released with xmlFree, or null for an
        // empty value, which text() turns into an empty string.
        xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
        out.attributes.emplace_back(text(a->name), text(v));
        xmlFree(v);
    }
    for (xmlNode* c = node->children; c; c = c->next) {
        // Text, whitespace and comments between elements are also child nodes and are dropped
        // here.
        if (c->type != XML_ELEMENT_NODE) continue;
        out.children.emplace_back();
        if (!convert(c, out.children.back(), depth + 1, file, fault)) return false;
    }
    return true;
}

} // namespace

// The pointer refers into this node's attributes, so it lasts only as long as they stay unchanged.
// Null means absent, which differs from present but empty.
const std::string* SkinNode::attribute(const std::string& name) const {
    for (const auto& [k, v] : attributes)
        if (k == name) return &v;
    return nullptr;
}

const char* SkinErrorName(SkinError error) {
    switch (error) {
    case SkinError::None:
        return "None";
    case SkinError::TooLarge:
        return "TooLarge";
    case SkinError::NotXml:
        return "NotXml";
    case SkinError::NoWindow:
        return "NoWindow";
    case SkinError::TooDeep:
        return "TooDeep";
    case SkinError::UnknownClass:
        return "UnknownClass";
    case SkinError::UnknownAttribute:
        return "UnknownAttribute";
    case SkinError::BadValue:
        return "BadValue";
    case SkinError::NotFound:
        return "NotFound";
    }
    // Reached only by a value outside the listed errors.
    return "?";
}

std::string SkinFault::text() const {
    return file + ":" + std::to_string(line) + ": " + detail;
}

// On failure fault says why and markup may be partly filled, so use markup only after true.
bool ReadSkin(const std::string& bytes, const std::string& file, SkinMarkup& markup, SkinFault& fault) {
    ++readCount;
    markup = SkinMarkup{};
    markup.file = file;
    // Checked before parsing, which also bounds the size before it is cast to int below.
    if (bytes.size() > kSkinFileMaxBytes) {
        fault = {SkinError::TooLarge, file, 0, "skin file too large"};
        return false;
    }
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), file.c_str(),
                                                       nullptr,
                                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        // The parse flags silence libxml2's printed messages, but the last error is still kept and
        // supplies the line.
        const xmlError* e = xmlGetLastError();
        fault = {SkinError::NotXml, file, e ? e->line : 0, "not well-formed XML"};
        return false;
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || text(root->name) != "Window") {
        fault = {SkinError::NoWindow, file, root ? static_cast<int>(xmlGetLineNo(root)) : 0, "the root is not Window"};
        return false;
    }
    // Everything is copied into strings, so the markup outlives the document freed on return.
    if (!convert(root, markup.window, 0, file, fault)) return false;
    fault = SkinFault{};
    return true;
}

uint64_t SkinReadCount() {
    return readCount.load();
}

} // namespace DuiLib
