#pragma once
// Screenshots of mirrored windows as the X server shows them, each checked twice: its layout (every
// mirrored widget's screen rectangle, visibility and text against the model, exactly) and its
// picture (against a reference a person looked at: at most 0.5 % of pixels may differ by more than
// 24 in some channel). A shot is written to <build>/ui-shots/<test>/<window>.png; a failing
// picture writes -actual, -expected and -diff images beside it. With VQ_UI_SHOTS_UPDATE=1 (what
// scripts/ui-shots --update sets) the shot becomes the reference instead.
#include <QImage>
#include <string>
#include <vector>

#include "ui/Window.h"
#include "ui/qt/QtBackend.h"

namespace vq::ui::qt::shots {

constexpr double kMostDifferingShare = 0.005;
constexpr int kChannelTolerance = 24;

struct Comparison {
    bool sameSize = false;
    int64_t differing = 0; // pixels with a channel more than the tolerance apart
    int64_t total = 0;
    bool withinTolerance() const { return sameSize && differing <= int64_t(double(total) * kMostDifferingShare); }
};
// diff (when given) shows differing pixels red over a faded copy of a.
Comparison comparePictures(const QImage& a, const QImage& b, QImage* diff = nullptr);
// Peak signal-to-noise ratio over R, G and B in dB (infinite for equal pictures, 0 for other sizes).
double psnr(const QImage& a, const QImage& b);

// Every mismatch between the model's window and its mirror, one line each; empty when they agree.
std::vector<std::string> layoutMismatches(const QtBackend& backend, Window& window);

// The window's mirror as the X server has it, after its paints went out.
QImage grab(const QtBackend& backend, Window& window);

struct Shot {
    std::string path; // the shot written
    QImage picture;
    std::vector<std::string> layout; // mismatches
    Comparison picturePart;
    bool updated = false; // written as the new reference
    std::string failure;  // empty when both checks passed
};
// Takes, writes and checks the shot of window as <test>/<name>; references from expectedDir.
Shot takeShot(const QtBackend& backend, Window& window, const std::string& test, const std::string& name,
              const std::string& expectedDir);
// The checks of a picture taken otherwise (a part of the screen): writes and compares it.
Shot checkPicture(const QImage& picture, const std::string& test, const std::string& name,
                  const std::string& expectedDir);

// One X server (Xvfb, 1280 x 800 x 24) and one QApplication on it for the whole test program, with
// the pinned look; made at the first call. False with the reason when there cannot be one (the
// tests then skip).
bool OpenDisplay(std::string* why);

// Runs Qt's events for about ms milliseconds (paints, exposes, X replies).
void settle(int ms = 150);

} // namespace vq::ui::qt::shots
