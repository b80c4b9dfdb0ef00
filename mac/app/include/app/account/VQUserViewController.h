#pragma once
// The account panel of the main window: the cloud account's log-in forms and, once logged in or
// after a LAN search, the device outline. It shows one face at a time, the account forms or the
// device list; the window places it in its panel area and removes it again.
//
// This is the panel's outward side: its faces are still empty views of its interface file.
#include <memory>
#include <string>
#include <vector>

#include "session/TermDevice.h"
#include "ui/appkit/Nib.h"
#include "ui/appkit/Selectors.h"

namespace vq::sdk {
class CamConnection;
}

namespace vq::app {

inline constexpr const char* kUserViewNib = "VQUserViewController";

// What the panel tells its window (the outline's requests arrive here as they are built).
class VQUserViewControllerDelegate : public ui::appkit::Answering {};

class VQUserViewController : public ui::appkit::NibObject {
public:
    VQUserViewController();
    ~VQUserViewController() override;
    const char* className() const { return "VQUserViewController"; }

    // The panel: loads the interface file on the first call; null when the load failed.
    ui::View* view();
    const ui::appkit::NibLoadResult& loadResult() const { return loadResult_; }

    // Not retained.
    virtual void setDelegate(VQUserViewControllerDelegate* d) { delegate_.reset(d); }
    VQUserViewControllerDelegate* delegate() const { return delegate_.get(); }
    virtual void setCamConnection(sdk::CamConnection* c) { camConnection_ = c; }
    sdk::CamConnection* camConnection() const { return camConnection_; }

    virtual void loginSuccess() {}
    virtual void logoutSuccess() {}
    virtual void onLocalSearchIpcamSuccess(const std::vector<sdk::TermDeviceRef>& devices) { localDevices_ = devices; }
    const std::vector<sdk::TermDeviceRef>& localDevices() const { return localDevices_; }

    // Which face shows: the account forms or the device list.
    virtual bool isUserViewShow() const { return face_ == Face::User; }
    virtual bool isDeviceViewShow() const { return face_ == Face::Device; }
    virtual void willShowUserView() { face_ = Face::User; }
    virtual void willShowDeviceView() { face_ = Face::Device; }

    // Outlets.
    ui::View* userView = nullptr;
    ui::View* deviceView = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    enum class Face { User, Device };
    Face face_ = Face::User;
    ui::appkit::Weak<VQUserViewControllerDelegate> delegate_;
    sdk::CamConnection* camConnection_ = nullptr;
    std::vector<sdk::TermDeviceRef> localDevices_;
    std::shared_ptr<ui::View> view_;
    ui::appkit::NibLoadResult loadResult_;
};

} // namespace vq::app
