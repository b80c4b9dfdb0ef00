#pragma once
// The test window of the AppKit-style facade and its companions, loaded from the fixture files:
// a prompt-like window that fades and closes by itself, a track view on a borderless window, a
// window drawing by its alpha, and the idioms window (an outline of two groups with cell
// outlets, a pop-up with tags and a hidden item, a sheet with an open panel, an alert, a panel
// of the same file). Screenshots reuse them.
#include <string>
#include <vector>

#include "ui/appkit/Application.h"
#include "ui/appkit/Coordinates.h"
#include "ui/appkit/Timers.h"
#include "ui/appkit/Tracking.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Collections.h"
#include "ui/controls/Controls.h"
#include "ui/controls/ItemList.h"

namespace vq::ui::appkit::idioms {

// Registers every class the fixture files name (views, windows, objects and owners).
void registerClasses(ClassRegistry& registry = ClassRegistry::shared());

// ---- prompt: shows its message for showTime seconds, fades, closes 0.25 s later.
class IdiomsPromptController : public WindowController {
public:
    IdiomsPromptController() : WindowController("IdiomsPrompt") {}
    void setShowTime(float sec) { showTime_ = sec; }
    void setTitleStr(std::string t) { titleLabel_ = std::move(t); }
    void setMessageStr(std::string m) { messageLabel_ = std::move(m); }
    void windowDidLoad() override;
    void hide(ScheduledTimer&);
    void windowClose(ScheduledTimer&);
    Label* title = nullptr;
    Label* message = nullptr;

    static const ClassTable& table();
    const ClassTable& classTable() const override { return table(); }

private:
    std::string titleLabel_, messageLabel_;
    ScheduledTimer timer_, releaseTimer_;
    float showTime_ = 0;
};

// ---- the track view and its protocol.
class IdiomsTrackView;
namespace TrackSel {
inline constexpr Selector Entered = sel("onMouseEnteredTrackView:");
inline constexpr Selector Exited = sel("onMouseExitedTrackView:");
inline constexpr Selector Down = sel("onMouseDownTrackView:");
inline constexpr Selector Up = sel("onMouseUpTrackView:");
inline constexpr Selector Drag = sel("onMouseDragTrackView:");
} // namespace TrackSel

class IdiomsTrackViewDelegate : public Answering {
public:
    virtual void onMouseEnteredTrackView(IdiomsTrackView*) {}
    virtual void onMouseExitedTrackView(IdiomsTrackView*) {}
    virtual void onMouseDownTrackView(IdiomsTrackView*) {}
    virtual void onMouseUpTrackView(IdiomsTrackView*) {}
    virtual void onMouseDragTrackView(IdiomsTrackView*) {}
};

class IdiomsTrackView : public FlippableView, public NibObject {
public:
    static constexpr unsigned kTrackingOptions = 0x343;
    IdiomsTrackView();
    ~IdiomsTrackView() override;
    const char* className() const override { return "IdiomsTrackView"; }
    void setDelegate(IdiomsTrackViewDelegate* d) { delegate_.reset(d); }
    void setIsButtonTrackView(bool b) { isButton_ = b; }
    bool isButtonTrackView() const { return isButton_; }
    Point mousePosition() const { return mousePosition_; }
    uint64_t focusTrackingArea() const { return area_; }
    bool acceptsFirstResponder() const override { return true; }
    static const ClassTable& table();
    const ClassTable& classTable() const override { return table(); }

protected:
    bool handle(const Event& e) override;

private:
    Weak<IdiomsTrackViewDelegate> delegate_;
    uint64_t area_ = 0;
    Point mousePosition_;
    bool isButton_ = false;
    WindowDragLoop drag_;
};

class IdiomsTrackController : public WindowController {
public:
    IdiomsTrackController() : WindowController("IdiomsTrack") {}
    IdiomsTrackView* body = nullptr;
    IdiomsTrackView* pad = nullptr;
    static const ClassTable& table();
    const ClassTable& classTable() const override { return table(); }
};

// Borderless whatever it is made with, transparent and movable by its background.
class IdiomsCustomWindow : public Window {
public:
    IdiomsCustomWindow();
    const char* className() const override { return "IdiomsCustomWindow"; }
};

// ---- drawing by the window's alpha: above 0.7 the circle, else the pentagon.
class IdiomsAlphaView : public FlippableView, public NibObject {
public:
    const char* className() const override { return "IdiomsAlphaView"; }
    void awakeFromNib() override;
    bool showingPentagon() const { return showingPentagon_; }
    int shapeChanges() const { return shapeChanges_; }
    static const ClassTable& table();
    const ClassTable& classTable() const override { return table(); }

protected:
    void draw(Canvas& c) override;

private:
    std::string circleImage_, pentagonImage_;
    bool showingPentagon_ = false;
    int shapeChanges_ = 0;
};

class IdiomsAlphaController : public WindowController {
public:
    IdiomsAlphaController() : WindowController("IdiomsAlpha") {}
    IdiomsAlphaView* shape = nullptr;
    static const ClassTable& table();
    const ClassTable& classTable() const override { return table(); }
};

// ---- the outline's cell.
class IdiomsCellView : public FlippableView, public NibObject {
public:
    const char* className() const override { return "IdiomsCellView"; }
    ImageView* icon = nullptr;
    Label* text = nullptr;
    static const ClassTable& table();
    const ClassTable& classTable() const override { return table(); }
};

// ---- the idioms window.
class IdiomsWindowController : public WindowController, public OutlineDataSource {
public:
    struct Node {
        std::string title;
        std::vector<Node> children;
    };
    IdiomsWindowController();

    void windowDidLoad() override;
    void awakeFromNib() override { ++awakenings; }

    void qualityChanged(View* sender);
    void mirrorChanged(View* sender);
    void modeChanged(View* sender);
    void aliasEntered(View* sender);
    void aliasEdited(View* sender);
    void openFile(View* sender);
    void showAlert(View* sender);
    void showPanel(View* sender);
    void closePanel(View* sender);

    // OutlineDataSource: the cells come from "IdiomsCell", this controller their file's owner.
    int numberOfChildren(OutlineView&, OutlineItem item) override;
    OutlineItem child(OutlineView&, int index, OutlineItem item) override;
    bool isExpandable(OutlineView&, OutlineItem item) override;
    bool isGroupItem(OutlineView&, OutlineItem item) override;
    std::shared_ptr<View> viewFor(OutlineView&, OutlineItem item) override;

    OutlineView* outline = nullptr;
    PopUpButton* quality = nullptr;
    Button* mirror = nullptr;
    RadioGroup* mode = nullptr;
    TextField* alias = nullptr;
    TabView* tabs = nullptr;
    View* stage = nullptr;
    Window* panel = nullptr;

    std::vector<Node> groups;
    int awakenings = 0;
    int cellLoads = 0;
    std::vector<std::string> log; // what the actions and completions did
    NibLoadResult lastCellLoad;

    static const ClassTable& table();
    const ClassTable& classTable() const override { return table(); }
};

class IdiomsAppDelegate : public ApplicationDelegate {
public:
    bool respondsToSelector(Selector s) const override {
        return among(s,
                     {AppSel::DidFinishLaunching, AppSel::ShouldTerminateAfterLastWindowClosed, AppSel::WillTerminate});
    }
    void applicationDidFinishLaunching(const Notification&) override;
    bool applicationShouldTerminateAfterLastWindowClosed(AppKitApplication&) override { return true; }
    void applicationWillTerminate(const Notification&) override;
    static const ClassTable& table();
    const ClassTable& classTable() const override { return table(); }

    static std::vector<std::string>& journal(); // what instances did, across the run
    std::shared_ptr<IdiomsPromptController> prompt;
};

} // namespace vq::ui::appkit::idioms
