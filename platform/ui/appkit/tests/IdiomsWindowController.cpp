/*
 * Puts the toolkit's idioms to work: a prompt that closes itself, a view that reports the pointer
 * and drags its window, a view whose picture follows the window's alpha, a window of controls over
 * an outline, and an application delegate. Factories registered by name and class tables of
 * outlets and actions connect these classes to interface files, so registration has to come before
 * loading. Sheet handlers test a weak reference before they write to their controller, whereas the
 * prompt's timers hold it strongly until its window has closed.
 */
#include "IdiomsWindowController.h"

#include "ui/Application.h"
#include "ui/appkit/Alerts.h"
#include "ui/appkit/Animator.h"

namespace vq::ui::appkit::idioms {

// The names are plain strings, so the compiler does not notice when one no longer matches. Each
// factory makes a new object: windows have a single owner, the rest are shared.
void registerClasses(ClassRegistry& r) {
    r.registerView("IdiomsTrackView", [] { return std::make_shared<IdiomsTrackView>(); });
    r.registerView("IdiomsAlphaView", [] { return std::make_shared<IdiomsAlphaView>(); });
    r.registerView("IdiomsCellView", [] { return std::make_shared<IdiomsCellView>(); });
    r.registerWindow("IdiomsCustomWindow", [] { return std::make_unique<IdiomsCustomWindow>(); });
    r.registerObject("IdiomsAppDelegate", [] { return std::make_shared<IdiomsAppDelegate>(); });
    r.registerOwner("IdiomsPromptController", [] { return std::make_shared<IdiomsPromptController>(); });
    r.registerOwner("IdiomsTrackController", [] { return std::make_shared<IdiomsTrackController>(); });
    r.registerOwner("IdiomsAlphaController", [] { return std::make_shared<IdiomsAlphaController>(); });
    r.registerOwner("IdiomsWindowController", [] { return std::make_shared<IdiomsWindowController>(); });
}

// ---- prompt

const ClassTable& IdiomsPromptController::table() {
    static const ClassTable t =
        ClassTableOf<IdiomsPromptController>("IdiomsPromptController", &WindowController::table())
            .outlet("title", &IdiomsPromptController::title)
            .outlet("message", &IdiomsPromptController::message);
    return t;
}

// The timer starts when the window is loaded, not when it is shown, and the texts and the show
// time are read here once; set them before the first call that loads the window.
void IdiomsPromptController::windowDidLoad() {
    WindowController::windowDidLoad();
    window_->setOpaque(false);
    window_->setAlpha(1.0);
    title->setText(titleLabel_);
    message->setText(messageLabel_);
    // Passing the controller as the target keeps it alive until the timer fires, which is what
    // lets the handler use a plain this. It requires that the controller be owned by a shared_ptr.
    timer_ = scheduleTimer(showTime_, false, shared_from_this(), [this](ScheduledTimer& t) { hide(t); });
}

void IdiomsPromptController::hide(ScheduledTimer&) {
    animator(*window_).setAlphaValue(0.0);
    // Leaves the fade its quarter of a second before the window closes, and holds the controller
    // for that time, since the first timer fires just once and then lets it go.
    releaseTimer_ = scheduleTimer(0.25, false, shared_from_this(), [this](ScheduledTimer& t) { windowClose(t); });
}

void IdiomsPromptController::windowClose(ScheduledTimer&) {
    window_->close();
}

// ---- track view

IdiomsTrackView::IdiomsTrackView() {
    // The rectangle is left empty because the options ask for the visible part, which follows the
    // view's size. The view is the area's owner, so the destructor must remove the area.
    area_ = appkit::addTrackingArea(*this, {}, kTrackingOptions, this);
}

IdiomsTrackView::~IdiomsTrackView() {
    removeTrackingArea(area_);
    delegate_.reset(nullptr);
}

const ClassTable& IdiomsTrackView::table() {
    static const ClassTable t = ClassTableOf<IdiomsTrackView>("IdiomsTrackView");
    return t;
}

// Turns window events into delegate calls. A report goes out if the delegate is still there and
// answers the selector; for the types named here the event counts as handled either way.
bool IdiomsTrackView::handle(const Event& e) {
    auto report = [this](Selector s, void (IdiomsTrackViewDelegate::*m)(IdiomsTrackView*)) {
        sendIfAnswers(delegate_, s, [&](IdiomsTrackViewDelegate& d) { (d.*m)(this); });
    };
    // The drag loop takes only the button's events, as an area without EnabledDuringMouseDrag.
    const bool tracking =
        e.type == EventType::MouseEntered || e.type == EventType::MouseExited || e.type == EventType::MouseMoved;
    if (tracking && drag_.isActive()) return true;
    switch (e.type) {
    case EventType::MouseEntered:
    case EventType::MouseMoved: // again on every move: controls hidden while the pointer stood still show
        report(TrackSel::Entered, &IdiomsTrackViewDelegate::onMouseEnteredTrackView);
        return true;
    case EventType::MouseExited:
        report(TrackSel::Exited, &IdiomsTrackViewDelegate::onMouseExitedTrackView);
        return true;
    case EventType::MouseDown:
        // Without a delegate the press ends here: no position is kept and no drag begins, so the
        // drag events that follow move nothing.
        if (!delegate_) return true;
        mousePosition_ = e.window ? locationInWindow(*e.window, e.location) : e.location;
        report(TrackSel::Down, &IdiomsTrackViewDelegate::onMouseDownTrackView);
        // The delegate hears of the press first; the drag then takes the moves and the release. A
        // button area skips this, so its release reaches the report below.
        if (!isButton_) drag_.begin(*this, e);
        return true;
    case EventType::MouseDragged:
        return drag_.take(e) || true;
    case EventType::MouseUp:
        if (drag_.take(e)) return true; // the drag loop consumed the release
        report(TrackSel::Up, &IdiomsTrackViewDelegate::onMouseUpTrackView);
        return true;
    default:
        return false;
    }
}

const ClassTable& IdiomsTrackController::table() {
    static const ClassTable t = ClassTableOf<IdiomsTrackController>("IdiomsTrackController", &WindowController::table())
                                    .outlet("body", &IdiomsTrackController::body)
                                    .outlet("pad", &IdiomsTrackController::pad);
    return t;
}

IdiomsCustomWindow::IdiomsCustomWindow() : Window({}, {0, 0, 480, 360}, Borderless) {
    setAlpha(1.0);
    setOpaque(false);
    setMovableByBackground(true);
}

// ---- alpha view

const ClassTable& IdiomsAlphaView::table() {
    static const ClassTable t = ClassTableOf<IdiomsAlphaView>("IdiomsAlphaView");
    return t;
}

void IdiomsAlphaView::awakeFromNib() {
    circleImage_ = "logo72";
    pentagonImage_ = "pentagon";
}

void IdiomsAlphaView::draw(Canvas& c) {
    c.fill(bounds(), Colour{0, 0, 0, 0});
    Window* w = window();
    const double alpha = w ? w->alpha() : 1;
    const bool wasPentagon = showingPentagon_;
    // 0.7 itself already gives the pentagon: 0.71 shows the circle, 0.7 and 0.2 the pentagon.
    // Without a window alpha counts as 1, the circle.
    showingPentagon_ = !(alpha > 0.7);
    c.image(showingPentagon_ ? pentagonImage_ : circleImage_, {0, 0, bounds().width, bounds().height});
    if (wasPentagon != showingPentagon_ && w) {
        ++shapeChanges_;
        w->setHasShadow(false); // the shadow takes the outline of the new shape
        w->setHasShadow(true);
    }
}

const ClassTable& IdiomsAlphaController::table() {
    static const ClassTable t = ClassTableOf<IdiomsAlphaController>("IdiomsAlphaController", &WindowController::table())
                                    .outlet("shape", &IdiomsAlphaController::shape);
    return t;
}

// ---- cell

const ClassTable& IdiomsCellView::table() {
    static const ClassTable t = ClassTableOf<IdiomsCellView>("IdiomsCellView")
                                    .outlet("icon", &IdiomsCellView::icon)
                                    .outlet("text", &IdiomsCellView::text);
    return t;
}

// ---- the idioms window

IdiomsWindowController::IdiomsWindowController() : WindowController("IdiomsWindowController") {
    // The outline's items are the addresses of these nodes, so adding or removing elements while
    // it shows them would leave it with dangling pointers until it is reloaded.
    groups = {{"LAN", {{"Porch", {}}, {"Garage", {}}}}, {"Cloud", {{"Office", {}}}}};
}

const ClassTable& IdiomsWindowController::table() {
    static const ClassTable t =
        ClassTableOf<IdiomsWindowController>("IdiomsWindowController", &WindowController::table())
            .outlet("outline", &IdiomsWindowController::outline)
            .outlet("quality", &IdiomsWindowController::quality)
            .outlet("mirror", &IdiomsWindowController::mirror)
            .outlet("mode", &IdiomsWindowController::mode)
            .outlet("alias", &IdiomsWindowController::alias)
            .outlet("tabs", &IdiomsWindowController::tabs)
            .outlet("stage", &IdiomsWindowController::stage)
            .outlet("panel", &IdiomsWindowController::panel)
            .action("qualityChanged:", &IdiomsWindowController::qualityChanged)
            .action("mirrorChanged:", &IdiomsWindowController::mirrorChanged)
            .action("modeChanged:", &IdiomsWindowController::modeChanged)
            .action("aliasEntered:", &IdiomsWindowController::aliasEntered)
            .action("aliasEdited:", &IdiomsWindowController::aliasEdited)
            .action("openFile:", &IdiomsWindowController::openFile)
            .action("showAlert:", &IdiomsWindowController::showAlert)
            .action("showPanel:", &IdiomsWindowController::showPanel)
            .action("closePanel:", &IdiomsWindowController::closePanel);
    return t;
}

void IdiomsWindowController::windowDidLoad() {
    WindowController::windowDidLoad();
    // The source must be set before the reload asks it for rows, and the groups can be expanded
    // after that. The loop takes references because the address is what identifies an item.
    outline->setDataSource(this);
    outline->reloadData();
    for (auto& g : groups)
        outline->expandItem(&g);
    setAnimation(*stage, "subviews", {TransitionType::Push, Edge::Right});
}

void IdiomsWindowController::qualityChanged(View*) {
    log.push_back("quality:" + std::to_string(quality->list().selectedTag()));
}
void IdiomsWindowController::mirrorChanged(View*) {
    log.push_back(std::string("mirror:") + buttonStateName(mirror->state()));
}
void IdiomsWindowController::modeChanged(View*) {
    log.push_back("mode:" + std::to_string(mode->selectedIndex()));
}
void IdiomsWindowController::aliasEntered(View*) {
    log.push_back("alias:" + alias->value());
}
void IdiomsWindowController::aliasEdited(View*) {
    log.push_back("aliasEdited:" + alias->value());
}

void IdiomsWindowController::openFile(View*) {
    OpenPanel p;
    p.canChooseFiles = true;
    p.message = "Choose a firmware file";
    // The sheet may answer after the controller is gone, so a weak reference is tested before this
    // is touched; a strong one would keep the controller alive for as long as the handler exists.
    std::weak_ptr<WindowController> self = weak_from_this();
    p.beginSheetModalForWindow(*window(), [this, self](int response, const std::vector<std::string>& paths) {
        if (self.expired()) return;
        log.push_back(response == ModalResult::OK && !paths.empty() ? "open:" + paths.front() : "open:cancel");
    });
}

void IdiomsWindowController::showAlert(View*) {
    Alert a;
    a.messageText = "Remove the camera?";
    a.informativeText = "Its recordings stay on the card.";
    a.addButtonWithTitle("Remove");
    a.addButtonWithTitle("Cancel");
    std::weak_ptr<WindowController> self = weak_from_this();
    a.beginSheetModalForWindow(*window(), [this, self](int response) {
        if (!self.expired()) log.push_back("alert:" + std::to_string(response));
    });
}

void IdiomsWindowController::showPanel(View*) {
    panel->makeKeyAndOrderFront();
    log.push_back("panel");
}
void IdiomsWindowController::closePanel(View*) {
    panel->close();
    log.push_back("closePanel");
}

namespace {
// An outline item is an untyped address given out by child; null stands for the root and must be
// told apart before this is used.
const IdiomsWindowController::Node* node(OutlineItem item) {
    return static_cast<const IdiomsWindowController::Node*>(item);
}
} // namespace

int IdiomsWindowController::numberOfChildren(OutlineView&, OutlineItem item) {
    return item ? int(node(item)->children.size()) : int(groups.size());
}
OutlineItem IdiomsWindowController::child(OutlineView&, int index, OutlineItem item) {
    return item ? &node(item)->children[size_t(index)] : &groups[size_t(index)];
}
bool IdiomsWindowController::isExpandable(OutlineView&, OutlineItem item) {
    return !node(item)->children.empty();
}
bool IdiomsWindowController::isGroupItem(OutlineView&, OutlineItem item) {
    // Compares addresses, not titles, so a camera named like a group is still no group.
    for (auto& g : groups)
        if (&g == item) return true;
    return false;
}
// Loads a new cell on each call, with this controller as the file's owner, and counts the calls.
// If the view is of another class or missing, it is returned as it came, without text and icon.
std::shared_ptr<View> IdiomsWindowController::viewFor(OutlineView& o, OutlineItem item) {
    ++cellLoads;
    auto v = loadViewNib(*AppKitApplication::shared().resources(), "IdiomsCell", *this, &lastCellLoad);
    auto* cell = dynamic_cast<IdiomsCellView*>(v.get());
    if (!cell) return v;
    cell->text->setText(node(item)->title);
    cell->icon->setImageNamed(isGroupItem(o, item) ? "group" : "camera");
    return v;
}

// ---- application delegate

const ClassTable& IdiomsAppDelegate::table() {
    static const ClassTable t = ClassTableOf<IdiomsAppDelegate>("IdiomsAppDelegate");
    return t;
}

// One journal for the whole process, whichever delegate writes to it; a test clears it before it
// compares.
std::vector<std::string>& IdiomsAppDelegate::journal() {
    static std::vector<std::string> j;
    return j;
}

void IdiomsAppDelegate::applicationDidFinishLaunching(const Notification&) {
    journal().push_back("launched");
    prompt = std::make_shared<IdiomsPromptController>();
    // The show time and message come before window(), which loads the file and so reads them. If
    // loading fails there are no timers either, and the reset below ends the prompt.
    prompt->setShowTime(1.0);
    prompt->setMessageStr("Searching the LAN");
    if (Window* w = prompt->window()) w->makeKeyAndOrderFront();
    prompt.reset(); // the prompt keeps itself through its timers
}

void IdiomsAppDelegate::applicationWillTerminate(const Notification&) {
    const int64_t before = Application::shared().loop().nowUs();
    runUntilDate(0.5); // the last notices go out before the end
    journal().push_back("terminating after " + std::to_string((Application::shared().loop().nowUs() - before) / 1000) +
                        " ms");
}

} // namespace vq::ui::appkit::idioms
