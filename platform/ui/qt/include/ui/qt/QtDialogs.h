#pragma once
// The alerts service's pending alerts and choosers shown as Qt dialogs, opened without a nested Qt
// loop (no exec()); the user's answer is posted into the model's loop and ends the request there,
// which runs its completion. A request that ended otherwise (its owner closed) takes its dialog.
#include <cstdint>
#include <unordered_map>

#include "ui/Loop.h"
#include "ui/services/Alerts.h"

class QDialog;

namespace vq::ui::qt {

class QtDialogs {
public:
    // Follows the alerts after every pass of the loop.
    QtDialogs(Loop& loop, ModalAlerts& alerts);
    ~QtDialogs();
    QtDialogs(const QtDialogs&) = delete;
    QtDialogs& operator=(const QtDialogs&) = delete;

    // Opens a dialog for each request not yet shown and closes those whose request ended.
    void sync();
    // The dialog of a pending alert or chooser (by its id), or null.
    QDialog* alertDialog(uint64_t id) const;
    QDialog* chooserDialog(uint64_t id) const;

private:
    void openAlert(const ModalAlerts::PendingAlert& a);
    void openChooser(const ModalAlerts::PendingChooser& c);

    Loop& loop_;
    ModalAlerts& alerts_;
    int hook_ = 0;
    std::unordered_map<uint64_t, QDialog*> alertDialogs_, chooserDialogs_;
    std::shared_ptr<bool> alive_;
};

} // namespace vq::ui::qt
