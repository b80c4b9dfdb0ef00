// What the player windows' pictures on an X server share: the colours in a part of a grab, and the
// wait until the real control's stream shows in the video panel.
#pragma once

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cstddef>
#include <set>
#include <thread>

#include "ShotCheck.h"
#include "SkinTestRig.h"
#include "ui/Loop.h"
#include "ui/controls/SurfaceView.h"
#include "ui/qt/QtBackend.h"

namespace videorig {

// Colours in a part of a picture, sampled.
inline size_t ColoursIn(const QImage& picture, const RECT& r, int step = 3) {
    std::set<QRgb> seen;
    for (int y = r.top; y < r.bottom && y < picture.height(); y += step)
        for (int x = r.left; x < r.right && x < picture.width(); x += step)
            seen.insert(picture.pixel(x, y));
    return seen.size();
}

// Bounded: the streamer's frames decoded, copied into the panel's view and painted; the last grab,
// the first with more than 64 colours in the video panel when one came.
inline QImage GrabStreamPicture(vq::ui::Loop& loop, vq::ui::qt::QtBackend& backend, vq::ui::Window& win,
                                vq::ui::SurfaceView& surface, const RECT& video) {
    QImage shown;
    for (int i = 0; i < 400; ++i) {
        loop.runReady();
        skinapp::Pump();
        QApplication::processEvents();
        surface.refresh();
        if (i % 20 == 19) {
            shown = vq::ui::qt::shots::grab(backend, win);
            if (ColoursIn(shown, video) > 64) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return shown;
}

} // namespace videorig
