/*
 * Passes the connection's login and logout results on to the window's account panel. The weak
 * window reference is locked for each result, so one that arrives after the window is gone does
 * nothing, and the lock keeps the window alive until the handler returns.
 */
#include "AccountResultsLink.h"

#include "app/account/VQUserViewController.h"

namespace vq::app {

void AccountResultsLink::onLoginSuccess() {
    auto w = window_.lock();
    if (!w) return;
    if (const auto& panel = w->userViewController()) {
        panel->loginSuccess();
        // The panel's account face turns to the logged-in one.
        panel->willShowUserView();
    }
    if (w->upBoxUserButton) w->upBoxUserButton->setImages("User_5.png");
    if (w->upBoxDeviceButton) w->upBoxDeviceButton->setImages("ShowDevice_2.png");
}

void AccountResultsLink::onLogoutSuccess() {
    auto w = window_.lock();
    if (!w) return;
    if (const auto& panel = w->userViewController()) {
        panel->logoutSuccess();
        if (panel->isDeviceViewShow() || panel->view()) panel->willShowUserView();
    }
}

std::shared_ptr<AccountResultsLink> linkAccountResults(sdk::CamConnection& connection,
                                                       const std::shared_ptr<VQMultiVideoWindowController>& window) {
    // A delegate already in place is never replaced, so a second call while the first link is
    // still set returns null.
    if (!window || connection.delegate()) return nullptr;
    auto link = std::make_shared<AccountResultsLink>(window);
    connection.setDelegate(link);
    return link;
}

} // namespace vq::app
