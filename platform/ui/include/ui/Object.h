#pragma once
// What a backend mirrors: every view, window and the application itself is an Object with an id.
// A change of a property is noted in the application's change journal, once per (object,
// property) however often it changes in a pass; the journal is drained at the end of each pass.
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace vq::ui {

enum class Property : uint8_t {
    Frame,
    Hidden,
    Enabled,
    Alpha,
    Colour,
    Tooltip,
    Cursor,
    Subviews,
    Drawing,
    Name,
    Tag,
    UserData,
    Title,
    Shown,
    Key,
    Order,
    Level,
    Opaque,
    Shadow,
    Style,
    Movable,
    Owner,
    Corner,
    FirstResponder,
    Autoresizing,
    Value, // a control's value or state
    Text,  // a control's text
    Count
};
const char* propertyName(Property p);

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    uint64_t objectId() const { return id_; }
    virtual const char* className() const { return "Object"; }

    // Aborts, naming what, unless called on the UI thread of the running application.
    static void checkUiThread(const char* what);

protected:
    void changed(Property p);

private:
    uint64_t id_;
};

struct Change {
    Object* object;
    uint64_t objectId;
    Property property;
    bool operator==(const Change&) const = default;
};

class Journal {
public:
    void note(Object* object, Property p);
    // The changes since the last drain, in the order of each one's first change.
    std::vector<Change> drain();
    void forget(const Object* object); // an object that goes takes its entries with it
    size_t pending() const { return entries_.size(); }

private:
    static uint64_t key(uint64_t id, Property p) { return id * static_cast<uint64_t>(Property::Count) + uint64_t(p); }
    std::vector<Change> entries_;
    std::unordered_set<uint64_t> seen_;
};

} // namespace vq::ui
