// The interface-file reader and the lookups over its tree.
#include "XmlDocument.h"
#include "ui/services/Resources.h"

namespace vq::ui {
namespace {

// Copies the node and its subtree into out, depth first. The top element comes in at depth 1, and
// nodes is a single counter for the whole walk, so the node limit holds for the tree and not per
// branch. An error leaves out partly filled; ParseInterface empties the root then.
ResourceError Build(const xmlNode* node, InterfaceNode& out, int depth, size_t& nodes) {
    if (depth > kInterfaceMaxDepth || ++nodes > kInterfaceMaxNodes) return ResourceError::Malformed;
    // Namespaces are refused on elements and attributes alike; a default xmlns sets ns too.
    if (node->ns) return ResourceError::Malformed;
    out.element = detail::Name(node);
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (a->ns) return ResourceError::Malformed;
        std::string value;
        detail::Attribute(node, reinterpret_cast<const char*>(a->name), value);
        out.attributes.emplace_back(reinterpret_cast<const char*>(a->name), std::move(value));
    }
    for (const xmlNode* child = node->children; child; child = child->next) {
        switch (child->type) {
        case XML_ELEMENT_NODE:
            out.children.emplace_back();
            if (ResourceError e = Build(child, out.children.back(), depth + 1, nodes); e != ResourceError::Ok) return e;
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            // Pieces parted by comments, CDATA or children are joined: a<!-- x -->b gives "ab".
            if (child->content) out.text += reinterpret_cast<const char*>(child->content);
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        default:
            return ResourceError::Malformed;
        }
    }
    // Layout whitespace between child elements is not text.
    if (!out.children.empty() && out.text.find_first_not_of(" \t\r\n") == std::string::npos) out.text.clear();
    return ResourceError::Ok;
}

} // namespace

// An absent attribute and an empty one look the same to the caller: both give "".
std::string InterfaceNode::attribute(const std::string& name) const {
    for (const auto& [key, value] : attributes)
        if (key == name) return value;
    return {};
}

// Searches this node, then its children depth first, so the earliest of two equal names in
// document order wins. The pointer leads into the tree and lasts only while the tree is unchanged.
const InterfaceNode* InterfaceNode::find(const std::string& name) const {
    if (attribute("name") == name) return this;
    for (const InterfaceNode& child : children)
        if (const InterfaceNode* found = child.find(name)) return found;
    return nullptr;
}

// The size is checked before the parser sees the bytes, and root is an empty node after every
// failure.
ResourceError ParseInterface(const std::string& bytes, InterfaceNode& root) {
    root = InterfaceNode{};
    if (bytes.size() > kInterfaceMaxBytes) return ResourceError::TooLarge;
    detail::XmlDocument doc(bytes);
    const xmlNode* top = doc.root();
    if (!top) return ResourceError::Malformed;
    size_t nodes = 0;
    ResourceError e = Build(top, root, 1, nodes);
    if (e != ResourceError::Ok) root = InterfaceNode{};
    return e;
}

} // namespace vq::ui
