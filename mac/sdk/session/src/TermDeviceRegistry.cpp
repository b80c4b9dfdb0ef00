// The class-wide list of camera objects and the parts of a camera made with it.
#include <algorithm>
#include <mutex>

#include "session/TermDevice.h"

namespace vq::sdk {

namespace {
std::mutex gInstancesMu;
// Raw pointers: an object enters in its constructor and leaves in its destructor, so every entry
// is alive; allObjects() hands out only those still owned by a shared pointer.
std::vector<TermDevice*>& instances() {
    static std::vector<TermDevice*> v;
    return v;
}
} // namespace

TermDevice::TermDevice() : receiver(std::make_shared<TransmissionOp>()) {
    std::lock_guard<std::mutex> lk(gInstancesMu);
    instances().push_back(this);
}

TermDevice::~TermDevice() {
    std::lock_guard<std::mutex> lk(gInstancesMu);
    auto& v = instances();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

std::vector<std::shared_ptr<TermDevice>> TermDevice::allObjects() {
    std::lock_guard<std::mutex> lk(gInstancesMu);
    std::vector<std::shared_ptr<TermDevice>> out;
    for (TermDevice* d : instances())
        if (auto p = d->weak_from_this().lock()) out.push_back(std::move(p));
    return out;
}

} // namespace vq::sdk
