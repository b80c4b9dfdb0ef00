/*
 * Makes the device sessions and supplies the account and add-camera dialogs. DeviceWindowsOf
 * copies the setup into the maker it returns, and each session copies it again. The window is
 * created only in Open, fed from that copy, and destroyed by Close or the destructor.
 */
#include "cloudframe/SessionWindows.h"

#include "cloudframe/InternetFrame.h"
#include "lists/AccountDialogs.h"
#include "lists/UserLogin.h"

namespace app {

namespace {

// One device window's session: the window made when the session opens, shown modally; Cancel is
// the return to the login window, any other end (the quit message's -1) leaves nothing to follow.
template <class Frame> class FrameSession final : public DeviceSession {
public:
    explicit FrameSession(const SessionWindowsSetup& setup) : setup_(setup) {}
    ~FrameSession() override { Close(); }

    void Open(std::function<void(bool backToLogin)> ended) override {
        frame_ = std::make_unique<Frame>();
        prepare(*frame_);
        // The callback is captured by value because the dialog's result can arrive after Open has
        // returned.
        frame_->DoModal([ended](INT_PTR result) {
            if (ended) ended(result == IDCANCEL);
        });
    }
    void Close() override {
        // Close may run before Open, after the window has gone, or twice through the destructor,
        // so both the object and its handle are checked.
        if (frame_ && frame_->GetSafeHwnd() && ::IsWindow(frame_->GetSafeHwnd())) frame_->DestroyWindow();
    }

private:
    void prepare(CInternetFrame& frame) { frame.m_pCredentials = setup_.credentials; }
    void prepare(CLocalFrame& frame) {
        // Without actions in the setup, the frame keeps those it was built with.
        if (setup_.lanActions) frame.m_pActions = setup_.lanActions;
        frame.m_pOpeners = setup_.lanOpeners;
    }

    SessionWindowsSetup setup_;
    std::unique_ptr<Frame> frame_;
};

} // namespace

DeviceSessionMaker DeviceWindowsOf(const SessionWindowsSetup& setup) {
    return [setup](DeviceKind kind) -> std::unique_ptr<DeviceSession> {
        if (kind == DeviceKind::Cloud) return std::make_unique<FrameSession<CInternetFrame>>(setup);
        return std::make_unique<FrameSession<CLocalFrame>>(setup);
    };
}

void UseAccountWindows() {
    CUserLogin::SetRegistrationMaker([] { return std::make_unique<CRegNewAccount>(); });
    CUserLogin::SetRecoveryMaker([] { return std::make_unique<CGetPassward>(); });
}

std::unique_ptr<CSkinDialog> ProgramDeviceWindows::MakeAddCamera(CWnd*) {
    return std::make_unique<CAddInternetDevice>();
}

} // namespace app
