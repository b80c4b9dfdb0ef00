#pragma once
// What every test of real windows does first and last: the X server of its own, and the picture
// written where VQ_SCREENSHOT_DIR points, for a person to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "ShotCheck.h"

namespace vq::ui::qt::shots {

// The shared display (see OpenDisplay); a test that cannot have one fails with the reason.
inline bool openTestDisplay() {
    std::string why;
    const bool ok = OpenDisplay(&why);
    EXPECT_TRUE(ok) << why;
    return ok;
}

// Writes the picture as VQ_SCREENSHOT_DIR/file when that is set.
inline void savePicture(const QImage& picture, const std::string& file) {
    if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR")) {
        EXPECT_TRUE(picture.save(QString::fromUtf8(dir) + "/" + QString::fromStdString(file))) << file;
    }
}

inline void savePicture(QWidget& top, const std::string& file) {
    savePicture(top.grab().toImage(), file);
}

} // namespace vq::ui::qt::shots
