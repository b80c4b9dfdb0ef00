// The control's methods bound into its dispatch map; members without a built method keep answering
// E_NOTIMPL.
#include "CameraBindings.h"
#include "CtlQORVIpcamCtrl.h"
#include "LocalMediaBindings.h"
#include "ctl/ScriptingMaps.h"

namespace ctl {

namespace {

// Takes the control's own rows by value, appends the camera rows and then the local media rows,
// and returns the enlarged list.
std::vector<std::pair<DISPID, vq::com::DispHandler>>
WithCameraMethods(std::vector<std::pair<DISPID, vq::com::DispHandler>> rows) {
    for (auto& row : CameraMethodHandlers())
        rows.push_back(row);
    for (auto& row : LocalMediaHandlers())
        rows.push_back(row);
    return rows;
}

} // namespace

// Hands out a reference to one table shared by all callers and living until the process ends.
const vq::com::DispatchTable& ControlDispatchMap() {
    using vq::com::Bind;
    using C = CCtlQORVIpcamCtrl;
    // A function-local static is built on the first call, once even if threads race for it. The
    // rows are grouped by subject, not sorted by id. An id must stand in one list only: those
    // bound here do not occur in CameraMethodHandlers, and a new member needs a number free in
    // both.
    static const vq::com::DispatchTable map = DispatchMapWith(WithCameraMethods({
        {1, Bind<&C::Init>()},
        {2, Bind<&C::Register>()},
        {3, Bind<&C::UnRegister>()},
        {4, Bind<&C::Invite>()},
        {5, Bind<&C::Bye>()},
        {6, Bind<&C::UnInit>()},
        {84, Bind<&C::RegisterEx>()},
        {85, Bind<&C::UnRegisterEx>()},
        {86, Bind<&C::InviteEx>()},
        {87, Bind<&C::ByeEx>()},
        {102, Bind<&C::InitEx>()},
        {7, Bind<&C::SetDefaultConfigInfo>()},
        {8, Bind<&C::AddDeviceServiceInfo>()},
        {9, Bind<&C::DelDeviceServiceInfo>()},
        {13, Bind<&C::SetPayloadType>()},
        {14, Bind<&C::SetVideoEncryptionInfo>()},
        {15, Bind<&C::SetBack2BackMode>()},
        {16, Bind<&C::SetB2BUserAuth>()},
        {18, Bind<&C::SetLocalQueryTimeout>()},
        {22, Bind<&C::SetDebugMessage>()},
        {25, Bind<&C::GetRtpPacketLostRate>()},
        {26, Bind<&C::GetRtpStyle>()},
        {76, Bind<&C::GetClientVersion>()},
        {120, Bind<&C::GetMFileAttr>()},
        {125, Bind<&C::GetPluginPath>()},
        {98, Bind<&C::AcquireSessionIdleStatus>()},
        {99, Bind<&C::ReleaseSessionIdleStatus>()},
    }));
    return map;
}

} // namespace ctl
