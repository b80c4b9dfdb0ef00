#include "LanReply.h"

#include <mxml.h>

namespace devsetup {

LanReply::~LanReply() {
    if (tree_) mxmlDelete(tree_);
}

bool LanReply::parse(const char* text) {
    if (tree_) mxmlDelete(tree_);
    tree_ = mxmlLoadString(nullptr, text, MXML_OPAQUE_CALLBACK);
    params_ = tree_ ? mxmlFindElement(tree_, tree_, "params", nullptr, nullptr, MXML_DESCEND) : nullptr;
    return tree_ != nullptr;
}

mxml_node_t* LanReply::find(const char* name, bool afterParams) const {
    if (!tree_) return nullptr;
    if (!afterParams) return mxmlFindElement(tree_, tree_, name, nullptr, nullptr, MXML_DESCEND);
    if (!params_) return nullptr;
    // The walk from params goes into it first, then on through the rest of the document.
    return mxmlFindElement(params_, tree_, name, nullptr, nullptr, MXML_DESCEND);
}

std::string LanReply::textOf(mxml_node_t* element) {
    mxml_node_t* child = element ? mxmlGetFirstChild(element) : nullptr;
    if (!child || mxmlGetType(child) != MXML_OPAQUE) return std::string();
    const char* text = mxmlGetOpaque(child);
    return text ? text : "";
}

bool LanReply::text(const char* name, bool afterParams, std::string* out) const {
    mxml_node_t* element = find(name, afterParams);
    if (!element) return false;
    *out = textOf(element);
    return true;
}

bool answersRequest(const LanReply& reply, const ReplyExpectation& expected) {
    std::string text;
    if (expected.needsParams && !reply.hasParams()) return false;
    if (!reply.text("direct", false, &text) || text != "1") return false;
    if (!reply.text("tag", false, &text) || text != expected.tag) return false;
    if (!reply.text("cmd", false, &text) || text != expected.cmd) return false;
    if (expected.name && (!reply.text("name", false, &text) || text != expected.name)) return false;
    if (!reply.text("sn", false, &text) || (!expected.sn.empty() && text != expected.sn)) return false;
    if (!reply.text("dev_ver", false, &text) || text.empty()) return false;
    return true;
}

} // namespace devsetup
