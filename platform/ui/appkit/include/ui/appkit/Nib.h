#pragma once
// Interface files by name. A file is one of our XML trees (see ui/services/Resources.h) with
// windows, panels, views, cell views and plain objects. C++ has no reflection, so each class that
// a file names declares a table of its outlets and actions by member name; a load builds the
// objects, binds every outlet the file names and wires each control's target/action. A name the
// tables do not know fails the whole load, naming the file, the object and the member.
//
// In the file:
//   <interface owner="Cls">        the root; any of the elements below as children
//   <window|panel name= title= x= y= width= height= style="titled closable resizable|borderless"
//           opaque= alpha= movable= class= outlet=>   frames in AppKit coordinates (bottom-left)
//   <view|label|button|checkbox|radio|textField|secureTextField|popUp|matrix|slider|imageView|
//    spinner|box|tabView|scrollView|tableView|outlineView  name= x= y= width= height= class=
//           flipped= outlet= action= target= endAction= tag= title= text= image= state= hidden=>
//   <item title= tag= hidden=/>    items of a pop-up; <cell title=/> of a matrix (rows= columns=)
//   <tab identifier= label=>       a tab with its content view
//   <column identifier= title= width=/>  a table column
//   <object name= class= outlet=/> a plain object made from the class registry
// outlet="member" binds into the file's owner, outlet="object.member" into the named object.
// target="owner" (the default), "firstResponder" (the responder chain at the time of the action:
// the first NibObject on it that has the action) or the name of an object of the file.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/Window.h"
#include "ui/appkit/Selectors.h"
#include "ui/services/Resources.h"

namespace vq::ui::appkit {

enum class NibError {
    Ok,
    NotFound,
    Malformed,
    UnknownElement,
    UnknownClass,
    UnknownOutlet,
    OutletKind, // the outlet's member cannot hold the object
    UnknownAction,
    UnknownTarget,
    NoResources,
};
const char* nibErrorName(NibError e);

class NibObject;

// What an outlet binds: a view or window, or a plain object.
struct NibRef {
    Responder* responder = nullptr;
    NibObject* object = nullptr;
};

struct ClassTable {
    using Outlet = std::function<bool(NibObject&, const NibRef&)>; // false: the wrong kind
    using Action = std::function<void(NibObject&, View* sender)>;
    std::string className;
    const ClassTable* base = nullptr;
    std::map<std::string, Outlet> outlets;
    std::map<std::string, Action> actions;

    const Outlet* findOutlet(const std::string& member) const;
    const Action* findAction(const std::string& member) const;
};

// The table of class T: ClassTableOf<T>("T", &Base::table()).outlet("title", &T::title)
//     .action("hide:", &T::hide).
template <class T> class ClassTableOf {
public:
    explicit ClassTableOf(std::string className, const ClassTable* base = nullptr) {
        table_.className = std::move(className);
        table_.base = base;
    }
    template <class V> ClassTableOf& outlet(const std::string& member, V* T::*field) {
        table_.outlets[member] = [field](NibObject& o, const NibRef& ref) {
            V* v = nullptr;
            if constexpr (std::is_base_of_v<Responder, V>) v = dynamic_cast<V*>(ref.responder);
            if constexpr (std::is_base_of_v<NibObject, V>)
                if (!v) v = dynamic_cast<V*>(ref.object);
            if (!v) return false;
            static_cast<T&>(o).*field = v;
            return true;
        };
        return *this;
    }
    template <class V> ClassTableOf& outlet(const std::string& member, void (T::*setter)(V*)) {
        table_.outlets[member] = [setter](NibObject& o, const NibRef& ref) {
            V* v = nullptr;
            if constexpr (std::is_base_of_v<Responder, V>) v = dynamic_cast<V*>(ref.responder);
            if constexpr (std::is_base_of_v<NibObject, V>)
                if (!v) v = dynamic_cast<V*>(ref.object);
            if (!v) return false;
            (static_cast<T&>(o).*setter)(v);
            return true;
        };
        return *this;
    }
    ClassTableOf& action(const std::string& member, void (T::*fn)(View* sender)) {
        table_.actions[member] = [fn](NibObject& o, View* sender) { (static_cast<T&>(o).*fn)(sender); };
        return *this;
    }
    operator ClassTable() const { return table_; } // NOLINT: the builder ends in its table

private:
    ClassTable table_;
};

// Anything a file can name as owner, object or custom view class.
class NibObject : public Answering {
public:
    virtual const ClassTable& classTable() const = 0;
    // After every load that names this object (as owner or made by it), once all outlets are bound.
    virtual void awakeFromNib() {}
};

// Makes the classes files name by class="...": views, windows and plain objects.
class ClassRegistry {
public:
    using ViewFactory = std::function<std::shared_ptr<View>()>;
    using WindowFactory = std::function<std::unique_ptr<Window>()>;
    using ObjectFactory = std::function<std::shared_ptr<NibObject>()>;
    // The registry every load uses unless given another.
    static ClassRegistry& shared();
    void registerView(const std::string& className, ViewFactory f) { views_[className] = std::move(f); }
    void registerWindow(const std::string& className, WindowFactory f) { windows_[className] = std::move(f); }
    void registerObject(const std::string& className, ObjectFactory f) { objects_[className] = std::move(f); }
    // Owners the folder check makes to load each file as its root's owner="..." says.
    void registerOwner(const std::string& className, ObjectFactory f) { owners_[className] = std::move(f); }
    const ViewFactory* view(const std::string& c) const { return find(views_, c); }
    const WindowFactory* window(const std::string& c) const { return find(windows_, c); }
    const ObjectFactory* object(const std::string& c) const { return find(objects_, c); }
    const ObjectFactory* owner(const std::string& c) const { return find(owners_, c); }

private:
    template <class M> static const typename M::mapped_type* find(const M& m, const std::string& k) {
        auto it = m.find(k);
        return it == m.end() ? nullptr : &it->second;
    }
    std::map<std::string, ViewFactory> views_;
    std::map<std::string, WindowFactory> windows_;
    std::map<std::string, ObjectFactory> objects_;
    std::map<std::string, ObjectFactory> owners_;
};

// What a load made; the owner keeps it, so the windows and objects live as long as it does.
struct NibContents {
    std::vector<std::unique_ptr<Window>> windows; // in file order: the main window, then panels
    std::vector<std::shared_ptr<View>> views;     // top-level views (cell views, tab pages)
    std::vector<std::shared_ptr<NibObject>> objects;
    std::map<std::string, NibRef> named;

    Window* window(const std::string& name) const;
};

struct NibLoadResult {
    NibError error = NibError::Ok;
    std::string failure; // "<file>: <object>: <what>"; empty when Ok
    bool ok() const { return error == NibError::Ok; }
};

// Loads the interface file named name from the resources, owner as File's Owner. Nothing is kept
// in contents when the load fails.
NibLoadResult loadNib(const Resources& resources, const std::string& name, NibObject& owner, NibContents& contents,
                      const ClassRegistry& registry = ClassRegistry::shared());
// The same from a parsed tree (name only names the file in failures).
NibLoadResult loadNibTree(const InterfaceNode& root, const std::string& name, NibObject& owner, NibContents& contents,
                          const ClassRegistry& registry = ClassRegistry::shared());
// A cell view: the file's first top-level view, its owner's outlets bound; null on failure.
std::shared_ptr<View> loadViewNib(const Resources& resources, const std::string& name, NibObject& owner,
                                  NibLoadResult* result = nullptr,
                                  const ClassRegistry& registry = ClassRegistry::shared());

// Sends an action along the responder chain from first: the first NibObject on the chain (a
// window's delegate responder included) whose table has it. False when none has.
bool sendActionToFirstResponder(Responder* first, const std::string& action, View* sender);

// Loads every "*.xml" of folder with an owner of the class its root names (owner="..."), binding
// every outlet and action; one failure text per file that fails, empty when all load.
std::vector<std::string> checkInterfaceFolder(const std::string& folder,
                                              const ClassRegistry& registry = ClassRegistry::shared());

} // namespace vq::ui::appkit
