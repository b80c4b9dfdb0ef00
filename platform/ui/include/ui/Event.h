#pragma once
// Input as the model delivers it: mouse and keys, in window coordinates (top-left origin).
#include <cstdint>
#include <string>

#include "ui/Geometry.h"

namespace vq::ui {

class Window;

enum class EventType : uint8_t {
    MouseDown,
    MouseUp,
    MouseMoved,
    MouseDragged,
    MouseEntered, // a tracking area: the pointer came in
    MouseExited,
    RightMouseDown,
    RightMouseUp,
    ScrollWheel,
    KeyDown,
    KeyUp,
};
const char* eventTypeName(EventType t);

enum Modifier : unsigned { ShiftKey = 1, ControlKey = 2, OptionKey = 4, CommandKey = 8 };

enum class Key : uint8_t {
    None, // a key with text only
    Tab,
    Return,
    Escape,
    Backspace,
    Delete,
    Space,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
};
// "Tab", "Return", ... and back; Key::None for an unknown name.
const char* keyName(Key k);
Key keyFromName(const std::string& name);

struct Event {
    EventType type = EventType::MouseMoved;
    Window* window = nullptr;
    Point location;       // in the window
    Point screenLocation; // on the screens
    int clickCount = 0;   // 2 for a double click
    double deltaX = 0;    // wheel, or the pointer's move since the last event of a drag
    double deltaY = 0;
    unsigned modifiers = 0;
    Key key = Key::None;
    std::string characters;    // the text a key gives, UTF-8
    uint64_t trackingArea = 0; // entered and exited: the area's id
    int trackingTag = 0;
    int64_t timeUs = 0;
};

} // namespace vq::ui
