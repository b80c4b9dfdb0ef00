#include "session/TermDevice.h"

namespace vq::sdk {

std::shared_ptr<TermDevice> TermDevice::create() {
    struct Made : TermDevice {};
    return std::make_shared<Made>();
}

TermDevice::Text TermDevice::localAttributeValue(const std::string& key) const {
    return optTextFor(localAttribute, key);
}

} // namespace vq::sdk
