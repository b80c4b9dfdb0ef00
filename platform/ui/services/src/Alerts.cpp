/*
 * Shows alerts and file choosers to the user in two ways, both reporting through a completion
 * callback. ModalAlerts keeps each request with its completion until an answer arrives for its id,
 * so the completion runs inside the answering call. ScriptedAlerts instead answers inside the show
 * call, taking steps in order from scripts filled beforehand, and reports a request that no step
 * fits to its failure handler. Both accept the same button range, fill in an empty start folder
 * with the home folder, and let go of the entry or step before calling the completion.
 */
#include "ui/services/Alerts.h"

#include <algorithm>

namespace vq::ui {

const char* AlertStyleName(AlertStyle style) {
    switch (style) {
    case AlertStyle::Informational:
        return "informational";
    case AlertStyle::Warning:
        return "warning";
    case AlertStyle::Critical:
        return "critical";
    }
    // Reached only when the value is none of the enumerators, as after a cast from an integer.
    return "?";
}

const char* ChooserKindName(ChooserKind kind) {
    switch (kind) {
    case ChooserKind::OpenFile:
        return "open-file";
    case ChooserKind::OpenFolder:
        return "open-folder";
    case ChooserKind::Save:
        return "save";
    }
    return "?";
}

// One line for failure messages, such as "alert warning|Title|Text|Yes,No". With no buttons given
// it ends at the last bar; the implied "OK" is not listed.
std::string AlertRequest::describe() const {
    std::string out = std::string("alert ") + AlertStyleName(style) + "|" + title + "|" + message + "|";
    for (size_t i = 0; i < buttons.size(); ++i)
        out += (i ? "," : "") + buttons[i];
    return out;
}

std::string ChooserRequest::describe() const {
    return std::string("chooser ") + ChooserKindName(kind) + "|" + title + "|" + startFolder;
}

namespace {

// The buttons as shown: none given means one "OK".
size_t ButtonCount(const AlertRequest& request) {
    return request.buttons.empty() ? 1 : request.buttons.size();
}

// Takes the request by value, so the start folder is filled in on a copy and the caller's request
// stays as it was.
ChooserRequest Resolved(ChooserRequest request, const std::string& home) {
    if (request.startFolder.empty()) request.startFolder = home;
    return request;
}

} // namespace

ModalAlerts::ModalAlerts(std::string homeFolder) : home_(std::move(homeFolder)) {}

void ModalAlerts::showAlert(const AlertRequest& request, AlertCompletion completion) {
    // Alerts and choosers draw from the same counter, so an id names one request across both
    // lists.
    alerts_.push_back({nextId_++, request, std::move(completion)});
}

void ModalAlerts::showChooser(const ChooserRequest& request, ChooserCompletion completion) {
    choosers_.push_back({nextId_++, Resolved(request, home_), std::move(completion)});
}

std::vector<ModalAlerts::PendingAlert> ModalAlerts::pendingAlerts() const {
    std::vector<PendingAlert> out;
    for (const auto& a : alerts_)
        out.push_back({a.id, a.request});
    return out;
}

std::vector<ModalAlerts::PendingChooser> ModalAlerts::pendingChoosers() const {
    std::vector<PendingChooser> out;
    for (const auto& c : choosers_)
        out.push_back({c.id, c.request});
    return out;
}

// Button is an index into the request's buttons, or -1 for dismissed without a choice. A request
// without buttons accepts -1 and 0, the implied "OK". An unknown id or a button out of range
// returns false and leaves the alert pending, so it can still be answered.
bool ModalAlerts::answerAlert(uint64_t id, int button) {
    auto it = std::find_if(alerts_.begin(), alerts_.end(), [&](const AlertEntry& a) { return a.id == id; });
    if (it == alerts_.end()) return false;
    if (button < -1 || button >= static_cast<int>(ButtonCount(it->request))) return false;
    // Taken out first: the completion may show the next alert.
    AlertCompletion completion = std::move(it->completion);
    alerts_.erase(it);
    if (completion) completion(button);
    return true;
}

bool ModalAlerts::answerChooser(uint64_t id, const ChooserAnswer& answer) {
    auto it = std::find_if(choosers_.begin(), choosers_.end(), [&](const ChooserEntry& c) { return c.id == id; });
    if (it == choosers_.end()) return false;
    // Moved out before the erase for the same reason as in answerAlert: the completion may add or
    // answer choosers, which could invalidate the iterator.
    ChooserCompletion completion = std::move(it->completion);
    choosers_.erase(it);
    if (completion) completion(answer);
    return true;
}

// Answers the owner's alerts with -1, then its choosers with a default answer. The ids are
// collected first because a completion may change the lists during the loops. An id that an
// earlier completion has already answered just gets false, and requests first shown by these
// completions stay pending.
void ModalAlerts::dismissOwner(ModalOwner owner) {
    std::vector<uint64_t> alertIds, chooserIds;
    for (const auto& a : alerts_)
        if (a.request.owner == owner) alertIds.push_back(a.id);
    for (const auto& c : choosers_)
        if (c.request.owner == owner) chooserIds.push_back(c.id);
    for (uint64_t id : alertIds)
        answerAlert(id, -1);
    for (uint64_t id : chooserIds)
        answerChooser(id, ChooserAnswer{});
}

ScriptedAlerts::ScriptedAlerts(FailureHandler onUnscripted, std::string homeFolder)
    : onUnscripted_(std::move(onUnscripted)), home_(std::move(homeFolder)) {}

ScriptedAlerts& ScriptedAlerts::answerAlert(int button, std::string expectMessage) {
    alertScript_.push_back({button, {}, std::move(expectMessage)});
    return *this;
}

ScriptedAlerts& ScriptedAlerts::answerAlertButton(std::string buttonTitle, std::string expectMessage) {
    // -2 marks a step that names its button by title; showAlert turns the title into an index once
    // the request's buttons are known.
    alertScript_.push_back({-2, std::move(buttonTitle), std::move(expectMessage)});
    return *this;
}

ScriptedAlerts& ScriptedAlerts::answerChooser(std::vector<std::string> paths) {
    chooserScript_.push_back(std::move(paths));
    return *this;
}

ScriptedAlerts& ScriptedAlerts::cancelChooser() {
    chooserScript_.push_back(std::nullopt);
    return *this;
}

void ScriptedAlerts::showAlert(const AlertRequest& request, AlertCompletion completion) {
    // Recorded before the script is looked at, so unscripted requests are listed too.
    alertsShown.push_back(request);
    if (alertScript_.empty()) {
        if (onUnscripted_) onUnscripted_("unscripted " + request.describe());
        return;
    }
    // The step leaves the script before the completion runs, so an alert shown from within the
    // completion takes the next step.
    AlertStep step = std::move(alertScript_.front());
    alertScript_.pop_front();
    // A different message is reported, but the step still goes on to answer the alert. An empty
    // expectMessage accepts whatever is shown.
    if (!step.expectMessage.empty() && step.expectMessage != request.message && onUnscripted_)
        onUnscripted_("expected message \"" + step.expectMessage + "\", shown " + request.describe());
    int button = step.button;
    if (button == -2) {
        // With buttons "Save" and "Cancel", the title "Cancel" gives index 1. A title that is not
        // there is reported and the completion is not called.
        std::vector<std::string> shown = request.buttons.empty() ? std::vector<std::string>{"OK"} : request.buttons;
        auto it = std::find(shown.begin(), shown.end(), step.buttonTitle);
        if (it == shown.end()) {
            if (onUnscripted_) onUnscripted_("no button \"" + step.buttonTitle + "\" in " + request.describe());
            return;
        }
        button = static_cast<int>(it - shown.begin());
    } else if (button < -1 || button >= static_cast<int>(ButtonCount(request))) {
        if (onUnscripted_) onUnscripted_("scripted button " + std::to_string(button) + " not in " + request.describe());
        return;
    }
    if (completion) completion(button);
}

void ScriptedAlerts::showChooser(const ChooserRequest& request, ChooserCompletion completion) {
    ChooserRequest resolved = Resolved(request, home_);
    choosersShown.push_back(resolved);
    if (chooserScript_.empty()) {
        if (onUnscripted_) onUnscripted_("unscripted " + resolved.describe());
        return;
    }
    auto step = std::move(chooserScript_.front());
    chooserScript_.pop_front();
    ChooserAnswer answer;
    // A step without a value is a scripted cancel and leaves the answer at its defaults. A step
    // with an empty list of paths still counts as confirmed.
    if (step) {
        answer.confirmed = true;
        answer.paths = std::move(*step);
    }
    if (completion) completion(answer);
}

} // namespace vq::ui
