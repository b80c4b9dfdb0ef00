// CCtlQORVIpcam: the application's wrapper of the camera control. One typed method per member the
// application calls, each one method call by dispid with its arguments in order, the control's
// result returned unchanged; other members through the generic invocation by dispid. The control
// lives in a ControlSite of the current ControlHost; the wrapper's window handle names the
// control's window (its messages stay the control's).
//
// A call that fails in itself (the control gone, the call refused) gives the control's own
// failure forms, -1 or "<NULL>", and is logged once per wrapper.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "afx/Dialog.h"
#include "shell/ControlHost.h"

namespace app {

// One member of the wrapper: its dispid, name, argument kinds in order ('L' long, 'U' unsigned
// long, 'T' text) and result kind.
struct ControlMethod {
    DISPID dispid;
    const char* name;
    const char* args;
    ControlResultKind result;
};
// Every member the application calls, named or not, in dispid order.
const std::vector<ControlMethod>& ControlMethods();
// The row of dispid, or null.
const ControlMethod* FindControlMethod(DISPID dispid);

} // namespace app

class CCtlQORVIpcam : public CWnd {
public:
    CCtlQORVIpcam() = default;
    ~CCtlQORVIpcam() override;
    CCtlQORVIpcam(const CCtlQORVIpcam&) = delete;
    CCtlQORVIpcam& operator=(const CCtlQORVIpcam&) = delete;

    static const CLSID& ClassId();
    // Makes the control of the fixed class through the current host as a child of parent over rect
    // with id; style WS_VISIBLE shows it, else it stays hidden. FALSE when it cannot be made.
    BOOL Create(LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);

private:
    using CWnd::Create; // the control is made by its class id only

public:
    // The control made in dialog's place of id (its template's hosted-control item) with the
    // dialog's event sink advised: what DDX_Control does on the first exchange.
    BOOL CreateInPlace(CDialog* dialog, UINT id, bool visible = true);
    // Closes the control (its sink first); later calls give -1 and "<NULL>".
    void DestroyControl();
    app::ControlSite* Site() const { return site_.get(); }
    UINT ControlId() const { return controlId_; }
    BOOL MoveControl(const RECT& rect);

    // The generic invocation: member id as a method call with args in order.
    int32_t InvokeLong(DISPID id, const std::vector<app::ControlArg>& args);
    std::string InvokeText(DISPID id, const std::vector<app::ControlArg>& args);

    int32_t Init(int32_t width, int32_t height, int32_t timeout);
    int32_t Register(const char* sipAccount, int32_t expiry, int32_t timeout);
    std::string Invite(const char* sipAccount, int32_t expiry, int32_t timeout);
    int32_t Bye(const char* sipAccount, int32_t timeout);
    int32_t UnInit(int32_t timeout);
    int32_t SetDefaultConfigInfo(int32_t bClear, const char* sipServerIp, int32_t sipServerPort,
                                 const char* sipServerDomain, const char* sipServerName, const char* stunServerIp,
                                 int32_t stunServerPort, const char* clientAccount, const char* clientPassword,
                                 const char* clientOEMID);
    int32_t AddDeviceServiceInfo(int32_t bOverwrite, const char* sipAccount, const char* serialNo,
                                 const char* sipServerIp, int32_t sipServerPort, const char* sipServerDomain,
                                 const char* sipServerName, const char* stunServerIp, int32_t stunServerPort,
                                 const char* sipOEMID);
    int32_t RecordStart(const char* fileName);
    int32_t RecordStop();
    int32_t SnapPicture(const char* fileName);
    int32_t SetVideoEncryptionInfo(int32_t nEncryptType, const char* password);
    int32_t SetBack2BackMode(int32_t mode);
    int32_t SetB2BUserAuth(const char* username, const char* userpass);
    int32_t SetBackgroundImage(const char* imageName);
    int32_t DisplayMessage(int32_t xAlignmentMode, int32_t yAlignmentMode, const char* content);
    int32_t DisplayMessageEx(int32_t xPos, int32_t yPos, const char* content);
    int32_t GetRtpPacketLostRate(const char* sipAccount);
    int32_t GetRtpStyle(const char* sipAccount);
    int32_t RemoteConfigInit(const char* sipAccount, int32_t timeout, int32_t remoteConfigType);
    int32_t RemoteConfigAdd(int32_t configSlot, int32_t configId, const char* configArg, int32_t overWrite);
    int32_t RemoteConfigQuery(int32_t configSlot);
    std::string RemoteConfigExport(int32_t configSlot, int32_t configId);
    int32_t RemoteConfigCommit(int32_t configSlot);
    int32_t RemoteConfigUninit(int32_t configSlot);
    int32_t RemoteConfigQueryErrorCode(int32_t configSlot);
    int32_t SetImageQuality(const char* sipAccount, int32_t nNewValue);
    int32_t SetAudioInput(const char* sipAccount, int32_t nNewValue);
    int32_t SetVisualEffect(const char* sipAccount, int32_t nFrameSize, int32_t nImageQulity, int32_t nBitrate);
    int32_t SetFrameSize(const char* sipAccount, int32_t nNewValue);
    int32_t SetBitrate(const char* sipAccount, int32_t nNewValue);
    int32_t PanControl(const char* sipAccount, const char* action, int32_t value);
    int32_t ZoomIn(const char* sipAccount);
    int32_t ZoomOut(const char* sipAccount);
    int32_t SetVideoRotate(const char* sipAccount, int32_t nRotateStyle, int32_t nDegree);
    int32_t RemoteUpdateConfigInfo(const char* sipAccount, int32_t value, int32_t flags);
    int32_t TalkStart(const char* arg);
    int32_t TalkStop();
    int32_t GetRtpAssembleMode(uint32_t flags);
    int32_t SetRtpAssembleMode(int32_t mode, uint32_t flags);
    int32_t GetRealTimeFrameSize(const char* sipAccount, int32_t bUpdate);
    int32_t AcquireSessionIdleStatus();
    int32_t ReleaseSessionIdleStatus();
    int32_t SetVideoBufferingMode(int32_t bEnable, int32_t nBufferingLength);
    int32_t SetAudioBufferingMode(int32_t bEnable, int32_t nBufferingLength);
    int32_t PanControlEx(const char* sipAccount, const char* action, int32_t speed, int32_t value);
    int32_t SetRtpIntelliECMode(int32_t bEnable);
    int32_t SetRtpFixMode(int32_t nFixNum);
    std::string ListMediaStorage(const char* sipAccount, const char* fDir, int32_t fFNR, int32_t fFilterAlg,
                                 const char* fFilterContent, int32_t fSort);
    int32_t SetMFileAttr(const char* sipAccount, const char* fMFile);
    int32_t QueryPTimeAttr(const char* sipAccount);

private:
    bool invoke(DISPID id, const std::vector<app::ControlArg>& args, app::ControlResultKind kind,
                app::ControlValue* value);
    std::unique_ptr<app::ControlSite> site_;
    UINT controlId_ = 0;
    bool failureLogged_ = false;
};

// The dialog's control member bound on the first exchange: made in the dialog's place of id with
// the dialog's event sink; later exchanges keep it. A failed creation fails the exchange.
void DDX_Control(CDataExchange* dx, int id, CCtlQORVIpcam& control);
