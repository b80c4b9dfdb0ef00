/*
 * Keeps one model window for each top-level handle of the UI thread. The change hook notes handles
 * and posts a single pass to the loop; syncNoted() takes the noted set and creates, updates or
 * forgets entries. update() copies the handle's state into the model with syncing set, so that the
 * model's move and resize callbacks do not write it back. In the other direction the delegate
 * methods turn a person's actions into calls on the handle. entries and handles are the two
 * directions of one mapping and change together.
 */
#include "ui/w32hooks/W32WindowMirror.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace vq::ui {
namespace {

thread_local W32WindowMirror* tlsMirror = nullptr;

std::string windowText(HWND hwnd) {
    const int n = GetWindowTextLengthA(hwnd);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    // Shrinks to what was really copied: the length asked for first may be larger than the text,
    // and the text may change between the calls.
    text.resize(static_cast<size_t>(GetWindowTextA(hwnd, text.data(), n + 1)));
    return text;
}

std::string className(HWND hwnd) {
    char name[256];
    return GetClassNameA(hwnd, name, sizeof name) > 0 ? name : "";
}

// WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a
// window with just WS_BORDER remains Borderless.
unsigned modelStyle(DWORD style) {
    // No frame is drawn for a window without a caption: the skin draws its own.
    if ((style & WS_CAPTION) != WS_CAPTION) return Borderless;
    unsigned s = Titled;
    if (style & WS_SYSMENU) s |= Closable;
    if (style & WS_MINIMIZEBOX) s |= Miniaturizable;
    if (style & WS_THICKFRAME) s |= Resizable;
    return s;
}

} // namespace

// Held by a shared pointer so that a posted pass can keep a weak one and do nothing once the
// mirror is gone.
struct W32WindowMirror::Impl : WindowDelegate {
    Application& app;
    DWORD uiThread = GetCurrentThreadId();
    struct Entry {
        std::unique_ptr<Window> window;
        std::shared_ptr<View> content; // the content set by setContent, kept across syncs
    };
    // update() may add an owner's entry while it holds an iterator to another; a std::map keeps
    // that iterator valid.
    std::map<HWND, Entry> entries;
    std::map<const Window*, HWND> handles;
    // Guards noted alone. The two maps have no lock and belong to the UI thread.
    std::mutex noted_m;
    std::set<HWND> noted; // changed since the last sync (any thread)
    std::atomic<bool> syncPosted{false};
    std::weak_ptr<Impl> self;
    bool syncing = false; // the model follows the handle: nothing goes back meanwhile

    explicit Impl(Application& a) : app(a) {}

    static void Heard(void* context, HWND hwnd, UINT change) {
        auto* impl = static_cast<Impl*>(context);
        {
            std::lock_guard<std::mutex> lk(impl->noted_m);
            impl->noted.insert(hwnd);
        }
        (void)change;
        // exchange returns the old value, so the first change of a batch posts the pass and later
        // ones only add to the set. The handle is inserted before this, so a pass already posted
        // finds it.
        if (!impl->syncPosted.exchange(true)) {
            std::weak_ptr<Impl> weak = impl->self;
            impl->app.loop().post([weak] {
                if (auto s = weak.lock()) {
                    // Cleared before the set is taken: a change that comes in between posts
                    // another pass, which at worst finds nothing to do. Clearing it afterwards
                    // could leave a noted handle waiting without a pass.
                    s->syncPosted = false;
                    s->syncNoted();
                }
            });
        }
    }

    // A top-level window of the UI thread: what the thread's window list holds (it leaves out
    // children and message-only windows).
    bool mirrored(HWND hwnd) const {
        // The callback can't capture, so the handle and the result travel in one pair through the
        // LPARAM; a match ends the enumeration early.
        std::pair<HWND, bool> probe{hwnd, false};
        EnumThreadWindows(
            uiThread,
            [](HWND h, LPARAM p) -> BOOL {
                auto* pr = reinterpret_cast<std::pair<HWND, bool>*>(p);
                if (h != pr->first) return TRUE;
                pr->second = true;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&probe));
        return probe.second;
    }

    // Returns the existing window, null for a handle that is not mirrored, or a new one already
    // brought up to date.
    Window* ensure(HWND hwnd) {
        auto it = entries.find(hwnd);
        if (it != entries.end()) return it->second.window.get();
        if (!mirrored(hwnd)) return nullptr;
        Entry e;
        e.window = std::make_unique<Window>(className(hwnd), Rect{0, 0, 0, 0}, Borderless);
        e.window->setDelegate(this);
        Window* w = e.window.get();
        // A press where the handle answers HTCAPTION (a skin's caption band) drags the model window,
        // as the input bridge drags the handle.
        w->setCaptionTest([this, hwnd, w](Point p) {
            // p is relative to the model window and the hit test wants screen coordinates: a frame
            // at (100, 80) and p = (10, 30) give (110, 110). A press in the model's own title
            // strip is excluded, as that lies above the handle.
            const Rect f = w->frame();
            const LPARAM at = MAKELPARAM(static_cast<int>(f.x + p.x), static_cast<int>(f.y + p.y));
            return p.y >= w->titleBarHeight() && IsWindow(hwnd) && SendMessageA(hwnd, WM_NCHITTEST, 0, at) == HTCAPTION;
        });
        // Both maps are filled before update(), which finds its window through entries.
        handles[w] = hwnd;
        entries.emplace(hwnd, std::move(e));
        update(hwnd);
        return w;
    }

    void forget(HWND hwnd) {
        auto it = entries.find(hwnd);
        if (it == entries.end()) return;
        // Windows it owned lose their owner before it goes.
        for (auto& [h, e] : entries)
            if (e.window->owner() == it->second.window.get()) e.window->setOwner(nullptr);
        handles.erase(it->second.window.get());
        // The delegate goes before orderOut(), so hiding the window can't call back into this
        // object; the entry is erased last because it owns the window used until then.
        it->second.window->setDelegate(nullptr);
        it->second.window->orderOut();
        entries.erase(it);
    }

    void update(HWND hwnd) {
        auto it = entries.find(hwnd);
        if (it == entries.end()) return;
        Window& w = *it->second.window;
        syncing = true;
        const DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
        const DWORD exStyle = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
        // The style comes before the frame, since the height of the title strip read below depends
        // on it.
        if (w.style() != modelStyle(style)) w.setStyle(modelStyle(style));
        RECT r{};
        GetWindowRect(hwnd, &r);
        // The model's title strip lies above the handle's rectangle, which is all client area.
        const double strip = w.titleBarHeight();
        // With a strip of 20, a handle from top 100 to bottom 400 gives a frame at y = 80 with
        // height 320. moveHandle() does the reverse: 80 + 20 = 100 and 320 - 20 = 300.
        const Rect frame{double(r.left), r.top - strip, double(r.right - r.left), r.bottom - r.top + strip};
        if (!(w.frame() == frame)) w.setFrame(frame);
        const std::string title = windowText(hwnd);
        if (w.title() != title) w.setTitle(title);
        // The tool flag is tested first, so a window that is both tool and top-most gets the
        // PopUpMenu level.
        const int level = (exStyle & WS_EX_TOOLWINDOW) ? WindowLevel::PopUpMenu
                          : (exStyle & WS_EX_TOPMOST)  ? WindowLevel::Floating
                                                       : WindowLevel::Normal;
        if (w.level() != level) w.setLevel(level);
        const bool enabled = IsWindowEnabled(hwnd) != FALSE;
        w.setEnabled(enabled);
        Window* owner = nullptr;
        // The owner may not have a model window yet, so it is made here; an owner that is not
        // mirrored leaves null.
        if (HWND o = GetWindow(hwnd, GW_OWNER)) owner = ensure(o);
        if (w.owner() != owner) w.setOwner(owner);
        const bool shown = IsWindowVisible(hwnd) && !IsIconic(hwnd);
        if (shown && !w.isVisible()) w.orderFront();
        if (!shown && w.isVisible()) w.orderOut();
        // The isKey() test keeps a sync from raising the active window again when it already has
        // the key.
        if (shown && GetActiveWindow() == hwnd && !w.isKey()) w.makeKeyAndOrderFront();
        syncing = false;
    }

    void syncNoted() {
        std::set<HWND> now;
        {
            // The set is swapped out and the lock released before the work starts: a change heard
            // during the pass locks the same mutex, which is not recursive.
            std::lock_guard<std::mutex> lk(noted_m);
            now.swap(noted);
        }
        for (HWND hwnd : now) {
            if (!IsWindow(hwnd) || (entries.count(hwnd) && !mirrored(hwnd))) {
                forget(hwnd); // gone, or made a child
                continue;
            }
            if (entries.count(hwnd))
                update(hwnd);
            else
                ensure(hwnd);
        }
        // Activation may have moved to a window that was not noted: the key window follows it.
        if (auto it = entries.find(GetActiveWindow());
            it != entries.end() && it->second.window->isVisible() && !it->second.window->isKey())
            it->second.window->makeKeyAndOrderFront();
    }

    HWND handleOf(const Window& w) const {
        auto it = handles.find(&w);
        return it == handles.end() ? nullptr : it->second;
    }

    // What a person does to a model window goes to the handle, which then reports back.
    bool windowShouldClose(Window& w) override {
        // Posted, not sent, so the handle's procedure does not run inside the model's callback.
        // The answer is false because the model window goes only when the handle does; a program
        // may decline to close.
        if (HWND hwnd = handleOf(w)) PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return false;
    }
    void windowDidMove(Window& w) override { moveHandle(w); }
    void windowDidResize(Window& w) override { moveHandle(w); }
    void moveHandle(Window& w) {
        // update() sets frames on the model as well; without this test each of those would move
        // the handle again.
        if (syncing) return;
        HWND hwnd = handleOf(w);
        if (!hwnd) return;
        const Rect f = w.frame();
        const double strip = w.titleBarHeight();
        MoveWindow(hwnd, int(f.x), int(f.y + strip), int(f.width), int(f.height - strip), TRUE);
    }
};

W32WindowMirror::W32WindowMirror(Application& app) : impl_(std::make_shared<Impl>(app)) {
    Object::checkUiThread("W32WindowMirror::W32WindowMirror");
    // Set before the hook is added, as Heard copies it into the pass it posts.
    impl_->self = impl_;
    tlsMirror = this;
    // Hooked before the enumeration, so a window that appears in between is not missed; one seen
    // both ways still gets a single entry through ensure().
    W32AddWindowChangeHook(&Impl::Heard, impl_.get());
    EnumThreadWindows(
        impl_->uiThread,
        [](HWND hwnd, LPARAM p) -> BOOL {
            reinterpret_cast<Impl*>(p)->ensure(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(impl_.get()));
}

W32WindowMirror::~W32WindowMirror() {
    // The hook holds a raw pointer to the Impl, so it is removed before anything is taken down.
    W32RemoveWindowChangeHook(&Impl::Heard, impl_.get());
    if (tlsMirror == this) tlsMirror = nullptr;
    // The handles are copied first because forget() erases from the map being walked.
    std::vector<HWND> all;
    for (auto& [hwnd, e] : impl_->entries)
        all.push_back(hwnd);
    // Owned windows first, so no model window outlives the owner it names.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        impl_->forget(*it);
}

W32WindowMirror* W32WindowMirror::current() {
    return tlsMirror;
}

Window* W32WindowMirror::windowFor(HWND hwnd) {
    return impl_->ensure(hwnd);
}

HWND W32WindowMirror::handleFor(const Window& window) const {
    return impl_->handleOf(window);
}

size_t W32WindowMirror::count() const {
    return impl_->entries.size();
}

void W32WindowMirror::sync() {
    impl_->syncNoted();
}

bool W32WindowMirror::setContent(HWND hwnd, std::shared_ptr<View> content) {
    Window* w = impl_->ensure(hwnd);
    if (!w) return false;
    // ensure() has succeeded, so this finds the existing entry and does not create an empty one.
    auto& entry = impl_->entries[hwnd];
    entry.content = content;
    w->setContentView(content ? std::move(content) : std::make_shared<View>("content"));
    return true;
}

} // namespace vq::ui
