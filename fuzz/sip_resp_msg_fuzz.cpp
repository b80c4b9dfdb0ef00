// Every SipRespMsg accessor over arbitrary text: the input is the SIP message, and what follows
// its first blank line (or the whole input when there is none) is the SDP.
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/SipMsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    vq::sdk::SipRespMsg r;
    r.setSipMsgStr(text);
    size_t blank = text.find("\r\n\r\n");
    r.setSdpMsgStr(blank == std::string::npos ? text : text.substr(blank + 4));
    r.attrDict()["callid"] = "fallback@127.0.0.1";

    size_t sink = 0;
    auto use = [&sink](const std::optional<std::string>& v) { sink += v ? v->size() + 1 : 0; };
    use(r.callId());
    use(r.cseq());
    use(r.method());
    use(r.bodyType());
    use(r.body());
    for (const char* name : {"Expires", "via", "X-Unknown", ""})
        for (int pos : {-1, 0, 1, 7})
            use(r.headAttributeForName(name, pos));
    use(r.audioIp());
    use(r.audioPort());
    use(r.videoIp());
    use(r.videoPort());
    use(r.rtpSesionId());
    for (int media : {-2, -1, 0, 1, 2})
        for (int pos : {-1, 0, 1, 4, 5, 40}) {
            use(r.attributeFieldInMedia(media, pos));
            use(r.attributeValueInMedia(media, pos));
        }
    use(r.expire());
    use(r.forwardFlags());
    use(r.linkId());
    use(r.securityInfo());
    use(r.audioState());
    use(r.videoWidth());
    use(r.videoHeight());
    use(r.framerate());
    use(r.fres());
    use(r.quality());
    use(r.bitrate());
    sink += r.audioOn();
    return sink == size_t(-1) ? 1 : 0;
}
