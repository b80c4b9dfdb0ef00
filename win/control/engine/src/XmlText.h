// The engine's reading of camera XML over Mini-XML: a loaded document (element text as one
// opaque string), released on every path, and the text of an element.
#pragma once

#include <mxml.h>

#include <string>

namespace xmltext {

inline void quiet(const char*) {}

struct Document {
    mxml_node_t* tree = nullptr;
    // Loaded below a top node of our own: on a load error Mini-XML leaves what it had built below
    // the top (with no top it would leak it), and the whole tree goes with the top.
    explicit Document(const std::string& text) {
        mxmlSetErrorCallback(quiet);
        mxml_node_t* top = mxmlNewElement(MXML_NO_PARENT, "document");
        if (!top) return;
        if (mxmlLoadString(top, text.c_str(), MXML_OPAQUE_CALLBACK))
            tree = top;
        else
            mxmlDelete(top);
    }
    ~Document() {
        if (tree) mxmlDelete(tree);
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    // The first element of the name (with the attribute, when given) anywhere in the document.
    mxml_node_t* first(const char* name, const char* attribute = nullptr) const {
        return tree ? mxmlFindElement(tree, tree, name, attribute, nullptr, MXML_DESCEND) : nullptr;
    }
    // The next element of the name after node in document order (node's own children included).
    mxml_node_t* after(mxml_node_t* node, const char* name, const char* attribute = nullptr) const {
        return mxmlFindElement(node, tree, name, attribute, nullptr, MXML_DESCEND);
    }
};

// The first element of the name below node.
inline mxml_node_t* below(mxml_node_t* node, const char* name) {
    return node ? mxmlFindElement(node, node, name, nullptr, nullptr, MXML_DESCEND) : nullptr;
}

// The element's text: its first child when that is non-empty text; NULL otherwise.
inline const char* textOf(mxml_node_t* element) {
    mxml_node_t* child = element ? mxmlGetFirstChild(element) : nullptr;
    if (!child || mxmlGetType(child) != MXML_OPAQUE) return nullptr;
    const char* text = mxmlGetOpaque(child);
    return text && *text ? text : nullptr;
}

} // namespace xmltext
