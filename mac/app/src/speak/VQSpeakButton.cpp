/*
 * Shows a pressed or a released picture as the mouse goes down and up on an enabled button, and
 * reports both to a delegate.
 */
#include "app/speak/VQSpeakButton.h"

namespace vq::app {

VQSpeakButton::VQSpeakButton(ui::Rect frame) : ui::Button("speakButton", frame) {}

const ui::appkit::ClassTable& VQSpeakButton::table() {
    static const ui::appkit::ClassTable t = ui::appkit::ClassTableOf<VQSpeakButton>("VQSpeakButton");
    return t;
}

void VQSpeakButton::awakeFromNib() {
    setImages(kSpeakReleasedImage);
}

bool VQSpeakButton::handle(const ui::Event& e) {
    // A disabled button neither changes its picture nor reports, but the event still reaches
    // ui::Button below, whose result is returned in every case.
    if (e.type == ui::EventType::MouseDown && isEnabled()) {
        setImages(kSpeakPressedImage);
        ui::appkit::sendIfAnswers(delegate_, SpeakButtonSel::Down,
                                  [this](VQSpeakButtonDelegate& d) { d.onSpeakButtonMouseDown(this); });
    } else if (e.type == ui::EventType::MouseUp && isEnabled()) {
        setImages(kSpeakReleasedImage);
        ui::appkit::sendIfAnswers(delegate_, SpeakButtonSel::Up,
                                  [this](VQSpeakButtonDelegate& d) { d.onSpeakButtonMouseUp(this); });
    }
    return ui::Button::handle(e);
}

} // namespace vq::app
