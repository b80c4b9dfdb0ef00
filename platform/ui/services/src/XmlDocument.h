// libxml2 documents as the services read them: from memory, no network, no DTD (a document
// that carries one is refused, so no entity can expand), no error printing.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

namespace vq::ui::detail {

class XmlDocument {
public:
    // Null document when the bytes are not well-formed XML or carry a DTD.
    explicit XmlDocument(const std::string& bytes);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    xmlNode* root() const { return doc_ ? xmlDocGetRootElement(doc_) : nullptr; }

private:
    xmlDoc* doc_ = nullptr;
};

inline const char* Name(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}
// The attribute's value; false when the element has none.
bool Attribute(const xmlNode* node, const char* name, std::string& value);
// The element's own text children joined (entity references are refused at parse).
std::string OwnText(const xmlNode* node);

} // namespace vq::ui::detail
