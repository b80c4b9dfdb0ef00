// What the social log-in reads from the services: a redirect address through both windows'
// parameter readers and the error dictionary, a form answer through the form reader (whose pairs
// must come back the same after encoding), a token exchange's JSON answer, and the Facebook
// dialog's redirect.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/social/OAuth1.h"
#include "app/social/SharePostReaders.h"
#include "app/social/SocialReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"code", "error_code", "error"})
        (void)vq::app::sinaParameter(in, name);
    for (const char* name : {"access_token=", "openid=", "openkey=", "expires_in="})
        (void)vq::app::tencentParameter(in, name);
    if (vq::app::sinaErrorDictionary(in).size() > 4) __builtin_trap();
    const auto pairs = vq::app::oauth1::parseForm(in);
    if (vq::app::oauth1::parseForm(vq::app::oauth1::formEncode(pairs)) != pairs) __builtin_trap();
    const auto answer = vq::app::readSinaTokenAnswer(in);
    if (answer.ok && (answer.accessToken.empty() || answer.expiresIn <= 0)) __builtin_trap();
    if (!answer.ok && !answer.error.count("error_code")) __builtin_trap();
    if (const auto n = vq::app::readWholeNumber(in); n && (*n > 999999999999999999 || *n < -999999999999999999))
        __builtin_trap();
    const auto grant = vq::app::readFacebookRedirect(in);
    if (grant.ok != grant.error.empty() || (grant.ok && (grant.accessToken.empty() || grant.expiresIn <= 0)))
        __builtin_trap();
    if (grant.error.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    if (vq::app::loggableAddress(in).find_first_of("?#") != std::string::npos) __builtin_trap();
    // The post's readers: Tencent's publish answer and a picture's location.
    if (vq::app::readTencentPublishAnswer(in).size() > 200) __builtin_trap();
    const std::string path = vq::app::pathOfImageLocation(std::string(in));
    if (!path.empty() && (path[0] != '/' || path.find('\0') != std::string::npos)) __builtin_trap();
    return 0;
}
