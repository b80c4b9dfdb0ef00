#pragma once
// One datagram to one message (RFC 3261 7.5 and 18.3): the header part is text, the body is
// bytes (NULs included) of the length Content-Length gives; a length that is not a number or
// runs past the datagram, and a version other than SIP/2.0 (in any case), leave a request that is
// answered with 400 or 505 rather than read.
#include "Message.h"

#include <cstddef>

namespace vq::sip {

struct Frame {
    MessagePtr msg;
    int refuse = 0; // a request to answer with this status and nothing else
};

enum class FrameResult { Message, KeepAlive, Malformed };

FrameResult frameDatagram(const char* buf, size_t len, Frame& out);

} // namespace vq::sip
