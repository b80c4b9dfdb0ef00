/*
 * Pairs dispids with handlers that Bind makes from the control's member functions, in the form
 * DispatchMapWith takes. The numbers are the only link to the rows of Members() in
 * ScriptingMaps.cpp: a wrong number there or here puts a method behind another member's name, and
 * a number without a map row is dropped without a message. Names, parameter kinds and result types
 * stay with those rows.
 */
#include "LocalMediaBindings.h"

#include "CtlQORVIpcamCtrl.h"

namespace ctl {

std::vector<std::pair<DISPID, vq::com::DispHandler>> LocalMediaHandlers() {
    using vq::com::Bind;
    using C = CCtlQORVIpcamCtrl;
    // The list is built anew for each call and returned by value. The order of the pairs matters
    // only if a dispid comes twice, when DispatchMapWith lets the later pair win. A dispid left
    // out, such as 13, is not touched by this list and keeps the handler it already has.
    return {
        {10, Bind<&C::RecordStart>()},
        {11, Bind<&C::RecordStop>()},
        {12, Bind<&C::SnapPicture>()},
        {21, Bind<&C::SetBackgroundImage>()},
        {23, Bind<&C::DisplayMessage>()},
        {24, Bind<&C::DisplayMessageEx>()},
        {77, Bind<&C::SetConfigTimeout>()},
        {79, Bind<&C::SetVideoRotate>()},
        {80, Bind<&C::SetExceptionFilter>()},
        {82, Bind<&C::TalkStart>()},
        {83, Bind<&C::TalkStop>()},
        {88, Bind<&C::SetSignalingEncryptionInfo>()},
        {89, Bind<&C::GetRtpAssembleMode>()},
        {90, Bind<&C::SetRtpAssembleMode>()},
        {92, Bind<&C::GetRealTimeFrameRate>()},
        {93, Bind<&C::GetRealTimeFrameSize>()},
        {94, Bind<&C::SetVideoWindowSize>()},
        {95, Bind<&C::CheckDirectoryWritable>()},
        {96, Bind<&C::GetBlockingMode>()},
        {97, Bind<&C::SetBlockingMode>()},
        {100, Bind<&C::QueryAgentRegMode>()},
        {101, Bind<&C::QueryConcurrentMode>()},
        {103, Bind<&C::GetVideoPlayback>()},
        {104, Bind<&C::SetVideoPlayback>()},
        {105, Bind<&C::GetAudioPlayback>()},
        {106, Bind<&C::SetAudioPlayback>()},
        {107, Bind<&C::SetVideoCallback>()},
        {108, Bind<&C::SetAudioCallback>()},
        {109, Bind<&C::GetVideoBufferingLength>()},
        {110, Bind<&C::SetVideoBufferingMode>()},
        {111, Bind<&C::GetAudioBufferingLength>()},
        {112, Bind<&C::SetAudioBufferingMode>()},
        {114, Bind<&C::GetRtpIntelliECMode>()},
        {115, Bind<&C::SetRtpIntelliECMode>()},
        {116, Bind<&C::GetRtpFixMode>()},
        {117, Bind<&C::SetRtpFixMode>()},
        {121, Bind<&C::SetMFileAttr>()},
        {122, Bind<&C::QueryPTimeAttr>()},
        {123, Bind<&C::QueryVideoRtpTraffic>()},
        {124, Bind<&C::QueryAudioRtpTraffic>()},
        {126, Bind<&C::SetBorder>()},
        {127, Bind<&C::GetBorder>()},
        {128, Bind<&C::SetTextColor>()},
        {129, Bind<&C::GetTextColor>()},
    };
}

} // namespace ctl
