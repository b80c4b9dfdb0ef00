#include "devsetup/LanReply.h"

#include <mxml.h>

namespace devsetup {
namespace {

// Mini-XML reports a load error through a per-thread callback whose default writes to stderr; a
// library must not write into its host's streams, so the report is kept with the reply instead.
thread_local std::string tLoadError;

void keepLoadError(const char* message) {
    if (tLoadError.empty()) tLoadError = message ? message : "";
}

} // namespace

namespace {

constexpr const char* kWrapperName = "lan datagram";

} // namespace

LanReply::~LanReply() {
    if (tree_) mxmlDelete(tree_);
}

bool LanReply::parse(const char* text) {
    if (tree_) mxmlDelete(tree_);
    params_ = nullptr;
    loadError_.clear();
    // Loaded under a node of our own: without a parent, Mini-XML drops (and never frees) what
    // follows the root element, so every such datagram would cost memory. The node's name holds
    // a space, which no close tag can: a datagram that could close it would leave Mini-XML
    // loading the rest of its nodes without a parent, never freed either; now such a close tag
    // is a mismatch, and Mini-XML frees what it loaded.
    tree_ = mxmlNewElement(MXML_NO_PARENT, kWrapperName);
    if (!tree_) return false;
    mxmlSetErrorCallback(keepLoadError);
    tLoadError.clear();
    const bool loaded = mxmlLoadString(tree_, text, MXML_OPAQUE_CALLBACK) != nullptr;
    loadError_.swap(tLoadError);
    if (!loaded) {
        mxmlDelete(tree_);
        tree_ = nullptr;
        if (loadError_.empty()) loadError_ = "not XML";
        return false;
    }
    params_ = mxmlFindElement(tree_, tree_, "params", nullptr, nullptr, MXML_DESCEND);
    return true;
}

mxml_node_t* LanReply::find(const char* name, bool afterParams) const {
    if (!tree_) return nullptr;
    if (!afterParams) return mxmlFindElement(tree_, tree_, name, nullptr, nullptr, MXML_DESCEND);
    if (!params_) return nullptr;
    // The walk from params goes into it first, then on through the rest of the document.
    return mxmlFindElement(params_, tree_, name, nullptr, nullptr, MXML_DESCEND);
}

mxml_node_t* LanReply::findWith(const char* name, const char* attribute, const char* value) const {
    return tree_ ? mxmlFindElement(tree_, tree_, name, attribute, value, MXML_DESCEND) : nullptr;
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
    if (!expected.cmd || !reply.text("cmd", false, &text) || text != expected.cmd) return false;
    if (expected.name && (!reply.text("name", false, &text) || text != expected.name)) return false;
    if (!reply.text("sn", false, &text) || (!expected.sn.empty() && text != expected.sn)) return false;
    if (!reply.text("dev_ver", false, &text) || text.empty()) return false;
    return true;
}

} // namespace devsetup
