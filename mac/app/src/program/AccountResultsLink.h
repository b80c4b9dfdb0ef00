#pragma once
// The program's stand-in for the account results of the grid window: a log-in or log-out of the
// connection reaches the window's account panel (which fills its device outline) and the upper
// toolbar's account images. It is given to a connection that has no delegate of its own yet, so
// the window's own handling takes over once it sets one.
#include <memory>

#include "app/main/VQMultiVideoWindowController.h"
#include "session/CamConnection.h"
#include "session/CamConnectionDelegate.h"

namespace vq::app {

class AccountResultsLink : public sdk::CamConnectionDelegate {
public:
    explicit AccountResultsLink(std::weak_ptr<VQMultiVideoWindowController> window) : window_(std::move(window)) {}
    void onLoginSuccess() override;
    void onLogoutSuccess() override;

private:
    std::weak_ptr<VQMultiVideoWindowController> window_;
};

// Gives the connection a link to the window when the connection has no delegate; the link
// returned is to be kept alive by the caller (the connection holds it weakly). Null when nothing
// was linked.
std::shared_ptr<AccountResultsLink> linkAccountResults(sdk::CamConnection& connection,
                                                       const std::shared_ptr<VQMultiVideoWindowController>& window);

} // namespace vq::app
