#pragma once
// What the main window's screenshot tests share: the model's loop and the Qt mirror brought level.
#include <QApplication>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ShotTest.h"
#include "VideoRig.h"
#include "ui/qt/QtBackend.h"

namespace vq::app::test {

inline void mirror(VideoRig& rig, ui::qt::QtBackend& backend) {
    for (int i = 0; i < 3; ++i) {
        rig.loop->runReady();
        backend.syncAll();
        QApplication::processEvents();
    }
    ui::qt::shots::settle();
}

// Every difference between the model's layout of a window and what Qt shows is a failure.
inline void expectLayout(const ui::qt::QtBackend& backend, ui::Window& w) {
    for (const std::string& m : ui::qt::shots::layoutMismatches(backend, w))
        ADD_FAILURE() << w.title() << " layout: " << m;
}

// Work on the model as one pass of its loop, which the mirror follows at the pass's end.
inline void inPass(VideoRig& rig, std::function<void()> fn) {
    rig.loop->post(std::move(fn));
    rig.loop->runReady();
}

} // namespace vq::app::test
