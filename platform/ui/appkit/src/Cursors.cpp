#include "ui/appkit/Cursors.h"

namespace vq::ui::appkit {
namespace {

// Set and read on the UI thread only; no check, as views set the arrow in their teardown, which
// may come after the application.
AppCursor current;
unsigned sets = 0;

} // namespace

void setCursor(const AppCursor& c) {
    current = c;
    ++sets;
}

const AppCursor& currentCursor() {
    return current;
}

unsigned cursorSets() {
    return sets;
}

} // namespace vq::ui::appkit
