// Objects, the change journal, responders and the names of the model's enumerations.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ui/Application.h"

namespace vq::ui {

namespace {
// Ids start at 1 and are never handed out twice, so 0 is never an object's id.
std::atomic<uint64_t> nextObjectId{1};

const char* const kPropertyNames[] = {"frame",        "hidden",   "enabled", "alpha", "colour", "tooltip",
                                      "cursor",       "subviews", "drawing", "name",  "tag",    "userData",
                                      "title",        "shown",    "key",     "order", "level",  "opaque",
                                      "shadow",       "style",    "movable", "owner", "corner", "firstResponder",
                                      "autoresizing", "value",    "text"};
// The tables below are read by enumerator value, so each entry's position must match its enum's
// order. This check catches a missing property name, but not two that are swapped.
static_assert(std::size(kPropertyNames) == static_cast<size_t>(Property::Count));

const char* const kEventNames[] = {"mouseDown",    "mouseUp",     "mouseMoved",     "mouseDragged",
                                   "mouseEntered", "mouseExited", "rightMouseDown", "rightMouseUp",
                                   "scrollWheel",  "keyDown",     "keyUp"};

const char* const kKeyNames[] = {"",      "Tab", "Return", "Escape", "Backspace", "Delete", "Space",   "Left",
                                 "Right", "Up",  "Down",   "Home",   "End",       "PageUp", "PageDown"};
} // namespace

const char* propertyName(Property p) {
    const auto i = static_cast<size_t>(p);
    return i < std::size(kPropertyNames) ? kPropertyNames[i] : "?";
}

const char* eventTypeName(EventType t) {
    const auto i = static_cast<size_t>(t);
    return i < std::size(kEventNames) ? kEventNames[i] : "?";
}

const char* keyName(Key k) {
    const auto i = static_cast<size_t>(k);
    return i < std::size(kKeyNames) ? kKeyNames[i] : "";
}

// Entry 0, the empty string, is skipped, so an empty name ends in Key::None like any unknown one.
// Matching is case-sensitive.
Key keyFromName(const std::string& name) {
    for (size_t i = 1; i < std::size(kKeyNames); ++i)
        if (name == kKeyNames[i]) return static_cast<Key>(i);
    return Key::None;
}

Object::Object() : id_(nextObjectId++) {}

// Journal entries hold a raw pointer to this object, so they must go before it does. With no
// application there is nothing to clear.
Object::~Object() {
    if (Application* app = Application::current()) {
        app->journal().forget(this);
        app->animator().forget(this);
    }
}

void Object::checkUiThread(const char* what) {
    Application* app = Application::current();
    if (!app) {
        std::fprintf(stderr, "vq::ui: %s called with no ui::Application\n", what);
        std::abort();
    }
    app->loop().checkUiThread(what);
}

// Without an application the change is dropped quietly, whereas checkUiThread aborts.
void Object::changed(Property p) {
    if (Application* app = Application::current()) app->journal().note(this, p);
}

// Records a property once per object until the next drain: setting alpha three times leaves one
// entry, at the place of the first change. No value is stored, so a reader asks the object for its
// current one.
void Journal::note(Object* object, Property p) {
    if (seen_.insert(key(object->objectId(), p)).second) entries_.push_back(Change{object, object->objectId(), p});
}

std::vector<Change> Journal::drain() {
    // Cleared together with the entries; otherwise a property reported once would never be
    // recorded again.
    seen_.clear();
    return std::exchange(entries_, {});
}

void Journal::forget(const Object* object) {
    const uint64_t id = object->objectId();
    std::erase_if(entries_, [&](const Change& c) {
        if (c.objectId != id) return false;
        // The key goes with its entry, so seen_ and entries_ keep describing the same changes.
        seen_.erase(key(id, c.property));
        return true;
    });
}

// The installed handler goes first, and handle() runs only if it is absent or returns false.
bool Responder::respond(const Event& e) {
    if (handler_ && handler_(e)) return true;
    return handle(e);
}

// Returns the responder that took the event, or null if none did. The next link is read only after
// a responder declines.
Responder* sendAlongChain(Responder* first, const Event& e) {
    // Bounded: a chain that loops back on itself ends.
    int hops = 0;
    for (Responder* r = first; r && hops < 1000; r = r->nextResponder(), ++hops)
        if (r->respond(e)) return r;
    return nullptr;
}

std::string modalResultName(int result) {
    switch (result) {
    case ModalResult::OK:
        return "OK";
    case ModalResult::Cancel:
        return "cancel";
    case ModalResult::Stop:
        return "stop";
    case ModalResult::Aborted:
        return "aborted";
    case ModalResult::Continue:
        return "continue";
    default:
        return std::to_string(result);
    }
}

} // namespace vq::ui
