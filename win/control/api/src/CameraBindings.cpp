// The camera methods' rows of the dispatch map: settings, controls, storage and firmware, and
// remote configuration.
#include "CameraBindings.h"

#include "CtlQORVIpcamCtrl.h"

namespace ctl {

// Gives each camera member's dispatch id with the handler Bind builds from the member pointer.
// WithCameraMethods appends these rows when ControlDispatchMap first builds its table. The vector
// is returned by value, so a caller may change its copy freely.
std::vector<std::pair<DISPID, vq::com::DispHandler>> CameraMethodHandlers() {
    using vq::com::Bind;
    using C = CCtlQORVIpcamCtrl;
    // An id is what a caller passes to Invoke, so an existing one must keep its member. Members
    // that also have a row in kRows (CameraMethods.cpp) carry the same id there, so a change has
    // to be made in both lists. Mind the order within pairs: SetBrightness (36) comes before its
    // getter (37), while GetContrast (38) comes before its setter (39). CamInfoTrim works from
    // kTrimRows instead, and the remote configuration, firmware and media storage members have no
    // row in kRows. The jumps after 75 are ids of other members: 76, for one, is bound in
    // ControlDispatch.cpp.
    return {
        {27, Bind<&C::RemoteConfigInit>()},
        {28, Bind<&C::RemoteConfigAdd>()},
        {29, Bind<&C::RemoteConfigRemove>()},
        {30, Bind<&C::RemoteConfigRemoveAll>()},
        {31, Bind<&C::RemoteConfigQuery>()},
        {32, Bind<&C::RemoteConfigExport>()},
        {33, Bind<&C::RemoteConfigCommit>()},
        {34, Bind<&C::RemoteConfigUninit>()},
        {35, Bind<&C::RemoteConfigQueryErrorCode>()},
        {36, Bind<&C::SetBrightness>()},
        {37, Bind<&C::GetBrightness>()},
        {38, Bind<&C::GetContrast>()},
        {39, Bind<&C::SetContrast>()},
        {40, Bind<&C::GetSaturation>()},
        {41, Bind<&C::SetSaturation>()},
        {42, Bind<&C::GetImageQuality>()},
        {43, Bind<&C::SetImageQuality>()},
        {44, Bind<&C::GetNightSion>()},
        {45, Bind<&C::SetNightSion>()},
        {46, Bind<&C::GetAudioInput>()},
        {47, Bind<&C::SetAudioInput>()},
        {48, Bind<&C::GetRegisterExpiry>()},
        {49, Bind<&C::SetRegisterExpiry>()},
        {50, Bind<&C::GetReboot>()},
        {51, Bind<&C::SetReboot>()},
        {52, Bind<&C::GetVisualEffect>()},
        {53, Bind<&C::SetVisualEffect>()},
        {54, Bind<&C::GetPanAbility>()},
        {55, Bind<&C::GetZoomAbility>()},
        {56, Bind<&C::GetTotalAlert>()},
        {57, Bind<&C::SetTotalAlert>()},
        {58, Bind<&C::GetVmdAlert>()},
        {59, Bind<&C::SetVmdAlert>()},
        {60, Bind<&C::GetDido>()},
        {61, Bind<&C::SetDido>()},
        {62, Bind<&C::QueryNumOfRtpLinks>()},
        {63, Bind<&C::QueryFirmware>()},
        {64, Bind<&C::UpdateFirmware>()},
        {65, Bind<&C::GetFrameSize>()},
        {66, Bind<&C::SetFrameSize>()},
        {67, Bind<&C::GetFrameRate>()},
        {68, Bind<&C::SetFrameRate>()},
        {69, Bind<&C::GetBitrate>()},
        {70, Bind<&C::SetBitrate>()},
        {71, Bind<&C::PanControl>()},
        {72, Bind<&C::ZoomIn>()},
        {73, Bind<&C::ZoomOut>()},
        {74, Bind<&C::ZoomReset>()},
        {75, Bind<&C::CamInfoTrim>()},
        {81, Bind<&C::RemoteUpdateConfigInfo>()},
        {91, Bind<&C::ReportRtpLinkStatus>()},
        {113, Bind<&C::PanControlEx>()},
        {118, Bind<&C::ListMediaStorage>()},
        {119, Bind<&C::QueryMediaStorageInfo>()},
    };
}

} // namespace ctl
