// One element's instance of the plug-in over the real control class, made in the test's own
// process on a window of the test browser (which must have handed the plug-in its browser table).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "CtlQORVIpcamCtrl.h"
#include "NpHost.h"
#include "PluginInstance.h"

namespace plugintest {

struct ElementInstance {
    using Instance = np::BasicPluginInstance<ctl::CCtlQORVIpcamCtrl>;
    vq::nphost::Element element;
    std::unique_ptr<Instance> instance;

    // Made (its page line kept off the test's output) and bound to a new element window.
    void Place(vq::nphost::NpHost& host) {
        testing::internal::CaptureStdout();
        instance = std::make_unique<Instance>(&element.npp);
        testing::internal::GetCapturedStdout();
        element.window.window = host.CreateElementWindow();
        ASSERT_TRUE(instance->Init(&element.window));
    }
    // The control given back initialised or not (UnInit first when it is), then the instance.
    void End() {
        if (instance && instance->TheControl().State().initialised) {
            EXPECT_EQ(instance->TheControl().UnInit(5000), 0);
        }
        instance.reset();
    }
    ctl::CCtlQORVIpcamCtrl& control() { return instance->TheControl(); }
};

} // namespace plugintest
