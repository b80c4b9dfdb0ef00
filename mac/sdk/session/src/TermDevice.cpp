#include "session/TermDevice.h"

namespace vq::sdk {

std::shared_ptr<TermDevice> TermDevice::create() {
    struct Made : TermDevice {};
    return std::make_shared<Made>();
}

TermDevice::Text TermDevice::localAttributeValue(const std::string& key) const {
    auto it = localAttribute.find(key);
    if (it == localAttribute.end()) return std::nullopt;
    return it->second;
}

} // namespace vq::sdk
