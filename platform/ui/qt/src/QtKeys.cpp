/*
 * Turns a Qt key event into the model's key, either as a named key from a fixed table or as the
 * UTF-8 text the event carries. Modifiers are translated in both cases, and the output is written
 * only on success.
 */
#include "QtKeys.h"

namespace vq::ui::qt {

bool modelKeyOf(const QKeyEvent& e, ModelKey* out) {
    struct Named {
        int qt;
        Key key;
    };
    static const Named kNamed[] = {
        {Qt::Key_Escape, Key::Escape}, {Qt::Key_Return, Key::Return},       {Qt::Key_Enter, Key::Return},
        {Qt::Key_Tab, Key::Tab},       {Qt::Key_Backspace, Key::Backspace}, {Qt::Key_Delete, Key::Delete},
        {Qt::Key_Space, Key::Space},   {Qt::Key_Left, Key::Left},           {Qt::Key_Right, Key::Right},
        {Qt::Key_Up, Key::Up},         {Qt::Key_Down, Key::Down},           {Qt::Key_Home, Key::Home},
        {Qt::Key_End, Key::End},       {Qt::Key_PageUp, Key::PageUp},       {Qt::Key_PageDown, Key::PageDown},
    };
    ModelKey k;
    const Qt::KeyboardModifiers m = e.modifiers();
    k.modifiers = (m & Qt::ShiftModifier ? ShiftKey : 0u) | (m & Qt::ControlModifier ? ControlKey : 0u) |
                  (m & Qt::AltModifier ? OptionKey : 0u) | (m & Qt::MetaModifier ? CommandKey : 0u);
    // A named key leaves characters empty, even Space, which does have text.
    for (const Named& n : kNamed)
        if (e.key() == n.qt) k.key = n.key;
    if (k.key == Key::None) {
        k.characters = e.text().toStdString();
        // Control characters are refused. The cast matters where char is signed: "é" starts with
        // byte 0xC3, which would otherwise compare as negative and be dropped.
        if (k.characters.empty() || static_cast<unsigned char>(k.characters[0]) < 0x20) return false;
    }
    *out = std::move(k);
    return true;
}

} // namespace vq::ui::qt
