// A datagram as DoLocalFuncTest reads it as the answer to its "test" request (tag "4242",
// function "ptz", camera "VQCAM0001"): the reply check, the result and reboot numbers and the
// charset text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <mxml.h>

#include "devsetup/LanReply.h"
#include "devsetup/LocalFuncTest.h"

namespace {

void quiet(const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (mxmlSetErrorCallback(quiet), true);
    (void)silenced;
    if (size > devsetup::kReplyBufferBytes - 1) return 0;
    char datagram[devsetup::kReplyBufferBytes] = {};
    if (size) std::memcpy(datagram, data, size);
    devsetup::FuncTestRequest request;
    request.tag = "4242";
    request.name = "ptz";
    request.sn = "VQCAM0001";
    const devsetup::FuncTestAnswer answer = devsetup::readFuncTestAnswer(datagram, request);
    if (answer.charset.size() > devsetup::kFuncTestCharsetBytes) abort();
    if (!answer.valid && (answer.result != -1 || answer.reboot != -1 || !answer.charset.empty())) abort();
    return 0;
}
