// The interface-file loader: builds, then binds outlets, then wires actions, then wakes.
#include "ui/appkit/Nib.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/Application.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/Coordinates.h"
#include "ui/controls/Collections.h"
#include "ui/controls/Controls.h"
#include "ui/controls/ItemList.h"

namespace vq::ui::appkit {

const char* nibErrorName(NibError e) {
    switch (e) {
    case NibError::Ok:
        return "ok";
    case NibError::NotFound:
        return "not found";
    case NibError::Malformed:
        return "malformed";
    case NibError::UnknownElement:
        return "unknown element";
    case NibError::UnknownClass:
        return "unknown class";
    case NibError::UnknownOutlet:
        return "unknown outlet";
    case NibError::OutletKind:
        return "outlet of another kind";
    case NibError::UnknownAction:
        return "unknown action";
    case NibError::UnknownTarget:
        return "unknown target";
    case NibError::NoResources:
        return "no resources";
    }
    return "?";
}

// Looks in the class's own table first and then in its bases, so a derived entry hides a base
// entry of the same name. The result points into the table and is null when no table has the name.
const ClassTable::Outlet* ClassTable::findOutlet(const std::string& m) const {
    for (const ClassTable* t = this; t; t = t->base)
        if (auto it = t->outlets.find(m); it != t->outlets.end()) return &it->second;
    return nullptr;
}
const ClassTable::Action* ClassTable::findAction(const std::string& m) const {
    for (const ClassTable* t = this; t; t = t->base)
        if (auto it = t->actions.find(m); it != t->actions.end()) return &it->second;
    return nullptr;
}

ClassRegistry& ClassRegistry::shared() {
    static ClassRegistry registry = [] {
        ClassRegistry r;
        r.registerOwner("Application", [] { return std::make_shared<ApplicationStandIn>(); });
        return r;
    }();
    return registry;
}

Window* NibContents::window(const std::string& name) const {
    // The first match wins when names repeat. The contents keep ownership of the window returned.
    for (auto& w : windows)
        if (w->name() == name) return w.get();
    return nullptr;
}

// Walks the responder chain from first. Responders that are no NibObject, or whose tables lack the
// action, are passed over; the first that has it receives it and ends the walk. False means the
// chain ran out, or first was null, and nothing was called.
bool sendActionToFirstResponder(Responder* first, const std::string& action, View* sender) {
    for (Responder* r = first; r; r = r->nextResponder()) {
        auto* o = dynamic_cast<NibObject*>(r);
        if (!o) continue;
        if (const auto* a = o->classTable().findAction(action)) {
            (*a)(*o, sender);
            return true;
        }
    }
    return false;
}

namespace {

constexpr double kMaxCoordinate = 1e6;
constexpr int kMaxMatrixSide = 64; // cells of a matrix: a file cannot ask for millions

// Falls back to dflt when the attribute is missing or empty, is not a number to its last
// character, or lies outside plus or minus kMaxCoordinate. So "12px" gives dflt, not 12.
double num(const InterfaceNode& n, const char* key, double dflt = 0) {
    const std::string v = n.attribute(key);
    if (v.empty()) return dflt;
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    // Coordinates and sizes stay within what a screen could show: no NaN, no infinity.
    if (!end || *end != 0 || !std::isfinite(d) || std::fabs(d) > kMaxCoordinate) return dflt;
    return d;
}
bool yes(const InterfaceNode& n, const char* key) {
    const std::string v = n.attribute(key);
    return v == "yes" || v == "YES" || v == "true" || v == "1";
}
// Separates an attribute that is absent from one that says no: enabled="no" disables a view, while
// leaving it out keeps the view's own default.
bool has(const InterfaceNode& n, const char* key) {
    for (auto& [k, v] : n.attributes)
        if (k == key) return true;
    return false;
}

// Performs one load and is used once. Building only collects outlets and actions, because they may
// name objects that come later in the file; they are resolved when the whole tree exists. The
// collected entries point at nodes of the tree, so the tree must outlive run().
class Loader {
public:
    Loader(const std::string& file, NibObject& owner, const ClassRegistry& reg)
        : file_(file), owner_(owner), reg_(reg) {}

    // The steps run in a fixed order: build, bind outlets, wire actions, hand over, wake. An error
    // in the first three returns before out is written, and nothing is woken.
    NibLoadResult run(const InterfaceNode& root, NibContents& out) {
        if (root.element != "interface" && root.element != "window" && root.element != "panel" &&
            root.element != "view")
            return fail(NibError::UnknownElement, root, "root element <" + root.element + ">");
        // An interface root may hold several top-level elements; a window, panel or view root is
        // itself the single one.
        if (root.element == "interface") {
            for (auto& c : root.children)
                if (!top(c)) return result_;
        } else if (!top(root))
            return result_;
        for (auto& b : bindings_)
            if (!bind(b)) return result_;
        for (auto& w : wirings_)
            if (!wire(w)) return result_;
        out = std::move(made_);
        // Waking comes last so that awakeFromNib finds outlets set and actions connected. The
        // owner wakes first, then the top-level objects, then the custom views in the order they
        // were built.
        owner_.awakeFromNib();
        for (auto& o : out.objects)
            o->awakeFromNib();
        for (NibObject* o : customViews_)
            o->awakeFromNib();
        return result_;
    }

private:
    struct Binding {
        const InterfaceNode* node;
        NibRef ref;
    };
    struct Wiring {
        const InterfaceNode* node;
        View* control;
    };

    // Records the error for run() to return. Callers write "fail(...), false" to record and stop
    // in one statement. The text reads file, object, reason, with the element's tag standing in
    // for a missing name.
    NibLoadResult fail(NibError e, const InterfaceNode& n, const std::string& what) {
        std::string object = n.attribute("name");
        if (object.empty()) object = "<" + n.element + ">";
        result_ = {e, file_ + ": " + object + ": " + what};
        return result_;
    }
    // One counter serves all prefixes, so an unnamed object followed by an unnamed window become
    // object1 and window2.
    std::string objectName(const InterfaceNode& n, const std::string& fallbackPrefix) {
        std::string name = n.attribute("name");
        if (name.empty()) name = fallbackPrefix + std::to_string(++anonymous_);
        return name;
    }

    bool top(const InterfaceNode& n) {
        if (n.element == "window" || n.element == "panel") return makeWindow(n);
        if (n.element == "object") return makeObject(n);
        std::shared_ptr<View> v;
        // A top-level view has no parent, so its frame is taken as written, without a flip.
        if (!makeView(n, nullptr, 0, false, v)) return false;
        made_.views.push_back(v);
        return true;
    }

    bool makeObject(const InterfaceNode& n) {
        const auto* f = reg_.object(n.attribute("class"));
        if (!f) return fail(NibError::UnknownClass, n, "no class '" + n.attribute("class") + "'"), false;
        auto o = (*f)();
        // The two sides of a reference: an outlet may take either, while an action target or an
        // "object.member" outlet needs the second. The first is null for an object that is no
        // Responder.
        NibRef ref{dynamic_cast<Responder*>(o.get()), o.get()};
        made_.objects.push_back(o);
        // When a name repeats, the later object takes over the lookup; the earlier one still lives
        // in objects.
        made_.named[objectName(n, "object")] = ref;
        note(n, ref);
        return true;
    }

    bool makeWindow(const InterfaceNode& n) {
        std::unique_ptr<Window> w;
        const std::string cls = n.attribute("class");
        // A registered class makes its own window, so the style attribute and the element's
        // default style are not applied to it.
        if (!cls.empty()) {
            const auto* f = reg_.window(cls);
            if (!f) return fail(NibError::UnknownClass, n, "no window class '" + cls + "'"), false;
            w = (*f)();
        } else {
            unsigned style = n.element == "panel" ? (Titled | Closable) : (Titled | Closable | Miniaturizable);
            if (has(n, "style")) {
                const std::string s = n.attribute("style");
                // A style attribute replaces the defaults instead of adding to them: "titled
                // resizable" gives a window that can be neither closed nor miniaturized.
                style = 0;
                if (s.find("titled") != std::string::npos) style |= Titled;
                if (s.find("closable") != std::string::npos) style |= Closable;
                if (s.find("miniaturizable") != std::string::npos) style |= Miniaturizable;
                if (s.find("resizable") != std::string::npos) style |= Resizable;
            }
            w = std::make_unique<Window>(std::string{}, Rect{0, 0, 480, 360}, style);
        }
        w->setName(objectName(n, "window"));
        w->setTitle(n.attribute("title"));
        // The file gives the content rectangle; the frame adds the title bar when there is one.
        const Rect a{num(n, "x"), num(n, "y"), num(n, "width", 480), num(n, "height", 360)};
        setContentRect(*w, a);
        if (has(n, "opaque")) w->setOpaque(yes(n, "opaque"));
        if (has(n, "alpha")) w->setAlpha(num(n, "alpha", 1));
        if (has(n, "movable")) w->setMovableByBackground(yes(n, "movable"));
        if (n.element == "panel") w->setLevel(WindowLevel::Floating);
        // The second side is null, so a window can fill an outlet but cannot be named as an
        // action's target or as the holder of an outlet.
        NibRef ref{w.get(), nullptr};
        made_.named[w->name()] = ref;
        note(n, ref);
        View& content = w->contentView();
        // Read after the content rectangle is set, because the children's frames are flipped
        // against this height.
        const double h = content.frame().height;
        for (auto& c : n.children) {
            std::shared_ptr<View> v;
            if (!makeView(c, &content, h, false, v)) return false;
            content.addSubview(v);
        }
        made_.windows.push_back(std::move(w));
        return true;
    }

    // A class attribute takes precedence over the element's kind. Such a view comes straight from
    // its factory: title, state, items and the other attributes read below are skipped, and only
    // the common ones in makeView apply. Null means fail() has recorded the reason.
    std::shared_ptr<View> instantiate(const InterfaceNode& n) {
        const std::string& e = n.element;
        const std::string cls = n.attribute("class");
        if (!cls.empty()) {
            const auto* f = reg_.view(cls);
            if (!f) return fail(NibError::UnknownClass, n, "no view class '" + cls + "'"), nullptr;
            return (*f)();
        }
        if (e == "view") {
            auto v = std::make_shared<FlippableView>();
            v->setFlipped(yes(n, "flipped"));
            return v;
        }
        if (e == "label") {
            auto v = std::make_shared<Label>();
            // Markup wins over the text attribute, which wins over the text inside the element.
            if (has(n, "markup"))
                v->setMarkup(n.attribute("markup"));
            else
                v->setText(has(n, "text") ? n.attribute("text") : n.text);
            return v;
        }
        if (e == "button" || e == "checkbox" || e == "radio" || e == "toggle") {
            const ButtonKind k = e == "checkbox" ? ButtonKind::Check
                                 : e == "radio"  ? ButtonKind::Radio
                                 : e == "toggle" ? ButtonKind::Toggle
                                                 : ButtonKind::Push;
            auto v = std::make_shared<Button>(std::string{}, Rect{}, k);
            v->setTitle(n.attribute("title"));
            if (has(n, "image")) v->setImages(n.attribute("image"), n.attribute("alternateImage"));
            // Set before the state, so a button that starts out mixed already allows it.
            v->setAllowsMixedState(yes(n, "allowsMixed"));
            const std::string st = n.attribute("state");
            if (st == "on") v->setState(ButtonState::On);
            if (st == "mixed") v->setState(ButtonState::Mixed);
            if (yes(n, "default")) v->setDefault(true);
            return v;
        }
        if (e == "textField" || e == "secureTextField") {
            auto v = std::make_shared<TextField>();
            v->setSecure(e == "secureTextField");
            v->setValue(n.attribute("text"));
            v->setPlaceholder(n.attribute("placeholder"));
            if (has(n, "editable")) v->setEditable(yes(n, "editable"));
            return v;
        }
        if (e == "popUp") {
            auto v = std::make_shared<PopUpButton>();
            for (auto& c : n.children) {
                if (c.element != "item") continue;
                const int i = v->list().add(c.attribute("title"), static_cast<int>(num(c, "tag")));
                if (yes(c, "hidden")) v->list().setHidden(i, true);
            }
            // Runs after the items are added and hidden ones marked, since the choice depends on
            // both. Without a selectedTag the list picks a choosable item itself; an empty list is
            // left alone.
            if (has(n, "selectedTag"))
                v->list().selectTag(static_cast<int>(num(n, "selectedTag")));
            else if (v->list().count() > 0)
                v->list().selectIndex(v->list().nextChoosable(1));
            return v;
        }
        if (e == "matrix") {
            // Each side ends up between 1 and 64: "0" gives 1, "500" gives 64, and "2.9" is cut to
            // 2. A matrix therefore has at most 4096 cells.
            auto side = [&](const char* key) { return std::clamp(int(num(n, key, 1)), 1, kMaxMatrixSide); };
            auto v = std::make_shared<RadioGroup>(std::string{}, Rect{}, side("rows"), side("columns"));
            int i = 0;
            // Titles fill the cells in file order; cell elements beyond the matrix's size are
            // ignored.
            for (auto& c : n.children)
                if (c.element == "cell" && i < v->cellCount()) v->setCellTitle(i++, c.attribute("title"));
            return v;
        }
        if (e == "slider") return std::make_shared<Slider>(std::string{}, Rect{}, num(n, "min", 0), num(n, "max", 1));
        if (e == "imageView") {
            auto v = std::make_shared<ImageView>();
            if (has(n, "image")) v->setImageNamed(n.attribute("image"));
            return v;
        }
        if (e == "spinner") return std::make_shared<Spinner>();
        if (e == "box") {
            auto v = std::make_shared<Box>();
            v->setTitle(n.attribute("title"));
            return v;
        }
        if (e == "tabView") return std::make_shared<TabView>();
        if (e == "scrollView") return std::make_shared<ScrollView>();
        if (e == "tableView") {
            auto v = std::make_shared<TableView>();
            for (auto& c : n.children)
                if (c.element == "column")
                    v->addColumn({c.attribute("identifier"), c.attribute("title"), num(c, "width", 100)});
            return v;
        }
        if (e == "outlineView") return std::make_shared<OutlineView>();
        fail(NibError::UnknownElement, n, "unknown element <" + e + ">");
        return nullptr;
    }

    // Builds one view and, by recursion, its subtree; the caller puts the result into the parent.
    // parentHeight and parentFlipped describe the space the frame is written in and count only
    // when there is a parent. False ends the whole load.
    bool makeView(const InterfaceNode& n, View* parent, double parentHeight, bool parentFlipped,
                  std::shared_ptr<View>& out) {
        out = instantiate(n);
        if (!out) return false;
        View& v = *out;
        // Gives the attribute to registered classes too, which instantiate() returns before it
        // reads any. It must come before the children are built, as their frames depend on it.
        if (auto* f = dynamic_cast<FlippableView*>(out.get()); f && has(n, "flipped")) f->setFlipped(yes(n, "flipped"));
        v.setName(objectName(n, n.element));
        // A missing width or height fills the parent; a top-level view gets 100.
        const Rect a{num(n, "x"), num(n, "y"), num(n, "width", parent ? parent->frame().width : 100),
                     num(n, "height", parent ? parentHeight : 100)};
        // In an unflipped parent 200 high, y 10 with height 20 becomes 200 - 30 = 170; in a
        // flipped one it stays 10.
        v.setFrame(parent ? rectFromAppKit(a, parentHeight, parentFlipped) : a);
        if (has(n, "tag")) v.setTag(static_cast<int>(num(n, "tag")));
        if (yes(n, "hidden")) v.setHidden(true);
        if (has(n, "enabled")) v.setEnabled(yes(n, "enabled"));
        if (has(n, "tooltip")) v.setTooltip(n.attribute("tooltip"));
        if (has(n, "alpha")) v.setAlpha(num(n, "alpha", 1));
        // The second side is set only for views that are NibObjects. Only those can be targets,
        // hold outlets and be woken.
        NibRef ref{out.get(), dynamic_cast<NibObject*>(out.get())};
        if (ref.object) customViews_.push_back(ref.object);
        made_.named[v.name()] = ref;
        note(n, ref);
        // Only noted here, as the target may not have been built yet.
        if (has(n, "action") || has(n, "endAction")) wirings_.push_back({&n, out.get()});

        const bool flipped = isFlipped(v);
        if (auto* tabs = dynamic_cast<TabView*>(out.get())) {
            for (auto& c : n.children) {
                if (c.element != "tab") continue;
                // Each page takes the tab view's content rectangle. Its children are placed
                // against that height, in a page that is not flipped.
                const Rect area = tabs->contentRect();
                std::shared_ptr<View> page = std::make_shared<FlippableView>(c.attribute("identifier"), area);
                for (auto& pc : c.children) {
                    std::shared_ptr<View> sub;
                    if (!makeView(pc, page.get(), area.height, false, sub)) return false;
                    page->addSubview(sub);
                }
                tabs->addTab(c.attribute("identifier"), c.attribute("label"), page);
            }
            // Actions are wired after building, so this first selection cannot reach the target
            // named in the file.
            if (tabs->count() > 0) tabs->selectTab(0);
            return true;
        }
        if (auto* scroll = dynamic_cast<ScrollView*>(out.get())) {
            // The first child becomes the document and the loop stops, so further children are not
            // built. Passing true for parentFlipped keeps the document's y as written, measured
            // from the top.
            for (auto& c : n.children) {
                std::shared_ptr<View> doc;
                if (!makeView(c, out.get(), v.frame().height, true, doc)) return false;
                scroll->setDocumentView(doc);
                break;
            }
            return true;
        }
        for (auto& c : n.children) {
            // These describe contents, not subviews; instantiate() has read them for the built-in
            // kinds.
            if (c.element == "item" || c.element == "cell" || c.element == "column") continue;
            std::shared_ptr<View> sub;
            if (!makeView(c, out.get(), v.frame().height, flipped, sub)) return false;
            v.addSubview(sub);
        }
        return true;
    }

    void note(const InterfaceNode& n, const NibRef& ref) {
        if (has(n, "outlet")) bindings_.push_back({&n, ref});
    }

    // outlet="member" on the owner, "object.member" on a named object.
    bool bind(const Binding& b) {
        std::string member = b.node->attribute("outlet");
        NibObject* holder = &owner_;
        // Split at the first dot: "panel.title" means the member title of the object named panel.
        // Without a dot the member belongs to the owner.
        if (const auto dot = member.find('.'); dot != std::string::npos) {
            const std::string objName = member.substr(0, dot);
            member = member.substr(dot + 1);
            auto it = made_.named.find(objName);
            // A plain view or a window has a name but no NibObject side, so it is refused just
            // like an unknown name.
            holder = it == made_.named.end() ? nullptr : it->second.object;
            if (!holder)
                return fail(NibError::UnknownTarget, *b.node, "no object '" + objName + "' for an outlet"), false;
        }
        const auto* outlet = holder->classTable().findOutlet(member);
        if (!outlet)
            return fail(NibError::UnknownOutlet, *b.node,
                        "no outlet '" + member + "' in " + holder->classTable().className),
                   false;
        // The setter itself decides whether the object is of a kind it can hold; its false becomes
        // a load error.
        if (!(*outlet)(*holder, b.ref))
            return fail(NibError::OutletKind, *b.node,
                        "outlet '" + member + "' of " + holder->classTable().className + " cannot hold it"),
                   false;
        return true;
    }

    using Send = std::function<void(View*)>;
    // The target's action, checked now where the target is known.
    bool resolve(const InterfaceNode& n, const std::string& action, Send& send) {
        // An action without a target goes to the owner.
        const std::string target = has(n, "target") ? n.attribute("target") : "owner";
        if (target == "firstResponder") {
            // The receiver is looked up at each send, so the action's name cannot be checked at
            // load time. When no responder in the chain has it, the action is dropped without a
            // report.
            send = [action](View* sender) {
                Window* w = sender ? sender->window() : nullptr;
                // Without a first responder in the window the walk starts at the sending control,
                // so its own chain still gets the action.
                Responder* first = w && w->firstResponder() ? w->firstResponder() : static_cast<Responder*>(sender);
                sendActionToFirstResponder(first, action, sender);
            };
            return true;
        }
        NibObject* object = &owner_;
        if (target != "owner") {
            auto it = made_.named.find(target);
            object = it == made_.named.end() ? nullptr : it->second.object;
            if (!object) return fail(NibError::UnknownTarget, n, "no target '" + target + "'"), false;
        }
        const auto* a = object->classTable().findAction(action);
        if (!a)
            return fail(NibError::UnknownAction, n, "no action '" + action + "' in " + object->classTable().className),
                   false;
        // The target is not retained: an owner that is gone gets nothing.
        std::weak_ptr<void> alive = object->liveness();
        // The action is copied into the closure, so sending needs neither the loader nor the class
        // table. The plain object pointer is used only after the liveness test.
        send = [object, fn = *a, alive](View* sender) {
            if (!alive.expired()) fn(*object, sender);
        };
        return true;
    }

    // Resolves both actions before connecting either, so a bad name leaves the control unwired.
    // The control's type then picks the setter, the first match winning, and each setter is
    // wrapped to pass the control on as the sender.
    bool wire(const Wiring& w) {
        const InterfaceNode& n = *w.node;
        Send send, endSend;
        if (has(n, "action") && !resolve(n, n.attribute("action"), send)) return false;
        if (has(n, "endAction") && !resolve(n, n.attribute("endAction"), endSend)) return false;
        View* c = w.control;
        if (auto* b = dynamic_cast<Button*>(c)) {
            // An attribute that was not given leaves its Send empty, and the control's existing
            // action then stays as it is.
            if (send) b->setAction([send](Button& s) { send(&s); });
        } else if (auto* p = dynamic_cast<PopUpButton*>(c)) {
            if (send) p->setAction([send](PopUpButton& s) { send(&s); });
        } else if (auto* t = dynamic_cast<TextField*>(c)) {
            if (send) t->setReturnAction([send](TextField& s) { send(&s); });
            if (endSend) t->setEndEditingAction([endSend](TextField& s) { endSend(&s); });
        } else if (auto* m = dynamic_cast<RadioGroup*>(c)) {
            if (send) m->setAction([send](RadioGroup& s) { send(&s); });
        } else if (auto* s = dynamic_cast<Slider*>(c)) {
            if (send) s->setAction([send](Slider& v) { send(&v); });
        } else if (auto* tv = dynamic_cast<TabView*>(c)) {
            if (send) tv->setAction([send](TabView& v) { send(&v); });
        } else if (auto* rc = dynamic_cast<RowCollection*>(c)) {
            if (send) rc->setSelectionAction([send](RowCollection& s) { send(&s); });
        } else {
            // A control with no action to offer fails the load, so a misplaced attribute is
            // reported instead of ignored.
            return fail(NibError::UnknownAction, n, "a " + std::string(c->className()) + " sends no action"), false;
        }
        return true;
    }

    std::string file_;
    NibObject& owner_;
    const ClassRegistry& reg_;
    // Owns what has been built so far and goes with the loader when a step fails.
    NibContents made_;
    std::vector<Binding> bindings_;
    std::vector<Wiring> wirings_;
    // Plain pointers; the views are owned by the tree in made_ and, after the hand-over, by out.
    std::vector<NibObject*> customViews_;
    NibLoadResult result_;
    int anonymous_ = 0;
};

} // namespace

NibLoadResult loadNibTree(const InterfaceNode& root, const std::string& name, NibObject& owner, NibContents& contents,
                          const ClassRegistry& registry) {
    // The caller's contents are replaced only on success, so a failed load leaves them as they
    // were. They are still unfilled while awakeFromNib runs, so waking code must reach its objects
    // through outlets.
    NibContents made;
    NibLoadResult r = Loader(name, owner, registry).run(root, made);
    if (r.ok()) contents = std::move(made);
    return r;
}

NibLoadResult loadNib(const Resources& resources, const std::string& name, NibObject& owner, NibContents& contents,
                      const ClassRegistry& registry) {
    InterfaceNode root;
    const ResourceError e = resources.interfaceFile(name, root);
    // A missing file keeps an error of its own; other resource errors are reported as malformed,
    // with the resource error's name in the text.
    if (e == ResourceError::NotFound) return {NibError::NotFound, name + ": no such interface file"};
    if (e != ResourceError::Ok) return {NibError::Malformed, name + ": " + ErrorName(e)};
    return loadNibTree(root, name, owner, contents, registry);
}

// For files that describe a single view. The first top-level view is returned and the remaining
// contents are released on return, so other windows, views and objects survive only if something
// else holds them. Actions aimed at a released object then do nothing, thanks to the liveness test
// in their closures.
std::shared_ptr<View> loadViewNib(const Resources& resources, const std::string& name, NibObject& owner,
                                  NibLoadResult* result, const ClassRegistry& registry) {
    NibContents contents;
    NibLoadResult r = loadNib(resources, name, owner, contents, registry);
    // A file that loads well but holds no top-level view counts as a failure, which also makes
    // front() below valid.
    if (r.ok() && contents.views.empty()) r = {NibError::UnknownElement, name + ": no top-level view"};
    if (result) *result = r;
    if (!r.ok()) return nullptr;
    return contents.views.front();
}

} // namespace vq::ui::appkit
