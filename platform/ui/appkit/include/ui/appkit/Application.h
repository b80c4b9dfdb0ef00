#pragma once
// The application, AppKit style, over the model's: its delegate (weak, asked only for what it
// answers), the launch and terminate notifications, quitting after the last window when the
// delegate says so, attention requests, the workspace's sleep and wake from the power service,
// and ApplicationMain: load the main interface file with the application as owner, launch, run
// until terminated.
#include <memory>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "ui/appkit/Nib.h"
#include "ui/appkit/NotificationCenter.h"
#include "ui/services/Services.h"

namespace vq::ui::appkit {

class AppKitApplication;

// The optional methods; a delegate declares in respondsToSelector those it implements.
namespace AppSel {
inline constexpr Selector WillFinishLaunching = sel("applicationWillFinishLaunching:");
inline constexpr Selector DidFinishLaunching = sel("applicationDidFinishLaunching:");
inline constexpr Selector ShouldTerminateAfterLastWindowClosed =
    sel("applicationShouldTerminateAfterLastWindowClosed:");
inline constexpr Selector WillTerminate = sel("applicationWillTerminate:");
} // namespace AppSel

class ApplicationDelegate : public NibObject {
public:
    virtual void applicationWillFinishLaunching(const Notification&) {}
    virtual void applicationDidFinishLaunching(const Notification&) {}
    virtual bool applicationShouldTerminateAfterLastWindowClosed(AppKitApplication&) { return false; }
    virtual void applicationWillTerminate(const Notification&) {}
    const ClassTable& classTable() const override;
};

enum class AttentionKind { Critical, Informational };

// What a main interface file sees of the application (its owner "Application"): the running
// application, or a stand-in when a check loads the file.
class ApplicationOwner : public NibObject {
public:
    virtual void setDelegate(ApplicationDelegate* d) = 0;
    static const ClassTable& table();
    const ClassTable& classTable() const override { return table(); }

private:
    void setDelegateOutlet(ApplicationDelegate* d) { setDelegate(d); }
};

// The check's stand-in: it holds the delegate weakly and does nothing else.
class ApplicationStandIn final : public ApplicationOwner {
public:
    void setDelegate(ApplicationDelegate* d) override { delegate_.reset(d); }
    ApplicationDelegate* delegate() const { return delegate_.get(); }

private:
    Weak<ApplicationDelegate> delegate_;
};

class AppKitApplication : public ApplicationOwner {
public:
    AppKitApplication(Application& model, Services services);
    ~AppKitApplication() override;
    AppKitApplication(const AppKitApplication&) = delete;
    AppKitApplication& operator=(const AppKitApplication&) = delete;

    static AppKitApplication* current();
    static AppKitApplication& shared(); // aborts when none

    Application& model() const { return model_; }
    const Services& services() const { return services_; }
    const Resources* resources() const { return services_.resources.get(); }

    void setDelegate(ApplicationDelegate* d) override { delegate_.reset(d); }
    ApplicationDelegate* delegate() const { return delegate_.get(); }

    NotificationCenter& notificationCenter() { return centre_; }
    // Sleep and wake arrive here (the power service's notices) once launched.
    NotificationCenter& workspaceNotificationCenter() { return workspace_; }

    // Will-finish, then did-finish launching: to the delegate and as notifications.
    void finishLaunching();
    // The delegate's applicationWillTerminate and the notification, then the model ends (every
    // modal session completes as aborted). Once only.
    void terminate();
    bool isTerminated() const { return terminated_; }
    // Runs the loop until terminated or maxSec passed; true when terminated.
    bool run(double maxSec);

    int requestUserAttention(AttentionKind kind);
    void cancelUserAttentionRequest(int id);
    struct AttentionRequest {
        int id;
        AttentionKind kind;
    };
    const std::vector<AttentionRequest>& attentionRequests() const { return attention_; }

    // A controller's window closes: when no window is left shown, the delegate is asked whether
    // to quit (in the next pass, after the window went).
    void windowWillClose(Window& w);

private:
    void checkLastWindow();

    Application& model_;
    Services services_;
    Weak<ApplicationDelegate> delegate_;
    NotificationCenter centre_;
    NotificationCenter workspace_;
    bool launched_ = false;
    bool terminated_ = false;
    bool watchingPower_ = false;
    std::vector<AttentionRequest> attention_;
    int nextAttention_ = 1;
    AppKitApplication* previous_ = nullptr;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

struct ApplicationMainResult {
    int exitCode = 0;
    NibLoadResult load;
};
// Our NSApplicationMain: the main interface file (its objects make the delegate, bound through
// the application's "delegate" outlet), launching, the loop until terminate or maxRunSec.
ApplicationMainResult ApplicationMain(Application& model, Services services, const std::string& mainNibName,
                                      double maxRunSec, const ClassRegistry& registry = ClassRegistry::shared());

} // namespace vq::ui::appkit
