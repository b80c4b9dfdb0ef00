// The controls: state, the input a person gives them, and their recorded looks.
#include "ui/controls/Controls.h"

#include <algorithm>
#include <cmath>

#include "ui/Application.h"
#include "ui/Window.h"

namespace vq::ui {

namespace {
const Colour kText{0, 0, 0, 1};
const Colour kLink{0, 0, 0.8, 1};
const Colour kFrame{0.6, 0.6, 0.6, 1};
const Colour kSelected{0.2, 0.4, 0.9, 1};
const Colour kDimmed{0.5, 0.5, 0.5, 1};

// UTF-8 continuation bytes have the form 10xxxxxx. In "é", stored as C3 A9, A9 is one and C3 is
// not.
bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The byte offset of the n-th character (clamped to the end).
size_t byteOf(const std::string& s, size_t n) {
    // Each pass takes one lead byte and the continuation bytes after it, so a cut here never
    // splits a character of valid UTF-8. For "aéb" and n = 2 the result is 3.
    size_t i = 0;
    while (i < s.size() && n > 0) {
        ++i;
        while (i < s.size() && continuation(static_cast<unsigned char>(s[i])))
            ++i;
        --n;
    }
    return i;
}

Point local(const View& v, const Event& e) {
    return v.convertFromWindow(e.location);
}
} // namespace

namespace metrics {
// Counts code points, not visible glyphs: a combining accent counts on its own.
size_t codePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if (!continuation(c)) ++n;
    return n;
}
// Every code point has the same width here. Drawing and hit testing both rely on this measure, so
// they agree on where a run or a tab ends.
double textWidth(const std::string& s) {
    return double(codePoints(s)) * kCharWidth;
}
} // namespace metrics

// ---- Label

Label::Label(std::string name, Rect frame) : View(std::move(name), frame) {}

// The text is shown literally as one run, without parsing. Empty text leaves no runs.
void Label::setText(std::string t) {
    checkUiThread("Label::setText");
    text_ = std::move(t);
    marked_ = false;
    runs_.clear();
    if (!text_.empty()) runs_.push_back(MarkupRun{MarkupRun::Kind::Text, text_, {}, {}, 1, 0});
    changed(Property::Text);
    setNeedsDisplay();
}

void Label::setMarkup(std::string marked) {
    checkUiThread("Label::setMarkup");
    // text_ keeps the marked source, which describe reports, while runs_ holds the parsed pieces
    // that are drawn and clicked.
    text_ = std::move(marked);
    marked_ = true;
    runs_ = markup::parse(text_);
    changed(Property::Text);
    setNeedsDisplay();
}

// Walks the runs with the same widths as draw, so the two must change together. A run owns its
// left edge but not its right one, and a point beyond the last run gives null.
const MarkupRun* Label::runAt(double x) const {
    double left = 0;
    for (const auto& r : runs_) {
        const double w = r.kind == MarkupRun::Kind::Image ? metrics::kImageWidth : metrics::textWidth(r.text);
        if (x >= left && x < left + w) return &r;
        left += w;
    }
    return nullptr;
}

void Label::describe(State& s) const {
    s.emplace_back("text", text_);
}

void Label::draw(Canvas& c) {
    double left = 0;
    const double h = frame().height;
    for (const auto& r : runs_) {
        if (r.kind == MarkupRun::Kind::Image) {
            c.image(r.image, {left, 0, metrics::kImageWidth, h});
            left += metrics::kImageWidth;
            continue;
        }
        const double w = metrics::textWidth(r.text);
        c.text(r.text, {left, 0, w, h}, r.kind == MarkupRun::Kind::Link ? kLink : kText);
        left += w;
    }
}

bool Label::handle(const Event& e) {
    if (e.type != EventType::MouseUp || !linkAction_) return false;
    const MarkupRun* r = runAt(local(*this, e).x);
    if (!r || r->kind != MarkupRun::Kind::Link) return false;
    // A link without a target passes its own text to the action.
    linkAction_(r->target.empty() ? r->text : r->target);
    return true;
}

// ---- TextField

TextField::TextField(std::string name, Rect frame) : View(std::move(name), frame) {
    setCursor(Cursor::IBeam);
}

// A maximum of 0 means no limit; otherwise the text is cut at a whole character. The cursor goes
// to the end. This is not a user edit, so neither changedAction_ nor edited_ is touched.
void TextField::setValue(std::string v) {
    checkUiThread("TextField::setValue");
    if (maxLength_ && metrics::codePoints(v) > maxLength_) v.resize(byteOf(v, maxLength_));
    value_ = std::move(v);
    selStart_ = metrics::codePoints(value_);
    selLength_ = 0;
    changed(Property::Text);
    setNeedsDisplay();
}

void TextField::setEditable(bool e) {
    editable_ = e;
    changed(Property::Value);
}

void TextField::setSecure(bool s) {
    secure_ = s;
    changed(Property::Style);
    setNeedsDisplay();
}

void TextField::setMaxLength(size_t n) {
    maxLength_ = n;
    // Passing the value through setValue cuts it to the new limit, and so also moves the cursor to
    // the end.
    if (n && metrics::codePoints(value_) > n) setValue(value_);
}

void TextField::setPlaceholder(std::string p) {
    placeholder_ = std::move(p);
    setNeedsDisplay();
}

// Positions count characters, not bytes. The start is clamped first, so the subtraction for the
// length cannot wrap. In "abcd", start 3 with length 5 becomes 3 and 1.
void TextField::setSelection(size_t start, size_t length) {
    const size_t n = metrics::codePoints(value_);
    selStart_ = std::min(start, n);
    selLength_ = std::min(length, n - selStart_);
    changed(Property::Value);
}

// Puts text in place of the selection and leaves the cursor after it. It raises no notice itself:
// the caller runs userChanged when this returns true.
bool TextField::replaceSelection(const std::string& text) {
    std::string insert = text;
    if (maxLength_) {
        // The selected characters are about to go, so they count as room: a limit of 10 with 9
        // characters, 2 of them selected, leaves 3. The subtraction cannot wrap, because setValue
        // and setMaxLength keep the value within the limit.
        const size_t room = maxLength_ - (metrics::codePoints(value_) - selLength_);
        if (metrics::codePoints(insert) > room) insert.resize(byteOf(insert, room));
    }
    const size_t a = byteOf(value_, selStart_), b = byteOf(value_, selStart_ + selLength_);
    // Nothing to insert and nothing to remove, as when typing into a full field, is no edit.
    if (insert.empty() && a == b) return false;
    value_.replace(a, b - a, insert);
    selStart_ += metrics::codePoints(insert);
    selLength_ = 0;
    return true;
}

// Runs for edits made by the user. The edited_ mark makes the end action fire once, on Return or
// when the field loses focus.
void TextField::userChanged() {
    edited_ = true;
    changed(Property::Text);
    setNeedsDisplay();
    if (changedAction_) changedAction_(*this);
}

void TextField::didResignFirstResponder() {
    if (!edited_) return;
    // The mark is cleared before the action, so losing focus again inside the handler does not
    // report the same edit twice.
    edited_ = false;
    if (endAction_) endAction_(*this);
}

void TextField::describe(State& s) const {
    if (secure_) {
        s.emplace_back("secure", "true"); // neither the text nor its length
        return;
    }
    s.emplace_back("value", value_);
    if (!editable_) s.emplace_back("editable", "false");
}

void TextField::draw(Canvas& c) {
    const Rect b = bounds();
    c.fill(b, Colour{1, 1, 1, 1});
    if (value_.empty()) {
        if (!placeholder_.empty()) c.text(placeholder_, b, kDimmed);
        return;
    }
    if (secure_) {
        std::string bullets;
        // One bullet for each character, not for each byte.
        for (size_t i = metrics::codePoints(value_); i > 0; --i)
            bullets += "\u2022";
        c.text(bullets, b, kText);
        return;
    }
    c.text(value_, b, kText);
}

bool TextField::handle(const Event& e) {
    // The click made it first responder; its press and release stop here (a combo box around the
    // field would open its menu).
    if (e.type == EventType::MouseDown || e.type == EventType::MouseUp || e.type == EventType::MouseDragged)
        return true;
    // A field that is not editable takes no keys at all, not even the arrows.
    if (e.type != EventType::KeyDown || !editable_) return false;
    const size_t n = metrics::codePoints(value_);
    switch (e.key) {
    // A pending edit is reported first, so its handler has run before the return action or the
    // window's default button acts. With neither of these the key is not consumed.
    case Key::Return: {
        if (edited_) {
            edited_ = false;
            if (endAction_) endAction_(*this);
        }
        if (returnAction_) {
            returnAction_(*this);
            return true;
        }
        Window* w = window();
        Button* d = w ? defaultButton(*w) : nullptr;
        return d && d->performClick();
    }
    case Key::Backspace:
    case Key::Delete:
        // Without a selection, one character next to the cursor is selected and then removed like
        // any other selection. In "abc" with the cursor at 2, Backspace selects the b and leaves
        // "ac" with the cursor at 1. At the edge of the text the key is consumed without effect.
        if (selLength_ == 0) {
            if (e.key == Key::Backspace) {
                if (selStart_ == 0) return true;
                --selStart_;
            } else if (selStart_ >= n) {
                return true;
            }
            selLength_ = 1;
        }
        if (replaceSelection({})) userChanged();
        return true;
    case Key::Left:
        // With a selection, Left goes to its start and Right to its end, without a further step.
        // setSelection stops Right at the end of the text.
        setSelection(selLength_ ? selStart_ : (selStart_ ? selStart_ - 1 : 0), 0);
        return true;
    case Key::Right:
        setSelection(selLength_ ? selStart_ + selLength_ : selStart_ + 1, 0);
        return true;
    case Key::Home:
        setSelection(0, 0);
        return true;
    case Key::End:
        setSelection(n, 0);
        return true;
    case Key::Tab:
    case Key::Escape:
        return false; // the window moves on, or a dialog cancels
    default:
        break;
    }
    // Keys held with Command or Control are left for others to handle, such as shortcuts.
    if (e.characters.empty() || (e.modifiers & (CommandKey | ControlKey))) return false;
    // A single control character rejects the whole input, yet the key counts as handled. Bytes of
    // multi-byte characters are 0x80 or more and pass.
    for (unsigned char ch : e.characters)
        if (ch < 0x20 || ch == 0x7f) return true; // control characters are not text
    if (replaceSelection(e.characters)) userChanged();
    return true;
}

// ---- Button

const char* buttonStateName(ButtonState s) {
    switch (s) {
    case ButtonState::On:
        return "on";
    case ButtonState::Mixed:
        return "mixed";
    default:
        return "off";
    }
}

Button::Button(std::string name, Rect frame, ButtonKind kind) : View(std::move(name), frame), kind_(kind) {}

void Button::setTitle(std::string t) {
    checkUiThread("Button::setTitle");
    title_ = std::move(t);
    changed(Property::Title);
    setNeedsDisplay();
}

void Button::setImages(std::string normal, std::string alternate, std::string disabled) {
    image_ = std::move(normal);
    alternateImage_ = std::move(alternate);
    disabledImage_ = std::move(disabled);
    changed(Property::Drawing);
    setNeedsDisplay();
}

// Mixed becomes On where it is not allowed. Setting the state runs no action; performClick does
// that.
void Button::setState(ButtonState s) {
    checkUiThread("Button::setState");
    if (s == ButtonState::Mixed && !allowsMixed_) s = ButtonState::On;
    if (state_ == s) return;
    state_ = s;
    changed(Property::Value);
    setNeedsDisplay();
}

void Button::setDefault(bool d) {
    default_ = d;
    setNeedsDisplay();
}

// Mouse clicks and the Return key both come through here. A hidden or disabled button, or one
// inside such a view, refuses and returns false. The state changes before the action runs, so the
// action sees the new one.
bool Button::performClick() {
    checkUiThread("Button::performClick");
    if (isHiddenOrHasHiddenAncestor() || !isEnabledWithAncestors()) return false;
    switch (kind_) {
    case ButtonKind::Push:
        break;
    case ButtonKind::Toggle:
    case ButtonKind::Check:
        // Clicks go from Off to On and back to Off, or from Off through On and Mixed to Off where
        // mixed is allowed.
        if (state_ == ButtonState::Off)
            setState(ButtonState::On);
        else if (state_ == ButtonState::On && allowsMixed_)
            setState(ButtonState::Mixed);
        else
            setState(ButtonState::Off);
        break;
    case ButtonKind::Radio:
        // A radio button never turns itself off by a click. It switches off its siblings with the
        // same radioGroup_; buttons under another parent are not reached. The action runs even if
        // it was already on.
        setState(ButtonState::On);
        if (View* parent = superview())
            for (const auto& s : parent->subviews()) {
                auto* other = dynamic_cast<Button*>(s.get());
                if (other && other != this && other->kind_ == ButtonKind::Radio && other->radioGroup_ == radioGroup_)
                    other->setState(ButtonState::Off);
            }
        break;
    }
    if (action_) action_(*this);
    return true;
}

void Button::describe(State& s) const {
    if (!title_.empty()) s.emplace_back("title", title_);
    if (kind_ != ButtonKind::Push) s.emplace_back("state", buttonStateName(state_));
    if (default_) s.emplace_back("default", "true");
}

void Button::draw(Canvas& c) {
    const Rect b = bounds();
    // The disabled image comes first, then the alternate one while pressed or on. A missing image
    // falls back to the normal one, and without that a plain fill is drawn.
    const std::string& img = !isEnabled() && !disabledImage_.empty()                               ? disabledImage_
                             : (pressed_ || state_ == ButtonState::On) && !alternateImage_.empty() ? alternateImage_
                                                                                                   : image_;
    if (!img.empty())
        c.image(img, b);
    else
        c.fill(b, pressed_ ? kSelected : Colour{0.9, 0.9, 0.9, 1}, 4);
    if (kind_ == ButtonKind::Check || kind_ == ButtonKind::Radio) {
        // The corner value 7 is half of the 14-unit mark, which makes the radio mark round. Mixed
        // adds a dash across the middle.
        c.fill({0, 0, 14, 14}, state_ == ButtonState::Off ? Colour{1, 1, 1, 1} : kSelected,
               kind_ == ButtonKind::Radio ? 7 : 2);
        if (state_ == ButtonState::Mixed) c.line({3, 7}, {11, 7}, Colour{1, 1, 1, 1}, 2);
    }
    if (!title_.empty()) c.text(title_, b, isEnabled() ? kText : kDimmed);
}

bool Button::handle(const Event& e) {
    switch (e.type) {
    case EventType::MouseDown:
        pressed_ = true;
        setNeedsDisplay();
        return true;
    case EventType::MouseDragged: {
        // Dragging out releases the look and dragging back in restores it, so the user can leave
        // the button to cancel the click.
        const bool in = bounds().contains(local(*this, e));
        if (in != pressed_) {
            pressed_ = in;
            setNeedsDisplay();
        }
        return true;
    }
    case EventType::MouseUp: {
        const bool was = pressed_;
        pressed_ = false;
        setNeedsDisplay();
        // pressed_ is already cleared here, so the action finds the button released. A release
        // counts only if the button was still pressed and the pointer is inside.
        if (was && bounds().contains(local(*this, e))) performClick();
        return true;
    }
    default:
        return false;
    }
}

// Searches depth first in subview order and returns the first default button that is enabled. A
// hidden view is skipped with everything inside it, and a disabled default button does not stop
// the search.
Button* defaultButton(Window& w) {
    Button* found = nullptr;
    std::function<void(View&)> visit = [&](View& v) {
        if (found || v.isHidden()) return;
        if (auto* b = dynamic_cast<Button*>(&v); b && b->isDefault() && b->isEnabledWithAncestors()) {
            found = b;
            return;
        }
        for (const auto& s : v.subviews())
            visit(*s);
    };
    visit(w.contentView());
    return found;
}

void installDefaultButtonKey(Window& w) {
    Window* win = &w;
    w.setEventHandler([win](const Event& e) {
        if (e.type != EventType::KeyDown || e.key != Key::Return) return false;
        // The button is looked up at each key press, so a change of default takes effect without
        // installing the handler again. Without one the key is not consumed.
        Button* b = defaultButton(*win);
        return b && b->performClick();
    });
}

// ---- RadioGroup

RadioGroup::RadioGroup(std::string name, Rect frame, int rows, int columns)
    : View(std::move(name), frame), rows_(std::max(rows, 1)), columns_(std::max(columns, 1)),
      titles_(size_t(rows_ * columns_)), enabled_(size_t(rows_ * columns_), true) {}

void RadioGroup::setCellTitle(int i, std::string title) {
    if (i < 0 || i >= cellCount()) return;
    titles_[size_t(i)] = std::move(title);
    setNeedsDisplay();
}

const std::string& RadioGroup::cellTitle(int i) const {
    static const std::string none;
    return i < 0 || i >= cellCount() ? none : titles_[size_t(i)];
}

bool RadioGroup::isCellEnabled(int i) const {
    return i >= 0 && i < cellCount() && enabled_[size_t(i)];
}

void RadioGroup::setCellEnabled(int i, bool e) {
    if (i < 0 || i >= cellCount()) return;
    enabled_[size_t(i)] = e;
    changed(Property::Enabled);
    setNeedsDisplay();
}

// Cells are numbered along the rows: with 3 columns, row 1, column 2 is cell 5. The program may
// select a disabled cell, and no action runs; the check and the action are in handle.
bool RadioGroup::selectCell(int row, int column) {
    checkUiThread("RadioGroup::selectCell");
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return false;
    const int i = row * columns_ + column;
    if (i != selected_) {
        selected_ = i;
        changed(Property::Value);
        setNeedsDisplay();
    }
    return true;
}

// With 3 columns and 2 rows in a 90 by 40 frame, cell 5 is in column 2 and row 1, at 60, 20, and
// measures 30 by 20.
Rect RadioGroup::cellRect(int i) const {
    const double w = frame().width / columns_, h = frame().height / rows_;
    return {(i % columns_) * w, (i / columns_) * h, w, h};
}

int RadioGroup::cellAt(Point p) const {
    if (!bounds().contains(p)) return -1;
    // The minimum catches a quotient rounded up to the column count near the right edge, which
    // would name a cell in the next row. The row below is limited the same way.
    const int col = std::min(columns_ - 1, int(p.x / (frame().width / columns_)));
    const int row = std::min(rows_ - 1, int(p.y / (frame().height / rows_)));
    return row * columns_ + col;
}

void RadioGroup::describe(State& s) const {
    s.emplace_back("selected", std::to_string(selected_));
    // Lists the disabled cells by number, as in "0,3"; the entry is left out when there are none.
    std::string off;
    for (int i = 0; i < cellCount(); ++i)
        if (!enabled_[size_t(i)]) {
            if (!off.empty()) off += ',';
            off += std::to_string(i);
        }
    if (!off.empty()) s.emplace_back("disabledCells", off);
}

void RadioGroup::draw(Canvas& c) {
    for (int i = 0; i < cellCount(); ++i) {
        const Rect r = cellRect(i);
        c.fill({r.x, r.y, 14, 14}, i == selected_ ? kSelected : Colour{1, 1, 1, 1}, 7);
        c.text(titles_[size_t(i)], {r.x + 18, r.y, r.width - 18, r.height}, enabled_[size_t(i)] ? kText : kDimmed);
    }
}

bool RadioGroup::handle(const Event& e) {
    if (e.type == EventType::MouseDown) return true;
    if (e.type != EventType::MouseUp) return false;
    const int i = cellAt(local(*this, e));
    if (i < 0 || !enabled_[size_t(i)]) return true; // a disabled cell refuses the click
    // Compared before selectCell overwrites selected_. Clicking the selected cell again runs no
    // action.
    const bool moved = i != selected_;
    selectCell(i / columns_, i % columns_);
    if (moved && action_) action_(*this);
    return true;
}

// ---- Slider

Slider::Slider(std::string name, Rect frame, double min, double max)
    : View(std::move(name), frame), min_(min), max_(max > min ? max : min), value_(min) {}

void Slider::setRange(double min, double max) {
    min_ = min;
    // Keeps max_ from falling below min_, as std::clamp requires. Both limits are set before
    // setValue brings the old value into the new range.
    max_ = max > min ? max : min;
    setValue(value_);
}

void Slider::setValue(double v) {
    checkUiThread("Slider::setValue");
    // NaN would pass through the clamp unchanged, so values that are not finite are dropped.
    if (!std::isfinite(v)) return;
    v = std::clamp(v, min_, max_);
    if (v == value_) return;
    value_ = v;
    changed(Property::Value);
    setNeedsDisplay();
}

// A continuous slider runs its action at each change. Otherwise the action waits for the final
// call and runs if the value moved since the last one, even when a drag ends where it began.
void Slider::userSet(double v, bool final) {
    const double before = value_;
    setValue(v);
    // Compared after setValue, because clamping may leave the value where it was.
    if (value_ != before) moved_ = true;
    if (!action_) return;
    if (continuous_ ? value_ != before : (final && moved_)) action_(*this);
    if (final) moved_ = false;
}

void Slider::describe(State& s) const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", value_);
    s.emplace_back("value", buf);
}

void Slider::draw(Canvas& c) {
    const Rect b = bounds();
    c.fill({0, b.height / 2 - 2, b.width, 4}, kFrame, 2);
    // An empty range puts the knob at 0 and avoids a division by zero.
    const double x = max_ > min_ ? (value_ - min_) / (max_ - min_) * b.width : 0;
    c.fill({x - 6, b.height / 2 - 6, 12, 12}, kSelected, 6);
}

bool Slider::handle(const Event& e) {
    const double w = frame().width;
    // Maps the pointer to a value: in a range of 0 to 10 and a width of 200, x = 50 gives 2.5.
    // Positions outside the frame give values beyond the range, which setValue clamps.
    auto at = [&](const Event& ev) { return w > 0 ? min_ + (max_ - min_) * local(*this, ev).x / w : min_; };
    switch (e.type) {
    case EventType::MouseDown:
    case EventType::MouseDragged:
        userSet(at(e), false);
        return true;
    case EventType::MouseUp:
        userSet(at(e), true);
        return true;
    case EventType::ScrollWheel:
        if (e.deltaY == 0) return false;
        // The wheel moves one step by the sign of the turn, not its size. Wheel and key steps are
        // final, so they report at once in both modes.
        userSet(value_ + (e.deltaY > 0 ? step_ : -step_), true);
        return true;
    case EventType::KeyDown:
        if (e.key == Key::Left || e.key == Key::Down) {
            userSet(value_ - step_, true);
            return true;
        }
        if (e.key == Key::Right || e.key == Key::Up) {
            userSet(value_ + step_, true);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// ---- ImageView

bool SharedPixels::valid() const {
    if (!bytes || width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    // Three bytes for each pixel. The products are taken in 64 bits so that a large stride cannot
    // overflow them.
    const int64_t line = int64_t(width) * 3;
    if (stride < line) return false;
    // The last line needs no padding. A width of 10, height of 4 and stride of 32 need 32 * 3 + 30
    // = 126 bytes.
    return int64_t(bytes->size()) >= int64_t(stride) * (height - 1) + line;
}

ImageView::ImageView(std::string name, Rect frame) : View(std::move(name), frame) {}

void ImageView::setImageNamed(std::string resource) {
    checkUiThread("ImageView::setImageNamed");
    // An empty name clears the image. Pixels set earlier are dropped, because the view shows one
    // source at a time.
    source_ = resource.empty() ? Source::None : Source::Resource;
    image_ = std::move(resource);
    pixels_ = {};
    changed(Property::Drawing);
    setNeedsDisplay();
}

void ImageView::setImageFile(std::string path) {
    checkUiThread("ImageView::setImageFile");
    source_ = path.empty() ? Source::None : Source::File;
    image_ = std::move(path);
    pixels_ = {};
    changed(Property::Drawing);
    setNeedsDisplay();
}

bool ImageView::setPixels(SharedPixels pixels) {
    checkUiThread("ImageView::setPixels");
    // Refused pixels leave the current image in place.
    if (!pixels.valid()) return false;
    source_ = Source::Pixels;
    image_.clear();
    pixels_ = std::move(pixels);
    // The count names the frame in draw and describe, so each accepted set of pixels gets a new
    // name. clear does not reset it, and a later frame does not reuse an old name.
    ++frames_;
    changed(Property::Drawing);
    setNeedsDisplay();
    return true;
}

void ImageView::clear() {
    source_ = Source::None;
    image_.clear();
    pixels_ = {};
    changed(Property::Drawing);
    setNeedsDisplay();
}

void ImageView::describe(State& s) const {
    // The names are indexed by the value of source_, so they must stay in the order of the Source
    // enumeration.
    static const char* const kSources[] = {"none", "resource", "file", "pixels"};
    s.emplace_back("source", kSources[size_t(source_)]);
    if (!image_.empty()) s.emplace_back("image", image_);
    if (source_ == Source::Pixels) {
        s.emplace_back("size", std::to_string(pixels_.width) + "x" + std::to_string(pixels_.height));
        s.emplace_back("frame", std::to_string(frames_));
    }
}

void ImageView::draw(Canvas& c) {
    if (source_ == Source::Resource || source_ == Source::File) c.image(image_, bounds());
    if (source_ == Source::Pixels) c.image("pixels:" + std::to_string(frames_), bounds());
}

// ---- Spinner

Spinner::Spinner(std::string name, Rect frame) : View(std::move(name), frame) {
    // Hidden from the start; startAnimation shows it.
    setHidden(true);
}

Spinner::~Spinner() {
    // The timer's callback holds this, so it must not fire after the spinner is gone.
    timer_.invalidate();
}

void Spinner::startAnimation() {
    checkUiThread("Spinner::startAnimation");
    // A second start would replace timer_ while the first timer was still set to repeat.
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    changed(Property::Value);
    // Twelve ticks a second over twelve phases make one turn a second.
    timer_ = Application::shared().loop().scheduleRepeating(1.0 / 12, [this](Timer&) {
        phase_ = (phase_ + 1) % 12;
        setNeedsDisplay();
    });
}

void Spinner::stopAnimation() {
    checkUiThread("Spinner::stopAnimation");
    if (!animating_) return;
    animating_ = false;
    timer_.invalidate();
    changed(Property::Value);
    if (hidesWhenStopped_) setHidden(true);
}

// Takes effect at once: a stopped spinner disappears when h is true, and any spinner is shown when
// it is false.
void Spinner::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    setHidden(h && !animating_);
}

void Spinner::describe(State& s) const {
    s.emplace_back("animating", animating_ ? "true" : "false");
}

void Spinner::draw(Canvas& c) {
    const Point m = bounds().centre();
    // Each phase turns the hand by 30 degrees, so phase 3 is at 90. Its length is half the shorter
    // side.
    const double a = phase_ * M_PI / 6, r = std::min(frame().width, frame().height) / 2;
    c.line(m, {m.x + r * std::cos(a), m.y + r * std::sin(a)}, kDimmed, 2);
}

// ---- Box

Box::Box(std::string name, Rect frame) : View(std::move(name), frame) {}

void Box::setTitle(std::string t) {
    title_ = std::move(t);
    changed(Property::Title);
    setNeedsDisplay();
}

void Box::setBorderWidth(double w) {
    const double width = std::max(0.0, w);
    // Set even when the width does not change, because describe lists the border once someone has
    // chosen it. A negative width counts as 0.
    ownBorder_ = true;
    if (width == borderWidth_) return;
    borderWidth_ = width;
    changed(Property::Style);
    setNeedsDisplay();
}

void Box::setBorderColour(const Colour& c) {
    ownBorder_ = true;
    if (c == borderColour_) return;
    borderColour_ = c;
    changed(Property::Colour);
    setNeedsDisplay();
}

void Box::describe(State& s) const {
    if (!title_.empty()) s.emplace_back("title", title_);
    if (ownBorder_) {
        s.emplace_back("borderWidth", std::to_string(borderWidth_));
        if (borderColour_.alpha > 0)
            s.emplace_back("borderColour",
                           std::to_string(borderColour_.red) + " " + std::to_string(borderColour_.green) + " " +
                               std::to_string(borderColour_.blue) + " " + std::to_string(borderColour_.alpha));
    }
}

void Box::draw(Canvas& c) {
    const Rect b = bounds();
    // The border lies inside the bounds, as wide as it says, never more than half the box.
    const double w = std::min({borderWidth_, b.width / 2, b.height / 2});
    if (w > 0) {
        // A fully transparent colour counts as not set, and the standard one is used.
        const Colour colour = borderColour_.alpha > 0 ? borderColour_ : kStandardBorderColour;
        c.fill({0, 0, b.width, w}, colour);
        c.fill({0, b.height - w, b.width, w}, colour);
        // The sides start below the top bar and end above the bottom one, so no corner is painted
        // twice, which would show with a translucent colour. In a box 40 high with a border of 2
        // they run from 2 to 38.
        c.fill({0, w, w, b.height - 2 * w}, colour);
        c.fill({b.width - w, w, w, b.height - 2 * w}, colour);
    }
    if (!title_.empty()) c.text(title_, {8, 0, metrics::textWidth(title_), 16}, kText);
}

// ---- TabView

TabView::TabView(std::string name, Rect frame) : View(std::move(name), frame) {}

Rect TabView::contentRect() const {
    return {0, kStripHeight, frame().width, std::max(0.0, frame().height - kStripHeight)};
}

// Adds up the widths of the tabs before i, so drawing and clicks share one layout. The extra 20
// leaves 10 on either side of the label, which draw uses as its offset. A bad index gives an empty
// rectangle.
Rect TabView::tabRect(int i) const {
    double x = 0;
    for (int k = 0; k < int(tabs_.size()); ++k) {
        const double w = metrics::textWidth(tabs_[size_t(k)].label) + 20;
        if (k == i) return {x, 0, w, kStripHeight};
        x += w;
    }
    return {};
}

int TabView::addTab(std::string identifier, std::string label, std::shared_ptr<View> view) {
    checkUiThread("TabView::addTab");
    // A null view is replaced by a blank one, so every tab has a view that selectTab can show and
    // hide. This must come before identifier is moved away below.
    if (!view) view = std::make_shared<View>(identifier);
    view->setFrame(contentRect());
    view->setAutoresizing(FlexibleWidth | FlexibleHeight);
    view->setHidden(true);
    addSubview(view);
    tabs_.push_back({std::move(identifier), std::move(label), std::move(view)});
    // The first tab selects itself, which also runs the action. It must already be in tabs_, since
    // selectTab checks the index against the count.
    if (selected_ < 0) selectTab(0);
    setNeedsDisplay();
    return int(tabs_.size()) - 1;
}

int TabView::indexOf(const std::string& identifier) const {
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].identifier == identifier) return int(i);
    return -1;
}

const std::string& TabView::identifier(int i) const {
    static const std::string none;
    return i < 0 || i >= count() ? none : tabs_[size_t(i)].identifier;
}

const std::string& TabView::label(int i) const {
    static const std::string none;
    return i < 0 || i >= count() ? none : tabs_[size_t(i)].label;
}

View* TabView::tabView(int i) const {
    return i < 0 || i >= count() ? nullptr : tabs_[size_t(i)].view.get();
}

// Clicks and calls from the program both come through here, and both run the action. Selecting the
// current tab again succeeds without it. The views are switched before the action, which sees the
// new tab.
bool TabView::selectTab(int i) {
    checkUiThread("TabView::selectTab");
    if (i < 0 || i >= count()) return false;
    if (i == selected_) return true;
    if (selected_ >= 0) tabs_[size_t(selected_)].view->setHidden(true);
    selected_ = i;
    tabs_[size_t(i)].view->setHidden(false);
    changed(Property::Value);
    setNeedsDisplay();
    if (action_) action_(*this);
    return true;
}

void TabView::describe(State& s) const {
    // Without tabs, selected_ is out of range and identifier returns an empty string.
    s.emplace_back("selected", identifier(selected_));
}

void TabView::draw(Canvas& c) {
    for (int i = 0; i < count(); ++i) {
        const Rect r = tabRect(i);
        c.fill(r, i == selected_ ? kSelected : Colour{0.9, 0.9, 0.9, 1}, 3);
        c.text(tabs_[size_t(i)].label, r.offset(10, 0), kText);
    }
}

bool TabView::handle(const Event& e) {
    if (e.type != EventType::MouseDown) return false;
    const Point p = local(*this, e);
    for (int i = 0; i < count(); ++i)
        if (tabRect(i).contains(p)) {
            selectTab(i);
            return true;
        }
    return false;
}

// ---- ScrollView

ScrollView::ScrollView(std::string name, Rect frame) : View(std::move(name), frame) {}

// The new document keeps its size but moves to the origin, to match the offset reset to zero. Null
// just removes the old one.
void ScrollView::setDocumentView(std::shared_ptr<View> doc) {
    checkUiThread("ScrollView::setDocumentView");
    if (doc_) doc_->removeFromSuperview();
    doc_ = std::move(doc);
    offset_ = {};
    if (doc_) {
        Rect f = doc_->frame();
        doc_->setFrame({0, 0, f.width, f.height});
        addSubview(doc_);
    }
}

// Scrolling moves the document the other way: offset 0, 120 puts its frame at 0, -120. A 300 by
// 500 document in a 200 by 200 view allows offsets up to 100, 300; a smaller or absent one stays
// at 0.
void ScrollView::scrollTo(Point p) {
    checkUiThread("ScrollView::scrollTo");
    const Size doc = doc_ ? doc_->frame().size() : Size{};
    p.x = std::clamp(p.x, 0.0, std::max(0.0, doc.width - frame().width));
    p.y = std::clamp(p.y, 0.0, std::max(0.0, doc.height - frame().height));
    if (p == offset_) return;
    offset_ = p;
    if (doc_) doc_->setFrame({-p.x, -p.y, doc.width, doc.height});
    changed(Property::Value);
    // Runs after the document has moved, and not when clamping left the offset unchanged.
    if (scrollAction_) scrollAction_(*this);
}

void ScrollView::describe(State& s) const {
    // Fractions are cut off: an offset of 12.7 is reported as 12.
    s.emplace_back("offset", std::to_string(int(offset_.x)) + "," + std::to_string(int(offset_.y)));
}

bool ScrollView::handle(const Event& e) {
    if (e.type != EventType::ScrollWheel) return false;
    // A wheel turn away from the user (positive) shows what is above.
    scrollTo({offset_.x - e.deltaX * kLineScroll, offset_.y - e.deltaY * kLineScroll});
    return true;
}

} // namespace vq::ui
