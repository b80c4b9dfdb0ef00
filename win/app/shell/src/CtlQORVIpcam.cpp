/*
 * Wraps a COM camera control in typed methods. Each wrapper turns its parameters into ControlArgs
 * with L, U or T and hands them, with a fixed dispatch id, to InvokeLong or InvokeText; both go
 * through invoke to the site and yield a fallback value if the call fails. Create or CreateInPlace
 * must succeed first, since without a site the calls fail. The site owns the control until
 * DestroyControl. ControlMethods lists the ids with their signatures, so a changed wrapper needs
 * its row changed too.
 */
#include "shell/CtlQORVIpcam.h"

#include <cstdio>

#include "shell/ControlCodes.h"

namespace app {

const std::vector<ControlMethod>& ControlMethods() {
    using K = ControlResultKind;
    // Each row gives the dispatch id, the name, one letter per argument in call order and the kind
    // of result. The letters match the helpers below: L is a signed number, U an unsigned one, T a
    // text. LLT for 23 therefore means two numbers and then a text; RecordStop has no letter and
    // takes no arguments.
    static const std::vector<ControlMethod> rows = {
        {1, "Init", "LLL", K::Long},
        {2, "Register", "TLL", K::Long},
        {4, "Invite", "TLL", K::Text},
        {5, "Bye", "TL", K::Long},
        {6, "UnInit", "L", K::Long},
        {7, "SetDefaultConfigInfo", "LTLTTTLTTT", K::Long},
        {8, "AddDeviceServiceInfo", "LTTTLTTTLT", K::Long},
        {10, "RecordStart", "T", K::Long},
        {11, "RecordStop", "", K::Long},
        {12, "SnapPicture", "T", K::Long},
        {14, "SetVideoEncryptionInfo", "LT", K::Long},
        {15, "SetBack2BackMode", "L", K::Long},
        {16, "SetB2BUserAuth", "TT", K::Long},
        {21, "SetBackgroundImage", "T", K::Long},
        {23, "DisplayMessage", "LLT", K::Long},
        {24, "DisplayMessageEx", "LLT", K::Long},
        {25, "GetRtpPacketLostRate", "T", K::Long},
        {26, "GetRtpStyle", "T", K::Long},
        {27, "RemoteConfigInit", "TLL", K::Long},
        {28, "RemoteConfigAdd", "LLTL", K::Long},
        {31, "RemoteConfigQuery", "L", K::Long},
        {32, "RemoteConfigExport", "LL", K::Text},
        {33, "RemoteConfigCommit", "L", K::Long},
        {34, "RemoteConfigUninit", "L", K::Long},
        {35, "RemoteConfigQueryErrorCode", "L", K::Long},
        {43, "SetImageQuality", "TL", K::Long},
        {47, "SetAudioInput", "TL", K::Long},
        {53, "SetVisualEffect", "TLLL", K::Long},
        {66, "SetFrameSize", "TL", K::Long},
        {70, "SetBitrate", "TL", K::Long},
        {71, "PanControl", "TTL", K::Long},
        {72, "ZoomIn", "T", K::Long},
        {73, "ZoomOut", "T", K::Long},
        {77, "SetConfigTimeout", "L", K::Long},
        {79, "SetVideoRotate", "TLL", K::Long},
        {81, "RemoteUpdateConfigInfo", "TLL", K::Long},
        {82, "TalkStart", "T", K::Long},
        {83, "TalkStop", "", K::Long},
        {89, "GetRtpAssembleMode", "U", K::Long},
        {90, "SetRtpAssembleMode", "LU", K::Long},
        {93, "GetRealTimeFrameSize", "TL", K::Long},
        {98, "AcquireSessionIdleStatus", "", K::Long},
        {99, "ReleaseSessionIdleStatus", "", K::Long},
        {110, "SetVideoBufferingMode", "LL", K::Long},
        {112, "SetAudioBufferingMode", "LL", K::Long},
        {113, "PanControlEx", "TTLL", K::Long},
        {115, "SetRtpIntelliECMode", "L", K::Long},
        {117, "SetRtpFixMode", "L", K::Long},
        {118, "ListMediaStorage", "TTLLTL", K::Text},
        {121, "SetMFileAttr", "TT", K::Long},
        {122, "QueryPTimeAttr", "T", K::Long},
        {123, "QueryVideoRtpTraffic", "TL", K::Long},
    };
    return rows;
}

// A plain scan that gives null for an id not listed. The pointer leads into the static table, so
// it stays valid and must not be freed.
const ControlMethod* FindControlMethod(DISPID dispid) {
    for (const ControlMethod& m : ControlMethods())
        if (m.dispid == dispid) return &m;
    return nullptr;
}

} // namespace app

using app::ControlArg;
using app::ControlResultKind;
using app::ControlValue;

namespace {
ControlArg L(int32_t v) {
    return ControlArg::Long(v);
}
ControlArg U(uint32_t v) {
    return ControlArg::ULong(v);
}
ControlArg T(const char* v) {
    // Text turns a null pointer into an empty text, so the wrappers accept null for their text
    // parameters.
    return ControlArg::Text(v);
}
} // namespace

CCtlQORVIpcam::~CCtlQORVIpcam() {
    // Ends the event connection and clears m_hWnd before the base class is destroyed.
    DestroyControl();
}

const CLSID& CCtlQORVIpcam::ClassId() {
    return app::kControlClassId;
}

BOOL CCtlQORVIpcam::Create(LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // One object holds one control: a second Create is refused until DestroyControl, and the
    // parent must already have its window.
    if (site_ || !parent || !parent->m_hWnd) return FALSE;
    std::unique_ptr<app::ControlSite> site;
    const HRESULT hr = app::CurrentControlHost().CreateSite(ClassId(), parent->m_hWnd, id, rect, &site);
    // A site without a window counts as a failure; the local pointer then destroys it on return,
    // and the members are left unchanged.
    if (FAILED(hr) || !site || !site->Window()) {
        std::fprintf(stderr, "camera control %u: not created (0x%08X)\n", id, static_cast<unsigned>(hr));
        return FALSE;
    }
    site_ = std::move(site);
    controlId_ = id;
    m_hWnd = site_->Window(); // names the window only: its procedure stays the control's
    // A null name leaves the window text alone. The visibility is then set from WS_VISIBLE, the
    // one style bit used here.
    if (windowName) ::SetWindowTextA(m_hWnd, windowName);
    ::ShowWindow(m_hWnd, (style & WS_VISIBLE) ? SW_SHOW : SW_HIDE);
    // A new control gets its own first failure message.
    failureLogged_ = false;
    return TRUE;
}

BOOL CCtlQORVIpcam::CreateInPlace(CDialog* dialog, UINT id, bool visible) {
    if (!dialog) return FALSE;
    HWND parent = nullptr;
    RECT rect{};
    if (!dialog->GetControlPlace(id, &parent, &rect)) return FALSE;
    if (!Create("", visible ? WS_VISIBLE | WS_CHILD : WS_CHILD, rect, dialog, id)) return FALSE;
    // Events can be connected only to a control that exists, so the sink is made after Create.
    IDispatch* sink = dialog->CreateEventSink(id, app::kControlEventsIid);
    const HRESULT hr = site_->Advise(sink);
    sink->Release(); // the site holds it while advised
    if (FAILED(hr)) {
        std::fprintf(stderr, "camera control %u: events not advised (0x%08X)\n", id, static_cast<unsigned>(hr));
        // A control whose events cannot arrive is removed again, so TRUE means both created and
        // connected.
        DestroyControl();
        return FALSE;
    }
    return TRUE;
}

void CCtlQORVIpcam::DestroyControl() {
    m_hWnd = nullptr; // the window is the control's, and goes with it
    // Without a site there is nothing to release, so a second call, or one before Create, ends
    // here.
    if (!site_) return;
    // Destroy lets the site drop its event connection while the control still exists; the reset
    // then frees the site itself.
    site_->Destroy();
    site_.reset();
}

BOOL CCtlQORVIpcam::MoveControl(const RECT& rect) {
    return site_ ? site_->Move(rect) : FALSE;
}

bool CCtlQORVIpcam::invoke(DISPID id, const std::vector<ControlArg>& args, ControlResultKind kind,
                           ControlValue* value) {
    // A call without a site ends in E_UNEXPECTED and takes the same failure path as one the
    // control refuses.
    const HRESULT hr = site_ ? site_->Invoke(id, DISPATCH_METHOD, args, kind, value) : E_UNEXPECTED;
    if (SUCCEEDED(hr)) return true;
    // Only the first failure after a Create is logged, so repeated calls to a failing control
    // write one line.
    if (!failureLogged_) {
        failureLogged_ = true;
        std::fprintf(stderr, "camera control %u: call %d failed (0x%08X)\n", controlId_, static_cast<int>(id),
                     static_cast<unsigned>(hr));
    }
    return false;
}

int32_t CCtlQORVIpcam::InvokeLong(DISPID id, const std::vector<ControlArg>& args) {
    ControlValue v;
    // A result of the wrong type also gives kCtlFailed. The caller cannot tell a failed call from
    // a control that itself returned that number.
    return invoke(id, args, ControlResultKind::Long, &v) ? v.l : app::kCtlFailed;
}

std::string CCtlQORVIpcam::InvokeText(DISPID id, const std::vector<ControlArg>& args) {
    ControlValue v;
    // Works like InvokeLong, but a failure gives kCtlNullText, so callers test for that text.
    return invoke(id, args, ControlResultKind::Text, &v) ? v.text : std::string(app::kCtlNullText);
}

int32_t CCtlQORVIpcam::Init(int32_t width, int32_t height, int32_t timeout) {
    // The id is a contract with the control: a wrong one calls another method or fails, and the
    // compiler does not notice. Arguments are listed in call order here, because the site does the
    // reversing.
    return InvokeLong(1, {L(width), L(height), L(timeout)});
}
int32_t CCtlQORVIpcam::Register(const char* sipAccount, int32_t expiry, int32_t timeout) {
    return InvokeLong(2, {T(sipAccount), L(expiry), L(timeout)});
}
std::string CCtlQORVIpcam::Invite(const char* sipAccount, int32_t expiry, int32_t timeout) {
    // Answers with a text, unlike the calls around it. If the control returned a number, the site
    // would report a type mismatch and the caller would get kCtlNullText.
    return InvokeText(4, {T(sipAccount), L(expiry), L(timeout)});
}
int32_t CCtlQORVIpcam::Bye(const char* sipAccount, int32_t timeout) {
    return InvokeLong(5, {T(sipAccount), L(timeout)});
}
int32_t CCtlQORVIpcam::UnInit(int32_t timeout) {
    return InvokeLong(6, {L(timeout)});
}
int32_t CCtlQORVIpcam::SetDefaultConfigInfo(int32_t bClear, const char* sipServerIp, int32_t sipServerPort,
                                            const char* sipServerDomain, const char* sipServerName,
                                            const char* stunServerIp, int32_t stunServerPort, const char* clientAccount,
                                            const char* clientPassword, const char* clientOEMID) {
    // Ten arguments in the order LTLTTTLTTT. Neighbouring texts such as domain and name have the
    // same type, so swapping two of them compiles and is sent as it stands.
    return InvokeLong(7, {L(bClear), T(sipServerIp), L(sipServerPort), T(sipServerDomain), T(sipServerName),
                          T(stunServerIp), L(stunServerPort), T(clientAccount), T(clientPassword), T(clientOEMID)});
}
int32_t CCtlQORVIpcam::AddDeviceServiceInfo(int32_t bOverwrite, const char* sipAccount, const char* serialNo,
                                            const char* sipServerIp, int32_t sipServerPort, const char* sipServerDomain,
                                            const char* sipServerName, const char* stunServerIp, int32_t stunServerPort,
                                            const char* sipOEMID) {
    // The server part has the same order as in SetDefaultConfigInfo: address, port, domain, name,
    // then the STUN pair. Account and serial number come before it, and no password is sent.
    return InvokeLong(8, {L(bOverwrite), T(sipAccount), T(serialNo), T(sipServerIp), L(sipServerPort),
                          T(sipServerDomain), T(sipServerName), T(stunServerIp), L(stunServerPort), T(sipOEMID)});
}
int32_t CCtlQORVIpcam::RecordStart(const char* fileName) {
    return InvokeLong(10, {T(fileName)});
}
int32_t CCtlQORVIpcam::RecordStop() {
    // The list is empty, so the site passes a null argument pointer with a count of 0.
    return InvokeLong(11, {});
}
int32_t CCtlQORVIpcam::SnapPicture(const char* fileName) {
    return InvokeLong(12, {T(fileName)});
}
int32_t CCtlQORVIpcam::SetVideoEncryptionInfo(int32_t nEncryptType, const char* password) {
    return InvokeLong(14, {L(nEncryptType), T(password)});
}
int32_t CCtlQORVIpcam::SetBack2BackMode(int32_t mode) {
    return InvokeLong(15, {L(mode)});
}
int32_t CCtlQORVIpcam::SetB2BUserAuth(const char* username, const char* userpass) {
    return InvokeLong(16, {T(username), T(userpass)});
}
int32_t CCtlQORVIpcam::SetBackgroundImage(const char* imageName) {
    return InvokeLong(21, {T(imageName)});
}
int32_t CCtlQORVIpcam::DisplayMessage(int32_t xAlignmentMode, int32_t yAlignmentMode, const char* content) {
    // Shares the signature LLT with DisplayMessageEx, which takes positions instead of alignment
    // modes; mixing up their numbers compiles and is sent.
    return InvokeLong(23, {L(xAlignmentMode), L(yAlignmentMode), T(content)});
}
int32_t CCtlQORVIpcam::DisplayMessageEx(int32_t xPos, int32_t yPos, const char* content) {
    return InvokeLong(24, {L(xPos), L(yPos), T(content)});
}
int32_t CCtlQORVIpcam::GetRtpPacketLostRate(const char* sipAccount) {
    return InvokeLong(25, {T(sipAccount)});
}
int32_t CCtlQORVIpcam::GetRtpStyle(const char* sipAccount) {
    return InvokeLong(26, {T(sipAccount)});
}
int32_t CCtlQORVIpcam::RemoteConfigInit(const char* sipAccount, int32_t timeout, int32_t remoteConfigType) {
    // This call names the account; the other RemoteConfig calls take a configSlot instead.
    return InvokeLong(27, {T(sipAccount), L(timeout), L(remoteConfigType)});
}
int32_t CCtlQORVIpcam::RemoteConfigAdd(int32_t configSlot, int32_t configId, const char* configArg, int32_t overWrite) {
    // configArg goes out as text, so the caller has to write a numeric setting out as characters.
    return InvokeLong(28, {L(configSlot), L(configId), T(configArg), L(overWrite)});
}
int32_t CCtlQORVIpcam::RemoteConfigQuery(int32_t configSlot) {
    return InvokeLong(31, {L(configSlot)});
}
std::string CCtlQORVIpcam::RemoteConfigExport(int32_t configSlot, int32_t configId) {
    // The only RemoteConfig call with a text result, so its failure shows as kCtlNullText and not
    // as kCtlFailed.
    return InvokeText(32, {L(configSlot), L(configId)});
}
int32_t CCtlQORVIpcam::RemoteConfigCommit(int32_t configSlot) {
    return InvokeLong(33, {L(configSlot)});
}
int32_t CCtlQORVIpcam::RemoteConfigUninit(int32_t configSlot) {
    return InvokeLong(34, {L(configSlot)});
}
int32_t CCtlQORVIpcam::RemoteConfigQueryErrorCode(int32_t configSlot) {
    return InvokeLong(35, {L(configSlot)});
}
int32_t CCtlQORVIpcam::SetImageQuality(const char* sipAccount, int32_t nNewValue) {
    return InvokeLong(43, {T(sipAccount), L(nNewValue)});
}
int32_t CCtlQORVIpcam::SetAudioInput(const char* sipAccount, int32_t nNewValue) {
    return InvokeLong(47, {T(sipAccount), L(nNewValue)});
}
int32_t CCtlQORVIpcam::SetVisualEffect(const char* sipAccount, int32_t nFrameSize, int32_t nImageQulity,
                                       int32_t nBitrate) {
    // Sends three settings in one call, in the order frame size, image quality, bitrate;
    // SetFrameSize, SetImageQuality and SetBitrate send one each.
    return InvokeLong(53, {T(sipAccount), L(nFrameSize), L(nImageQulity), L(nBitrate)});
}
int32_t CCtlQORVIpcam::SetFrameSize(const char* sipAccount, int32_t nNewValue) {
    return InvokeLong(66, {T(sipAccount), L(nNewValue)});
}
int32_t CCtlQORVIpcam::SetBitrate(const char* sipAccount, int32_t nNewValue) {
    return InvokeLong(70, {T(sipAccount), L(nNewValue)});
}
int32_t CCtlQORVIpcam::PanControl(const char* sipAccount, const char* action, int32_t value) {
    // action and value are passed on as given; a value out of range is left for the control to
    // judge.
    return InvokeLong(71, {T(sipAccount), T(action), L(value)});
}
int32_t CCtlQORVIpcam::ZoomIn(const char* sipAccount) {
    return InvokeLong(72, {T(sipAccount)});
}
int32_t CCtlQORVIpcam::ZoomOut(const char* sipAccount) {
    return InvokeLong(73, {T(sipAccount)});
}
int32_t CCtlQORVIpcam::SetVideoRotate(const char* sipAccount, int32_t nRotateStyle, int32_t nDegree) {
    return InvokeLong(79, {T(sipAccount), L(nRotateStyle), L(nDegree)});
}
int32_t CCtlQORVIpcam::RemoteUpdateConfigInfo(const char* sipAccount, int32_t value, int32_t flags) {
    return InvokeLong(81, {T(sipAccount), L(value), L(flags)});
}
int32_t CCtlQORVIpcam::TalkStart(const char* arg) {
    return InvokeLong(82, {T(arg)});
}
int32_t CCtlQORVIpcam::TalkStop() {
    return InvokeLong(83, {});
}
int32_t CCtlQORVIpcam::GetRtpAssembleMode(uint32_t flags) {
    // U keeps flags unsigned, matching the letter in row 89; L would send it as another kind of
    // argument.
    return InvokeLong(89, {U(flags)});
}
int32_t CCtlQORVIpcam::SetRtpAssembleMode(int32_t mode, uint32_t flags) {
    return InvokeLong(90, {L(mode), U(flags)});
}
int32_t CCtlQORVIpcam::GetRealTimeFrameSize(const char* sipAccount, int32_t bUpdate) {
    return InvokeLong(93, {T(sipAccount), L(bUpdate)});
}
int32_t CCtlQORVIpcam::AcquireSessionIdleStatus() {
    // This id and the next come from named constants and must agree with rows 98 and 99.
    return InvokeLong(app::kDispidAcquireSessionIdleStatus, {});
}
int32_t CCtlQORVIpcam::ReleaseSessionIdleStatus() {
    return InvokeLong(app::kDispidReleaseSessionIdleStatus, {});
}
int32_t CCtlQORVIpcam::SetVideoBufferingMode(int32_t bEnable, int32_t nBufferingLength) {
    return InvokeLong(110, {L(bEnable), L(nBufferingLength)});
}
int32_t CCtlQORVIpcam::SetAudioBufferingMode(int32_t bEnable, int32_t nBufferingLength) {
    return InvokeLong(112, {L(bEnable), L(nBufferingLength)});
}
int32_t CCtlQORVIpcam::PanControlEx(const char* sipAccount, const char* action, int32_t speed, int32_t value) {
    // speed stands before value, so moving a PanControl call over means its number goes from third
    // place to fourth.
    return InvokeLong(113, {T(sipAccount), T(action), L(speed), L(value)});
}
int32_t CCtlQORVIpcam::SetRtpIntelliECMode(int32_t bEnable) {
    return InvokeLong(115, {L(bEnable)});
}
int32_t CCtlQORVIpcam::SetRtpFixMode(int32_t nFixNum) {
    return InvokeLong(117, {L(nFixNum)});
}
std::string CCtlQORVIpcam::ListMediaStorage(const char* sipAccount, const char* fDir, int32_t fFNR, int32_t fFilterAlg,
                                            const char* fFilterContent, int32_t fSort) {
    // The filter text stands between numbers, fFilterAlg before it and fSort after it, as TTLLTL
    // in the table shows. The whole listing comes back as one text.
    return InvokeText(118, {T(sipAccount), T(fDir), L(fFNR), L(fFilterAlg), T(fFilterContent), L(fSort)});
}
int32_t CCtlQORVIpcam::SetMFileAttr(const char* sipAccount, const char* fMFile) {
    return InvokeLong(121, {T(sipAccount), T(fMFile)});
}
int32_t CCtlQORVIpcam::QueryPTimeAttr(const char* sipAccount) {
    return InvokeLong(122, {T(sipAccount)});
}

// Can run at every data exchange of the dialog: the first one that succeeds creates the control
// and later ones leave it alone.
void DDX_Control(CDataExchange* dx, int id, CCtlQORVIpcam& control) {
    if (control.Site()) return; // bound already
    // m_bFailed is how the dialog learns of a failure. Site() is still null then, so a later
    // exchange tries again.
    if (!control.CreateInPlace(dx->m_pDlgWnd, static_cast<UINT>(id))) dx->m_bFailed = TRUE;
}
