#pragma once
// The controls of the UI model: label, text field, button, radio group, slider, image view,
// spinner, box and the tab and scroll containers. Each keeps its state, notes changes in the
// journal (Value, Text, Drawing), records its looks on its canvas and takes the input a person
// gives it; actions run on the UI thread as the event is handled.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Loop.h"
#include "ui/View.h"
#include "ui/controls/Markup.h"

namespace vq::ui {

// Fixed text metrics of the headless model: a backend measures for real, tests measure by these.
namespace metrics {
constexpr double kCharWidth = 7;
constexpr double kImageWidth = 16;
double textWidth(const std::string& utf8);
size_t codePoints(const std::string& utf8);
} // namespace metrics

// Plain or marked text. Marked text is read into runs once when set; a click on a link run calls
// the link action with its target (the link text when the tag names none).
class Label : public View {
public:
    explicit Label(std::string name = {}, Rect frame = {});
    const char* className() const override { return "Label"; }
    const std::string& text() const { return text_; }
    void setText(std::string t); // shown as it stands
    void setMarkup(std::string marked);
    bool isMarked() const { return marked_; }
    const std::vector<MarkupRun>& runs() const { return runs_; }
    // The run at x (the label's coordinates) on its one line, or null.
    const MarkupRun* runAt(double x) const;
    void setLinkAction(std::function<void(const std::string&)> fn) { linkAction_ = std::move(fn); }
    void describe(State& s) const override;

protected:
    void draw(Canvas& c) override;
    bool handle(const Event& e) override;

private:
    std::string text_;
    bool marked_ = false;
    std::vector<MarkupRun> runs_;
    std::function<void(const std::string&)> linkAction_;
};

class Button;

// One line of text. Typing replaces the selection; Backspace and Delete remove it or a character;
// Left, Right, Home and End move the caret. Return runs the Return action, or clicks the window's
// default button when there is none; losing first responder after a change runs the end-of-editing
// action. A secure field keeps its text to itself: it draws bullets, the dump shows no text and
// nothing here logs it.
class TextField : public View {
public:
    explicit TextField(std::string name = {}, Rect frame = {});
    const char* className() const override { return secure_ ? "SecureTextField" : "TextField"; }
    const std::string& value() const { return value_; }
    void setValue(std::string v); // by code: no text-changed action; cut to the length limit
    bool isEditable() const { return editable_; }
    void setEditable(bool e);
    bool isSecure() const { return secure_; }
    void setSecure(bool s);
    size_t maxLength() const { return maxLength_; } // in characters; 0: none
    void setMaxLength(size_t n);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p);
    // The selection in characters: start and length (length 0: the caret).
    size_t selectionStart() const { return selStart_; }
    size_t selectionLength() const { return selLength_; }
    void setSelection(size_t start, size_t length);
    void selectAll() { setSelection(0, metrics::codePoints(value_)); }

    void setReturnAction(std::function<void(TextField&)> fn) { returnAction_ = std::move(fn); }
    void setEndEditingAction(std::function<void(TextField&)> fn) { endAction_ = std::move(fn); }
    void setTextChangedAction(std::function<void(TextField&)> fn) { changedAction_ = std::move(fn); }
    bool acceptsFirstResponder() const override { return editable_ && isEnabled(); }
    void didResignFirstResponder() override;
    void describe(State& s) const override;

protected:
    void draw(Canvas& c) override;
    bool handle(const Event& e) override;

private:
    bool replaceSelection(const std::string& text); // false when nothing changed
    void userChanged();

    std::string value_;
    bool editable_ = true;
    bool secure_ = false;
    size_t maxLength_ = 0;
    std::string placeholder_;
    size_t selStart_ = 0, selLength_ = 0;
    bool edited_ = false; // changed by typing since it became first responder
    std::function<void(TextField&)> returnAction_, endAction_, changedAction_;
};

enum class ButtonKind : uint8_t { Push, Toggle, Radio, Check };
enum class ButtonState : int8_t { Off = 0, On = 1, Mixed = -1 };
const char* buttonStateName(ButtonState s);

// A click (press and release inside) changes the state by the kind and runs the action: a push
// button keeps Off; a toggle or check box goes Off -> On -> (Mixed, when allowed) -> Off; a radio
// button turns On and its siblings of the same kind and group Off.
class Button : public View {
public:
    explicit Button(std::string name = {}, Rect frame = {}, ButtonKind kind = ButtonKind::Push);
    const char* className() const override { return "Button"; }
    ButtonKind kind() const { return kind_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    // Images by resource name or file: normal, pressed (alternate) and disabled.
    void setImages(std::string normal, std::string alternate = {}, std::string disabled = {});
    const std::string& image() const { return image_; }
    const std::string& alternateImage() const { return alternateImage_; }
    const std::string& disabledImage() const { return disabledImage_; }
    ButtonState state() const { return state_; }
    void setState(ButtonState s); // by code: no action
    bool allowsMixedState() const { return allowsMixed_; }
    void setAllowsMixedState(bool a) { allowsMixed_ = a; }
    int radioGroup() const { return radioGroup_; }
    void setRadioGroup(int g) { radioGroup_ = g; }
    bool isDefault() const { return default_; }
    void setDefault(bool d); // Return in its window clicks it (through a text field or the window)
    bool isHighlighted() const { return pressed_; }
    void setAction(std::function<void(Button&)> fn) { action_ = std::move(fn); }
    // As a click: the state moves on and the action runs; false when disabled or hidden.
    bool performClick();
    void describe(State& s) const override;

protected:
    void draw(Canvas& c) override;
    bool handle(const Event& e) override;

private:
    ButtonKind kind_;
    std::string title_, image_, alternateImage_, disabledImage_;
    ButtonState state_ = ButtonState::Off;
    bool allowsMixed_ = false;
    int radioGroup_ = 0;
    bool default_ = false;
    bool pressed_ = false;
    std::function<void(Button&)> action_;
};

// The window's enabled, shown default button, or null.
Button* defaultButton(Window& w);
// Lets Return in w (when nothing before the window took it) click its default button.
void installDefaultButtonKey(Window& w);

// A matrix of radio cells, rows x columns, row by row; each cell can be enabled on its own. A click
// on an enabled cell selects it and runs the action; a disabled cell refuses the click.
class RadioGroup : public View {
public:
    RadioGroup(std::string name, Rect frame, int rows, int columns);
    const char* className() const override { return "RadioGroup"; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int cellCount() const { return rows_ * columns_; }
    void setCellTitle(int index, std::string title);
    const std::string& cellTitle(int index) const;
    bool isCellEnabled(int index) const;
    void setCellEnabled(int index, bool e);
    int selectedIndex() const { return selected_; } // -1: none
    int selectedRow() const { return selected_ < 0 ? -1 : selected_ / columns_; }
    int selectedColumn() const { return selected_ < 0 ? -1 : selected_ % columns_; }
    bool selectCell(int row, int column); // by code (even a disabled cell); false when out of range
    void setAction(std::function<void(RadioGroup&)> fn) { action_ = std::move(fn); }
    Rect cellRect(int index) const;
    int cellAt(Point p) const; // in the group's coordinates; -1: none
    void describe(State& s) const override;

protected:
    void draw(Canvas& c) override;
    bool handle(const Event& e) override;

private:
    int rows_, columns_;
    std::vector<std::string> titles_;
    std::vector<bool> enabled_;
    int selected_ = -1;
    std::function<void(RadioGroup&)> action_;
};

// A horizontal slider: press or drag sets the value by the pointer's place, the wheel and the
// arrow keys move it by a step. The action runs on every change while continuous, else on release.
class Slider : public View {
public:
    explicit Slider(std::string name = {}, Rect frame = {}, double min = 0, double max = 1);
    const char* className() const override { return "Slider"; }
    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    void setRange(double min, double max);
    double value() const { return value_; }
    void setValue(double v); // clamped; no action
    double step() const { return step_; }
    void setStep(double s) { step_ = s > 0 ? s : step_; }
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    void setAction(std::function<void(Slider&)> fn) { action_ = std::move(fn); }
    bool acceptsFirstResponder() const override { return true; }
    void describe(State& s) const override;

protected:
    void draw(Canvas& c) override;
    bool handle(const Event& e) override;

private:
    void userSet(double v, bool final);
    double min_, max_, value_;
    double step_ = 0.1;
    bool continuous_ = true;
    bool moved_ = false;
    std::function<void(Slider&)> action_;
};

enum class PixelFormat : uint8_t { RGB24, BGR24 };

// A picture shared with whoever decodes it: the bytes stay the producer's, the view shows them.
struct SharedPixels {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    int width = 0, height = 0;
    int stride = 0; // bytes per line, at least width * 3
    PixelFormat format = PixelFormat::RGB24;
    // True when the bytes hold height lines of stride bytes with width pixels each.
    bool valid() const;
};

// An image by resource name, by file, or a shared RGB/BGR picture whose frame counter counts the
// pictures set (a backend redraws when it moves).
class ImageView : public View {
public:
    enum class Source : uint8_t { None, Resource, File, Pixels };
    explicit ImageView(std::string name = {}, Rect frame = {});
    const char* className() const override { return "ImageView"; }
    Source source() const { return source_; }
    void setImageNamed(std::string resource);
    void setImageFile(std::string path);
    // False (and nothing changes) when the picture does not hold what its sizes say.
    bool setPixels(SharedPixels pixels);
    void clear();
    const std::string& imageName() const { return image_; } // the resource or the file
    const SharedPixels& pixels() const { return pixels_; }
    uint64_t frameCounter() const { return frames_; }
    void describe(State& s) const override;

protected:
    void draw(Canvas& c) override;

private:
    Source source_ = Source::None;
    std::string image_;
    SharedPixels pixels_;
    uint64_t frames_ = 0;
};

// A spinning progress indicator: turns in 1/12 s steps on the loop's clock while animating.
class Spinner : public View {
public:
    explicit Spinner(std::string name = {}, Rect frame = {});
    ~Spinner() override;
    const char* className() const override { return "Spinner"; }
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    int phase() const { return phase_; } // 0..11
    void describe(State& s) const override;

protected:
    void draw(Canvas& c) override;

private:
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    int phase_ = 0;
    Timer timer_;
};

// A titled frame around its subviews. Its border is the standard one (one point of the frame
// colour) until a width or a colour of its own is given; a width of 0 draws none.
class Box : public View {
public:
    static constexpr double kStandardBorderWidth = 1;
    static constexpr Colour kStandardBorderColour{0.6, 0.6, 0.6, 1};
    explicit Box(std::string name = {}, Rect frame = {});
    const char* className() const override { return "Box"; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w); // negative counts as 0
    // Alpha 0: the standard frame colour.
    const Colour& borderColour() const { return borderColour_; }
    void setBorderColour(const Colour& c);
    // True once a width or a colour of its own was given.
    bool hasOwnBorder() const { return ownBorder_; }
    void describe(State& s) const override;

protected:
    void draw(Canvas& c) override;

private:
    std::string title_;
    double borderWidth_ = kStandardBorderWidth;
    Colour borderColour_;
    bool ownBorder_ = false;
};

// Tabs over one content area: each tab's view fills the area below the strip and only the
// selected one shows. A click on the strip selects a tab; the action runs on each change.
class TabView : public View {
public:
    static constexpr double kStripHeight = 24;
    explicit TabView(std::string name = {}, Rect frame = {});
    const char* className() const override { return "TabView"; }
    int addTab(std::string identifier, std::string label, std::shared_ptr<View> view);
    int count() const { return int(tabs_.size()); }
    int indexOf(const std::string& identifier) const;
    const std::string& identifier(int index) const;
    const std::string& label(int index) const; // the text on its tab
    View* tabView(int index) const;
    int selectedIndex() const { return selected_; }
    bool selectTab(int index); // false when out of range
    bool selectTab(const std::string& identifier) { return selectTab(indexOf(identifier)); }
    Rect contentRect() const;
    Rect tabRect(int index) const;
    void setAction(std::function<void(TabView&)> fn) { action_ = std::move(fn); }
    void describe(State& s) const override;

protected:
    void draw(Canvas& c) override;
    bool handle(const Event& e) override;

private:
    struct Tab {
        std::string identifier, label;
        std::shared_ptr<View> view;
    };
    std::vector<Tab> tabs_;
    int selected_ = -1;
    std::function<void(TabView&)> action_;
};

// A clip over a document view taller or wider than itself; the wheel scrolls it, within bounds.
class ScrollView : public View {
public:
    static constexpr double kLineScroll = 10; // points per wheel step
    explicit ScrollView(std::string name = {}, Rect frame = {});
    const char* className() const override { return "ScrollView"; }
    void setDocumentView(std::shared_ptr<View> doc);
    View* documentView() const { return doc_.get(); }
    Point offset() const { return offset_; }
    void scrollTo(Point p); // clamped to the document
    Rect visibleRect() const { return {offset_.x, offset_.y, frame().width, frame().height}; }
    void setScrollAction(std::function<void(ScrollView&)> fn) { scrollAction_ = std::move(fn); }
    void describe(State& s) const override;

protected:
    bool handle(const Event& e) override;

private:
    std::shared_ptr<View> doc_;
    Point offset_;
    std::function<void(ScrollView&)> scrollAction_;
};

} // namespace vq::ui
