// Alerts as QMessageBox and choosers as Qt's own file dialog (the same on every platform), both
// opened with open(): the thread never enters a nested Qt loop for them.
#include "ui/qt/QtDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <unordered_set>

namespace vq::ui::qt {

namespace {
// The explicit size keeps text that follows an embedded NUL, which a plain C string conversion
// would cut off.
QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
} // namespace

QtDialogs::QtDialogs(Loop& loop, ModalAlerts& alerts)
    : loop_(loop), alerts_(alerts), alive_(std::make_shared<bool>(true)) {
    hook_ = loop_.addPassHook([this] { sync(); });
}

QtDialogs::~QtDialogs() {
    // The hook captures this, so it has to go before the members it reads. The dialogs have no Qt
    // parent and the two maps own them, which is why they are deleted here by hand.
    loop_.removePassHook(hook_);
    *alive_ = false;
    for (auto& [id, d] : alertDialogs_)
        delete d;
    for (auto& [id, d] : chooserDialogs_)
        delete d;
}

QDialog* QtDialogs::alertDialog(uint64_t id) const {
    auto it = alertDialogs_.find(id);
    return it == alertDialogs_.end() ? nullptr : it->second;
}

QDialog* QtDialogs::chooserDialog(uint64_t id) const {
    auto it = chooserDialogs_.find(id);
    return it == chooserDialogs_.end() ? nullptr : it->second;
}

// Brings the open dialogs in line with the pending requests, matched by id. With alerts 1 and 2
// pending and dialogs open for 2 and 3, it opens 1, leaves 2 alone and closes 3. A dialog the user
// has already answered keeps its map entry until its request is no longer pending, so it isn't
// opened a second time in between.
void QtDialogs::sync() {
    std::unordered_set<uint64_t> alerts, choosers;
    for (const auto& a : alerts_.pendingAlerts()) {
        alerts.insert(a.id);
        if (!alertDialogs_.count(a.id)) openAlert(a);
    }
    for (const auto& c : alerts_.pendingChoosers()) {
        choosers.insert(c.id);
        if (!chooserDialogs_.count(c.id)) openChooser(c);
    }
    auto closeEnded = [](std::unordered_map<uint64_t, QDialog*>& dialogs, const std::unordered_set<uint64_t>& live) {
        for (auto it = dialogs.begin(); it != dialogs.end();) {
            if (live.count(it->first)) {
                ++it;
                continue;
            }
            QDialog* d = it->second;
            it = dialogs.erase(it);
            // Dropping the connections before hiding means that closing a dialog whose request has
            // ended can't send an answer for it. The map entry is erased first, and erase() hands
            // back the next valid iterator.
            d->disconnect();
            d->hide();
            d->deleteLater(); // it may be inside its own signal
        }
    };
    closeEnded(alertDialogs_, alerts);
    closeEnded(chooserDialogs_, choosers);
}

void QtDialogs::openAlert(const ModalAlerts::PendingAlert& a) {
    const AlertRequest& r = a.request;
    auto* box = new QMessageBox;
    box->setWindowTitle(qs(r.title));
    box->setText(qs(r.title));
    box->setInformativeText(qs(r.message));
    box->setIcon(r.style == AlertStyle::Critical  ? QMessageBox::Critical
                 : r.style == AlertStyle::Warning ? QMessageBox::Warning
                                                  : QMessageBox::Information);
    // A request without buttons still needs a way out: it gets a single "OK", whose click is
    // answered as index 0.
    const std::vector<std::string> titles = r.buttons.empty() ? std::vector<std::string>{"OK"} : r.buttons;
    std::vector<QAbstractButton*> buttons;
    for (const auto& t : titles)
        buttons.push_back(box->addButton(qs(t), QMessageBox::ActionRole));
    // An index outside the buttons, such as -1 or 2 with two buttons, sets no default. The
    // downcast holds because addButton() with a text creates a QPushButton.
    if (r.defaultButton >= 0 && size_t(r.defaultButton) < buttons.size())
        box->setDefaultButton(static_cast<QPushButton*>(buttons[size_t(r.defaultButton)]));
    const uint64_t id = a.id;
    std::weak_ptr<bool> alive = alive_;
    // The answer is the button's position in the request's order, found by pointer in the captured
    // copy of the list; -1 means that no button matched.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [this, alive, id, buttons](QAbstractButton* b) {
        int index = -1;
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == b) index = int(i);
        // The answer is given in a turn of the loop, not inside Qt's signal. By then this object
        // may be gone, so the weak pointer is tested before alerts_ is touched; it expires when
        // alive_ is destroyed with its owner.
        loop_.post([this, alive, id, index] {
            if (!alive.expired()) alerts_.answerAlert(id, index);
        });
    });
    alertDialogs_[id] = box;
    box->open();
}

void QtDialogs::openChooser(const ModalAlerts::PendingChooser& c) {
    const ChooserRequest& r = c.request;
    auto* d = new QFileDialog(nullptr, qs(r.title), qs(r.startFolder));
    d->setOption(QFileDialog::DontUseNativeDialog);
    switch (r.kind) {
    case ChooserKind::OpenFile:
        d->setFileMode(r.allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        break;
    case ChooserKind::OpenFolder:
        d->setFileMode(QFileDialog::Directory);
        d->setOption(QFileDialog::ShowDirsOnly);
        break;
    case ChooserKind::Save:
        d->setAcceptMode(QFileDialog::AcceptSave);
        d->setFileMode(QFileDialog::AnyFile);
        if (!r.suggestedName.empty()) d->selectFile(qs(r.suggestedName));
        break;
    }
    QStringList filters;
    for (const auto& f : r.filters) {
        QStringList patterns;
        for (const auto& p : f.patterns)
            patterns << qs(p);
        // Builds Qt's filter syntax: the name Images with patterns *.png and *.jpg becomes "Images
        // (*.png *.jpg)". The two-argument arg() fills both places at once, so a "%2" inside a
        // name stays as it is.
        filters << QString("%1 (%2)").arg(qs(f.name), patterns.join(' '));
    }
    if (!filters.isEmpty()) d->setNameFilters(filters);
    const uint64_t id = c.id;
    std::weak_ptr<bool> alive = alive_;
    // The paths are read while the dialog still exists and travel by value in the posted answer,
    // since sync() may delete the dialog before that runs. Cancelling also sends an answer,
    // unconfirmed and with no paths.
    QObject::connect(d, &QDialog::finished, d, [this, alive, id, d](int result) {
        ChooserAnswer answer;
        answer.confirmed = result == QDialog::Accepted;
        if (answer.confirmed)
            for (const QString& p : d->selectedFiles())
                answer.paths.push_back(p.toStdString());
        loop_.post([this, alive, id, answer] {
            if (!alive.expired()) alerts_.answerChooser(id, answer);
        });
    });
    chooserDialogs_[id] = d;
    d->open();
}

} // namespace vq::ui::qt
