#pragma once
// The grid window as the device outline's window: the panel's requests reach the window's own
// operations (open a camera in the grid, bring its view forward, the dialogs, the folders, the LAN
// search). The grid answers all but the log-out and removal notices, which it has no use for.
#include <memory>

#include "app/account/VQUserViewController.h"

namespace vq::app {

class VQMultiVideoWindowController;

class GridOutlineLink : public VQUserViewControllerDelegate {
public:
    explicit GridOutlineLink(std::weak_ptr<VQMultiVideoWindowController> window) : window_(std::move(window)) {}
    bool respondsToSelector(ui::appkit::Selector s) const override;

    void OpenDevice(const sdk::TermDeviceRef& d) override;
    void termDeviceHasOpen(const sdk::TermDeviceRef& d) override;
    void addInternetDevice() override;
    void openInternetDeviceFolder(const sdk::TermDeviceRef& d) override;
    void setInternetDeviceProterty(const sdk::TermDeviceRef& d) override;
    void refreshLocalDevice() override;
    void openLocalDevice(const sdk::TermDeviceRef& d) override;
    void localTermDeviceHasOpen(const sdk::TermDeviceRef& d) override;
    void addLocalDevice() override;
    void openLocalDeviceFolder(const sdk::TermDeviceRef& d) override;
    void showLocalDeviceProtertyView(const sdk::TermDeviceRef& d) override;
    void showLocalUserProtertyView(const sdk::TermDeviceRef& d) override;
    void showLocalPasswordView(const sdk::TermDeviceRef& d) override;
    void changeLocalTermDeviceName(const sdk::TermDeviceRef& d, const std::string& name) override;

private:
    std::weak_ptr<VQMultiVideoWindowController> window_;
};

// Makes the window's account panel send its outline's requests to the window; the panel keeps
// the link. Nothing when the window has no panel.
void linkOutlineToGrid(const std::shared_ptr<VQMultiVideoWindowController>& window);

} // namespace vq::app
