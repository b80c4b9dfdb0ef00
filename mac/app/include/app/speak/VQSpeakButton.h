#pragma once
// The talk button of the walkie-talkie mode: shows "Speak_3" while pressed and "Speak_1"
// otherwise, and reports the press and the release to its delegate, each only when the delegate
// answers it.
#include "ui/appkit/Nib.h"
#include "ui/appkit/Selectors.h"
#include "ui/controls/Controls.h"

namespace vq::app {

class VQSpeakButton;

inline constexpr const char* kSpeakReleasedImage = "Speak_1";
inline constexpr const char* kSpeakPressedImage = "Speak_3";

namespace SpeakButtonSel {
inline constexpr ui::appkit::Selector Down = ui::appkit::sel("onSpeakButtonMouseDown:");
inline constexpr ui::appkit::Selector Up = ui::appkit::sel("onSpeakButtonMouseUp:");
} // namespace SpeakButtonSel

class VQSpeakButtonDelegate : public ui::appkit::Answering {
public:
    virtual void onSpeakButtonMouseDown(VQSpeakButton*) {}
    virtual void onSpeakButtonMouseUp(VQSpeakButton*) {}
};

class VQSpeakButton : public ui::Button, public ui::appkit::NibObject {
public:
    explicit VQSpeakButton(ui::Rect frame = {});
    const char* className() const override { return "VQSpeakButton"; }
    void awakeFromNib() override;

    // Not retained.
    void setDelegate(VQSpeakButtonDelegate* d) { delegate_.reset(d); }
    VQSpeakButtonDelegate* delegate() const { return delegate_.get(); }

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

protected:
    bool handle(const ui::Event& e) override;

private:
    ui::appkit::Weak<VQSpeakButtonDelegate> delegate_;
};

} // namespace vq::app
