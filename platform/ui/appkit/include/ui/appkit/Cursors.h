#pragma once
// The cursor a view sets by hand, as AppKit's cursor objects do with their set: one made from an
// image with its hot spot, or one of the system's (the arrow). The last one set is the current
// one until another is set; the model's own tracking cursor is left alone.
#include <string>

#include "ui/Geometry.h"
#include "ui/View.h"

namespace vq::ui::appkit {

struct AppCursor {
    Cursor system = Cursor::Arrow; // used when image is empty
    std::string image;             // an image of the resources, by name
    Point hotSpot;                 // in the image, from its top left
    bool operator==(const AppCursor&) const = default;
};

inline AppCursor arrowCursor() {
    return {};
}
inline AppCursor imageCursor(std::string image, Point hotSpot) {
    return {Cursor::Inherit, std::move(image), hotSpot};
}

// Makes c the current cursor; each call counts, also one that sets the cursor already current.
void setCursor(const AppCursor& c);
const AppCursor& currentCursor();
// How many times a cursor was set so far (a press that sets the cursor again shows here).
unsigned cursorSets();

} // namespace vq::ui::appkit
