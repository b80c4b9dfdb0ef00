#pragma once
// The screens service over QScreen: each screen's geometry and available geometry (without panels
// and docks) and its scale, read when asked; the application's screens follow as Qt reports
// screens added, removed or changed.
#include <memory>
#include <vector>

#include "ui/Application.h"
#include "ui/services/Screens.h"

namespace vq::ui::qt {

class QtScreens final : public Screens {
public:
    // On the UI thread, after the QApplication.
    QtScreens();
    std::vector<Screen> screens() const override;
};

// Keeps app's screens equal to Qt's from now on (set at once); stops when the returned holder goes.
std::shared_ptr<void> FollowQtScreens(Application& app);

// The look screenshots are compared under: DejaVu Sans (fonts-dejavu-core) loaded as the
// application font at a fixed pixel size, the Fusion style and its standard palette. False when the
// font file is missing (the look is then left as it was). Qt's scale must already be 1
// (QT_SCALE_FACTOR=1 before the QApplication).
bool PinLook();

} // namespace vq::ui::qt
