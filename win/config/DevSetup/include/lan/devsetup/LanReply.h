// One reply datagram read with Mini-XML (opaque text nodes, entities decoded), and the check
// that decides whether it answers a request.
#pragma once

#include <string>

typedef struct _mxml_node_s mxml_node_t;

namespace devsetup {

constexpr int kReplyBufferBytes = 2048; // a datagram of at most 2047 bytes and its terminator
constexpr int kMinReplyBytes = 40;      // shorter datagrams are not read

class LanReply {
public:
    LanReply() = default;
    ~LanReply();
    LanReply(const LanReply&) = delete;
    LanReply& operator=(const LanReply&) = delete;

    // False when the text does not parse as XML; Mini-XML's report of why is kept in loadError()
    // and never reaches stderr.
    bool parse(const char* text);
    // Mini-XML's first report for the last parse (such as "Bare < in element."), empty when none.
    const std::string& loadError() const { return loadError_; }

    // The first element of that name in document order; with afterParams, the first at or after
    // the params element (null when there is no params element).
    mxml_node_t* find(const char* name, bool afterParams = false) const;
    bool hasParams() const { return params_ != nullptr; }
    // The first element of that name whose attribute has exactly that value, in document order.
    mxml_node_t* findWith(const char* name, const char* attribute, const char* value) const;
    // The text of an element: that of its first child, empty when it has no text child.
    static std::string textOf(mxml_node_t* element);
    // The text of the first element of that name; false when there is no such element.
    bool text(const char* name, bool afterParams, std::string* out) const;

private:
    mxml_node_t* tree_ = nullptr;
    mxml_node_t* params_ = nullptr;
    std::string loadError_;
};

// What a reply must echo to answer a request: every comparison exact and case-sensitive.
struct ReplyExpectation {
    const std::string& tag;
    const char* cmd;
    const char* name;      // null: the reply's name is not looked at
    const std::string& sn; // empty: any camera
    bool needsParams;
};

bool answersRequest(const LanReply& reply, const ReplyExpectation& expected);

} // namespace devsetup
