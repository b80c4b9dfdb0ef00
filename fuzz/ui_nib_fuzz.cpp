// An interface file as the AppKit-style loader builds it: any tree the reader accepts loads or
// fails with a named error, never crashes; a load that fails leaves nothing behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/appkit/Nib.h"

namespace {

using namespace vq::ui;

// An owner with one outlet of each common kind and one action, so that bindings and wirings run.
class Owner : public appkit::NibObject {
public:
    const appkit::ClassTable& classTable() const override {
        static const appkit::ClassTable t = appkit::ClassTableOf<Owner>("Owner")
                                                .outlet("window", &Owner::window)
                                                .outlet("view", &Owner::view)
                                                .action("act:", &Owner::act);
        return t;
    }
    void act(View*) {}
    Window* window = nullptr;
    View* view = nullptr;
};

struct Model {
    Model() : runLoop(clock) {
        runLoop.bindToCurrentThread();
        loop = Loop::onRunLoop(runLoop);
        app = std::make_unique<Application>(*loop);
    }
    vq::VirtualClock clock;
    vq::RunLoop runLoop;
    std::unique_ptr<Loop> loop;
    std::unique_ptr<Application> app;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Model model;
    InterfaceNode root;
    if (ParseInterface(std::string(reinterpret_cast<const char*>(data), size), root) != ResourceError::Ok) return 0;
    Owner owner;
    appkit::NibContents contents;
    const appkit::NibLoadResult r = appkit::loadNibTree(root, "fuzz", owner, contents);
    if (r.ok() != r.failure.empty()) abort();
    if (!r.ok() && (!contents.windows.empty() || !contents.views.empty())) abort();
    model.loop->runReady();
    return 0;
}
