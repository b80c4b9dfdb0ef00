/*
 * Parses XML from memory with libxml2 and reads attributes and text out of the resulting nodes.
 * The parser is set up once before the first parse, and the document owns the tree, so nodes taken
 * from it are valid only while it lives.
 */
#include "XmlDocument.h"

#include <climits>
#include <mutex>

namespace vq::ui::detail {
namespace {

void Quiet(void*, const char*, ...) {}

void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetGenericErrorFunc(nullptr, &Quiet);
    });
}

} // namespace

XmlDocument::XmlDocument(const std::string& bytes) {
    InitOnce();
    // xmlReadMemory takes its length as an int, so a larger size would not survive the cast.
    if (bytes.empty() || bytes.size() > INT_MAX) return;
    doc_ = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "resource.xml", nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
    // A DOCTYPE leaves a subset on the document even when it declares nothing, so its mere
    // presence is enough to refuse it.
    if (doc_ && (doc_->intSubset || doc_->extSubset)) {
        xmlFreeDoc(doc_);
        doc_ = nullptr;
    }
}

XmlDocument::~XmlDocument() {
    if (doc_) xmlFreeDoc(doc_);
}

// Attributes in a namespace are skipped, so xml:id does not answer for id. When nothing matches,
// value keeps its old content.
bool Attribute(const xmlNode* node, const char* name, std::string& value) {
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (a->ns || xmlStrcmp(a->name, reinterpret_cast<const xmlChar*>(name)) != 0) continue;
        value.clear();
        for (const xmlNode* t = a->children; t; t = t->next)
            if (t->type == XML_TEXT_NODE && t->content) value += reinterpret_cast<const char*>(t->content);
        return true;
    }
    return false;
}

std::string OwnText(const xmlNode* node) {
    std::string text;
    for (const xmlNode* t = node->children; t; t = t->next)
        if ((t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) && t->content)
            text += reinterpret_cast<const char*>(t->content);
    return text;
}

} // namespace vq::ui::detail
