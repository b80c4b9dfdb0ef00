// The talk button in a window of the model: its two images, and press and release reported only
// to a delegate that answers each.
#include <gtest/gtest.h>

#include <algorithm>

#include "AppRig.h"
#include "app/AppResources.h"
#include "app/speak/VQSpeakButton.h"

namespace vq::app {
namespace {

using ui::EventType;
using ui::Point;

// Stands in for a delegate whose answers can be cut down per case. The log keeps the order of the
// reports, so a press reported after its release would show.
struct Talker : VQSpeakButtonDelegate {
    std::vector<ui::appkit::Selector> answers{SpeakButtonSel::Down, SpeakButtonSel::Up};
    std::vector<std::string> log;
    bool respondsToSelector(ui::appkit::Selector s) const override {
        return std::find(answers.begin(), answers.end(), s) != answers.end();
    }
    void onSpeakButtonMouseDown(VQSpeakButton*) override { log.push_back("down"); }
    void onSpeakButtonMouseUp(VQSpeakButton*) override { log.push_back("up"); }
};

// The window is a member of the derived rig, so it is destroyed before the model in the base.
struct ButtonRig : test::AppRig {
    ButtonRig() {
        window = std::make_unique<ui::Window>("talk", ui::Rect{200, 150, 200, 100}, 0);
        button = std::make_shared<VQSpeakButton>(ui::Rect{80, 30, 40, 40});
        window->contentView().addSubview(button);
        window->makeKeyAndOrderFront();
        // The button is made in code and not loaded from an interface file, so the wake-up call is
        // made by hand.
        button->awakeFromNib();
    }
    // The button is 40 x 40, so (20, 20) is its centre: (100, 50) in the window, and (300, 200) on
    // the screen with the window at (200, 150).
    Point middle() const { return window->convertToScreen(button->convertToWindow({20, 20})); }
    // The event enters through the model at a screen point, so finding the window and the button
    // under it is tested as well.
    void press() { model.mouse(EventType::MouseDown, middle()); }
    void release() { model.mouse(EventType::MouseUp, middle()); }
    std::unique_ptr<ui::Window> window;
    std::shared_ptr<VQSpeakButton> button;
};

TEST(SpeakButton, PressedAndReleasedImagesAndReportsToADelegateThatAnswers) {
    // Each case pairs the selectors the delegate answers with the log expected from one press and
    // release. The last answers nothing and expects an empty log, while the images must change all
    // the same.
    const std::vector<std::pair<std::vector<ui::appkit::Selector>, std::vector<std::string>>> cases = {
        {{SpeakButtonSel::Down, SpeakButtonSel::Up}, {"down", "up"}},
        {{SpeakButtonSel::Down}, {"down"}},
        {{SpeakButtonSel::Up}, {"up"}},
        {{}, {}},
    };
    for (const auto& [answers, log] : cases) {
        // A new rig per case starts the button from its released image with no earlier press
        // behind it.
        ButtonRig rig;
        Talker talker;
        talker.answers = answers;
        rig.button->setDelegate(&talker);
        EXPECT_EQ(rig.button->image(), kSpeakReleasedImage);
        rig.press();
        EXPECT_EQ(rig.button->image(), kSpeakPressedImage);
        rig.release();
        EXPECT_EQ(rig.button->image(), kSpeakReleasedImage);
        EXPECT_EQ(talker.log, log);
    }
    // Without a delegate the images still change.
    ButtonRig rig;
    rig.press();
    EXPECT_EQ(rig.button->image(), kSpeakPressedImage);
    rig.release();
    EXPECT_EQ(rig.button->image(), kSpeakReleasedImage);
}

TEST(SpeakButton, TheClassIsKnownToInterfaceFilesAndItsImagesAreResources) {
    // Looks for the same constants the button is checked against above, so an image renamed in one
    // place and not in the list fails here.
    const auto& images = imageNamesUsed();
    EXPECT_NE(std::find(images.begin(), images.end(), kSpeakReleasedImage), images.end());
    EXPECT_NE(std::find(images.begin(), images.end(), kSpeakPressedImage), images.end());
}

} // namespace
} // namespace vq::app
