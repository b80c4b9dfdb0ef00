#pragma once
// Acts on the UI model as a person would, by names: advances the loop's clock, finds views by name
// path, clicks, hovers, drags, types, presses keys and turns the wheel at a view's place on the
// screen, and writes the model as JSON. The programs run the same actions from the script file
// that VQ_UI_SCRIPT names, so a demo acts by names, not by pixel positions.
//
// A name path is "window/name/name...": the window by name, then each name searched depth-first
// below the view found for the one before (title-bar strip first, then content), so containers
// need not be listed; of several windows with the name, the first made in which the rest of the
// path names a view ("window[N]": the Nth such). A script has one command a line ('#' starts a
// comment; "..." quotes a word):
//   wait SEC                 the clock moves on SEC seconds (at most 3600)
//   waitfor PATH [SEC]       until PATH is shown, at most SEC (default 5, at most 600) seconds
//   waitgone PATH [SEC]      until PATH is not shown (or gone)
//   click PATH | doubleclick PATH | rightclick PATH | hover PATH
//   drag PATH DX DY          press at the view's centre, move by (DX, DY) in steps, release
//   wheel PATH DY            a wheel turn over the view
//   type TEXT                the text, key by key, to the key window's first responder
//   key NAME [shift] [control] [option] [command]    Tab, Return, Escape, Left, ...
//   close WINDOW             the window's close button
//   dump FILE                the model as JSON into FILE ("-": standard output)
//   quit                     ends the application
// A bad line stops the script; the result names its number.
#include <iosfwd>
#include <optional>
#include <string>

#include "ui/Application.h"

namespace vq::ui {

class Driver {
public:
    static constexpr double kMaxWaitSec = 3600;
    static constexpr double kMaxWaitForSec = 600;
    static constexpr double kDefaultWaitForSec = 5;

    explicit Driver(Application& app) : app_(app) {}

    // Dispatches everything due in the next sec seconds, each at its own due time, in order.
    void advance(double sec);

    Window* window(const std::string& name) const;
    View* find(const std::string& path) const;
    // Shown: the window is visible and the view is not hidden, nor any view it is in.
    bool isShown(const std::string& path) const;
    // The view's centre on the screens.
    Point screenCentre(const View& v) const;

    // False, with lastError(), when the path names no view that is shown and takes the pointer.
    bool click(const std::string& path, int clickCount = 1);
    bool rightClick(const std::string& path);
    bool hover(const std::string& path);
    bool drag(const std::string& path, double dx, double dy, int steps = 4);
    bool wheel(const std::string& path, double dy, double dx = 0);
    bool type(const std::string& text);
    bool key(Key key, unsigned modifiers = 0);
    // Advances in 1/60 s steps until pred() or maxSec passed; returns pred().
    bool waitUntil(const std::function<bool()>& pred, double maxSec);
    const std::string& lastError() const { return error_; }
    // Off: a script's dump writes nothing (its JSON is still made); for runs on untrusted scripts.
    void setFileOutput(bool on) { fileOutput_ = on; }

    // The model as JSON: windows front to back, then hidden ones, each with its views.
    std::string dump() const;

    struct ScriptResult {
        bool ok = true;
        int line = 0; // of the failing command
        std::string error;
        int commands = 0; // run
    };
    ScriptResult runScript(std::istream& in);
    ScriptResult runScriptFile(const std::string& path);
    // The script VQ_UI_SCRIPT names, if set; a failure is also written to standard error with the
    // file and line. Returns ok when no script is set.
    static ScriptResult runFromEnvironment(Application& app);

private:
    View* target(const std::string& path, bool needsPointer);
    bool runCommand(const std::vector<std::string>& words);

    Application& app_;
    std::string error_;
    bool fileOutput_ = true;
};

} // namespace vq::ui
