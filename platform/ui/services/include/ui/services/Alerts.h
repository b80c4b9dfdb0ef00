// Alerts and file choosers. Both are modal as state plus a completion: a request is shown, and
// its completion runs once with the answer. The widget model shows the real ones; the double
// answers from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vq::ui {

class Window;

// The window an alert or chooser belongs to (shown as a sheet on it when sheet is set); null for
// an application-wide one. The services only compare it.
using ModalOwner = const Window*;

enum class AlertStyle { Informational, Warning, Critical };
const char* AlertStyleName(AlertStyle style);

struct AlertRequest {
    AlertStyle style = AlertStyle::Informational;
    std::string title;
    std::string message;
    std::vector<std::string> buttons; // in order; none means one "OK"
    int defaultButton = 0;            // index into buttons
    ModalOwner owner = nullptr;
    bool sheet = false;

    // "style|title|message|button,button" for failures and logs.
    std::string describe() const;
};

// The index of the button chosen; -1 when the alert was dismissed without one (its owner closed).
using AlertCompletion = std::function<void(int button)>;

enum class ChooserKind { OpenFile, OpenFolder, Save };
const char* ChooserKindName(ChooserKind kind);

struct FileFilter {
    std::string name;                  // "All Files (*.*)"
    std::vector<std::string> patterns; // "*.*", "*.bin"
};

struct ChooserRequest {
    ChooserKind kind = ChooserKind::OpenFile;
    std::string title;       // or the prompt text
    std::string startFolder; // empty: the user's home folder
    std::vector<FileFilter> filters;
    bool allowMultiple = false;
    std::string suggestedName; // Save
    ModalOwner owner = nullptr;
    bool sheet = false;

    std::string describe() const;
};

struct ChooserAnswer {
    bool confirmed = false;
    std::vector<std::string> paths; // absolute, when confirmed
};
using ChooserCompletion = std::function<void(const ChooserAnswer&)>;

class Alerts {
public:
    virtual ~Alerts() = default;
    virtual void showAlert(const AlertRequest& request, AlertCompletion completion) = 0;
    virtual void showChooser(const ChooserRequest& request, ChooserCompletion completion) = 0;
};

// The real alerts: every request shown becomes pending state that the widget model presents
// (reading pendingAlerts and pendingChoosers, as a sheet on the owner or a modal window) and ends
// with answerAlert or answerChooser; a closing owner window dismisses its own. A chooser that
// names no start folder starts in the home folder given here.
class ModalAlerts final : public Alerts {
public:
    struct PendingAlert {
        uint64_t id;
        AlertRequest request;
    };
    struct PendingChooser {
        uint64_t id;
        ChooserRequest request;
    };

    explicit ModalAlerts(std::string homeFolder);
    void showAlert(const AlertRequest& request, AlertCompletion completion) override;
    void showChooser(const ChooserRequest& request, ChooserCompletion completion) override;

    std::vector<PendingAlert> pendingAlerts() const;
    std::vector<PendingChooser> pendingChoosers() const;
    // Runs the completion once and ends the request; false when the id is not pending or the
    // button is out of range (-1, dismissal, is always accepted).
    bool answerAlert(uint64_t id, int button);
    bool answerChooser(uint64_t id, const ChooserAnswer& answer);
    // Dismisses every request of the owner (its window closes): alerts get -1, choosers a cancel.
    void dismissOwner(ModalOwner owner);

private:
    struct AlertEntry {
        uint64_t id;
        AlertRequest request;
        AlertCompletion completion;
    };
    struct ChooserEntry {
        uint64_t id;
        ChooserRequest request;
        ChooserCompletion completion;
    };
    std::string home_;
    uint64_t nextId_ = 1;
    std::vector<AlertEntry> alerts_;
    std::vector<ChooserEntry> choosers_;
};

// The double: answers scripted in order. A request with no scripted answer left is reported to
// the failure handler with its description (tests pass one that fails the test) and gets no
// completion. Every request shown is recorded.
class ScriptedAlerts final : public Alerts {
public:
    using FailureHandler = std::function<void(const std::string& what)>;
    explicit ScriptedAlerts(FailureHandler onUnscripted, std::string homeFolder = {});

    // The next alert is answered with this button index; expectMessage, when not empty, must
    // be the alert's message (a mismatch is reported).
    ScriptedAlerts& answerAlert(int button, std::string expectMessage = {});
    // The next alert is answered by the button with this title (one that lacks it is reported).
    ScriptedAlerts& answerAlertButton(std::string buttonTitle, std::string expectMessage = {});
    ScriptedAlerts& answerChooser(std::vector<std::string> paths);
    ScriptedAlerts& cancelChooser();

    void showAlert(const AlertRequest& request, AlertCompletion completion) override;
    void showChooser(const ChooserRequest& request, ChooserCompletion completion) override;

    // Answers scripted but not used.
    size_t unusedAnswers() const { return alertScript_.size() + chooserScript_.size(); }
    std::vector<AlertRequest> alertsShown;
    std::vector<ChooserRequest> choosersShown; // start folders as resolved

private:
    struct AlertStep {
        int button;
        std::string buttonTitle;
        std::string expectMessage;
    };
    FailureHandler onUnscripted_;
    std::string home_;
    std::deque<AlertStep> alertScript_;
    std::deque<std::optional<std::vector<std::string>>> chooserScript_;
};

} // namespace vq::ui
