// The control's methods bound into its dispatch map; members without a built method keep answering
// E_NOTIMPL.
#include "CtlQORVIpcamCtrl.h"
#include "ctl/ScriptingMaps.h"

namespace ctl {

const vq::com::DispatchTable& ControlDispatchMap() {
    using vq::com::Bind;
    using C = CCtlQORVIpcamCtrl;
    static const vq::com::DispatchTable map = DispatchMapWith({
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
    });
    return map;
}

} // namespace ctl
