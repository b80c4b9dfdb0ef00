/*
 * Defines both directions of the link between the single windows and the main window. Requests and
 * results go up as calls on a pure virtual interface, carrying the camera and, where the receiver
 * must know which window is meant, a pointer to it. News comes back down as notes identified by
 * name, and a constexpr table pairs each name with the mode in which it is posted. The header
 * holds no state and no logic, so the rules live in the signatures and in that table.
 */
#pragma once
// What a single-camera window asks of the main window, which owns the cloud connection, the LAN
// list and every dialog: the single windows never talk to each other, each forwards its account,
// LAN and window requests here. All required; main thread only.
#include <cstdint>
#include <string>

#include "session/Dict.h"
#include "session/TermDevice.h"

namespace vq::app {

// A forward declaration is enough because the interface only passes pointers to the window, which
// keeps the window's own header out of this one.
class VQSingleVideoWindowController;

// The notifications the main window posts to its single windows (itself as object).
namespace SingleWindowNote {
// The text is what identifies a note, so use these constants on both sides rather than a retyped
// literal. A new name also needs its own row in kAll.
inline constexpr const char* LoginSuccess = "LoginSuccessNotification";
inline constexpr const char* RefreshNetworkDeviceListSuccess = "RefreshNetworkDeviceListSuccessNotification";
inline constexpr const char* RefreshNetworkDeviceListFail = "RefreshNetworkDeviceListFailNotification";
inline constexpr const char* AddDeviceSuccess = "AddDeviceSuccessNotification";
inline constexpr const char* RemoveDeviceSuccess = "RemoveDeviceSuccessNotification";
inline constexpr const char* RegisterDeviceSuccess = "RegisterDeviceSuccessNotification";
inline constexpr const char* ResetLoginInfoSuccess = "ResetLoginInfoSuccessNotification";
inline constexpr const char* ClaimPasswordSuccess = "ClaimPasswordSuccessNotification";
inline constexpr const char* ModifyLoginInfoSuccess = "ModifyLoginInfoSuccessNotification";
inline constexpr const char* OpenTermDeviceSuccess = "openTermDeviceSuccessNotification";
inline constexpr const char* OpenTermDeviceFail = "openTermDeviceFailNotification";
inline constexpr const char* CloseTermDeviceSuccess = "closeTermDeviceSuccessNotification";
// The text is spelled differently from the constant, so a literal typed from the constant's name
// would not match.
inline constexpr const char* SearchLocalDeviceSuccess = "OnSearchLocalDeviceSucessNotification";
inline constexpr const char* SearchLocalDeviceFail = "OnSearchLocalDeviceFailNotification";
inline constexpr const char* VoiceFormatChanged = "voiceFormatChangedNotification";
// The user-info key of the LAN list in SearchLocalDeviceSuccess.
inline constexpr const char* DeviceListKey = "deviceList";

struct NoteKind {
    const char* name;
    bool singleModeOnly; // posted only while the application is in single-window mode
};
// The flag is set per note, not per success and fail pair: SearchLocalDeviceSuccess has false and
// is not tied to single-window mode, while SearchLocalDeviceFail has true.
inline constexpr NoteKind kAll[] = {
    {LoginSuccess, true},
    {RefreshNetworkDeviceListSuccess, true},
    {RefreshNetworkDeviceListFail, true},
    {AddDeviceSuccess, true},
    {RemoveDeviceSuccess, true},
    {RegisterDeviceSuccess, true},
    {ResetLoginInfoSuccess, true},
    {ClaimPasswordSuccess, true},
    {ModifyLoginInfoSuccess, true},
    {OpenTermDeviceSuccess, false},
    {OpenTermDeviceFail, false},
    {CloseTermDeviceSuccess, false},
    {SearchLocalDeviceSuccess, false},
    {SearchLocalDeviceFail, true},
    {VoiceFormatChanged, true},
};
} // namespace SingleWindowNote

class VQSingleVideoWindowControllerDelegate {
public:
    using Camera = sdk::TermDeviceRef;
    // Virtual, so deleting an implementer through this interface runs its own destructor.
    virtual ~VQSingleVideoWindowControllerDelegate() = default;

    virtual void onSingleVideoWindowOpenCameraInNewWindow(const Camera& camera) = 0;
    // Unlike the new-window request, this one names the window that is to take the camera, since
    // the camera alone would not tell which one asked.
    virtual void onSingleVideoWindowOpenCameraInOldWindow(const Camera& camera,
                                                          VQSingleVideoWindowController* window) = 0;
    // This result and the next two carry no argument, so the receiver cannot tell from the call
    // which camera or window it concerns.
    virtual void onSingleVideoWindowOpenTermDeviceSuccess() = 0;
    virtual void onSingleVideoWindowOpenTermDeviceFail() = 0;
    virtual void onSingleVideoWindowCloseTermDeviceSuccess() = 0;
    virtual void onSingleVideoWindowShowAddLocalDeviceView() = 0;
    virtual void onSingleVideoWindowShowAddInternetDeviceView() = 0;
    virtual void onSingleVideoWindowDeleteOpenedDevice(const Camera& camera) = 0;
    // Local and Internet requests take the same Camera type, so the compiler cannot catch a
    // mix-up; the caller must choose the right one.
    virtual void onSingleVideoWindowShowOpenLocalDeviceFolderView(const Camera& camera) = 0;
    virtual void onSingleVideoWindowShowOpenInternetDeviceFolderView(const Camera& camera) = 0;
    virtual void onSingleVideoWindowShowSetLocalDeviceProtertyView(const Camera& camera) = 0;
    virtual void onSingleVideoWindowShowSetInternetDeviceProtertyView(const Camera& camera) = 0;
    virtual void onSingleVideoWindowShowSetLocalUserProterty(const Camera& camera) = 0;
    virtual void onSingleVideoWindowShowSetLocalPassword(const Camera& camera) = 0;
    virtual void onSingleVideoWindowSetMultiWindowVideoView() = 0;
    virtual void onSingleVideoWindowVideoViewWindowWillClose(VQSingleVideoWindowController* window) = 0;
    virtual void onSingleVideoWindowShowTheOpenedDevice(const Camera& camera) = 0;
    virtual void onsinglevideowindowshowSoftwareSettingWindow() = 0;
    virtual void onSingleVideoWindowShowHelpView() = 0;
    // The picture travels as a path, not as pixels, so the file must stay in place until the
    // receiver has read it.
    virtual void onSingleVideoWindowShareTwitterWithPath(const std::string& imagePath) = 0;
    virtual void onSingleWindowGetTermGeneralConfigureVideoSuccess(const Camera& camera,
                                                                   const sdk::Dict& attributes) = 0;
    virtual void onSingleWindowGetTermGeneralConfigureVideoFail(const Camera& camera, int64_t error) = 0;
    virtual void onSingleWindowGetTermGeneralConfigureAudioSuccess(const Camera& camera,
                                                                   const sdk::Dict& attributes) = 0;
    virtual void onSingleWindowGetTermGeneralConfigureAudioFail(const Camera& camera, int64_t error) = 0;
    // A successful set returns only the camera, whereas a successful get also carries the
    // attributes.
    virtual void onSingleWindowSetTermGeneralConfigureVideoSuccess(const Camera& camera) = 0;
    virtual void onSingleWindowSetTermGeneralConfigureVideoFail(const Camera& camera, int64_t error) = 0;
    virtual void onSingleWindowSetTermGeneralConfigureAudioSuccess(const Camera& camera) = 0;
    virtual void onSingleWindowSetTermGeneralConfigureAudioFail(const Camera& camera, int64_t error) = 0;
    virtual void onLocalSingleVideoWindowSearchIpcam() = 0;
    virtual void onsinglevideowindowChangeLocalTermDeviceName(const Camera& camera, const std::string& name) = 0;
};

} // namespace vq::app
