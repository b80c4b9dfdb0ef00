// The fifteen transaction exports: each is a Shape (what its own arguments are, in order) run by
// the one call frame over the arguments it received.
#include <string_view>

#include "Frame.h"
#include "WsAgent/WsAgent.h"

namespace vq::wsagent {

namespace {

using Q = ns1__WSRequest;
using R = ns1__WSResponse;

// Describes one text input by a pointer to the request member it belongs to. Such a pointer is a
// constant and needs no request object, so the tables can be built at compile time. The slot
// stands for one argument of the call.
constexpr Slot in(char* Q::*element) {
    return {SlotKind::Text, element};
}
// Tied to the OEMID element, but under a kind of its own, so the frame can tell it from a plain
// text input.
constexpr Slot oem() {
    return {SlotKind::Oem, &Q::OEMID};
}
// As with oem(), the element is fixed and the separate kind sets it apart from plain text.
constexpr Slot authCode() {
    return {SlotKind::AuthCode, &Q::EquipAuthenticationCode};
}
// Describes a text output by its answer member, with the request pointer left null. One such slot
// stands for two arguments, the buffer and its size, so it moves everything after it by two
// positions.
constexpr Slot out(char* R::*element) {
    return {SlotKind::TextOut, nullptr, element};
}
// For outputs known by their kind alone, with both member pointers null. The index tells slots of
// one kind apart: 0, 1 and 2 stand for the plain, Ex1 and Ex2 server. Blocks that occur once leave
// it 0.
constexpr Slot block(SlotKind kind, uint8_t index = 0) {
    return {kind, nullptr, nullptr, index};
}
// The record kind must agree with the pointer type in the export, because AnswerCopy gets an
// untyped pointer and picks the structure by kind. A Devices slot covers three arguments (array,
// capacity, count), a Device slot just one.
constexpr Slot records(SlotKind kind, RecordKind record) {
    return {kind, nullptr, nullptr, 0, record};
}

// Shared by all the tables, each of which places it right after the SoapConfigData output.
constexpr Slot kErrorInfo = block(SlotKind::ErrorInfo);

// The slots follow the export's own parameters in order, without the leading and trailing ones.
// Six inputs, a text output of two arguments and the error block make 9 own arguments; with the 10
// leading and 4 trailing ones the call has 23.
constexpr Slot kRegistration[] = {in(&Q::SoapConfigData),  in(&Q::UserName), in(&Q::Password),
                                  in(&Q::ConfirmPassword), in(&Q::EMailBox), oem(),
                                  out(&R::SoapConfigData), kErrorInfo};
// Name and DevAttr stand in front of the other inputs, not at the end, so each later argument sits
// two positions further on than in kRegistration, and the own arguments number 11.
constexpr Slot kRegistrationEx[] = {in(&Q::Name),
                                    in(&Q::DevAttr),
                                    in(&Q::SoapConfigData),
                                    in(&Q::UserName),
                                    in(&Q::Password),
                                    in(&Q::ConfirmPassword),
                                    in(&Q::EMailBox),
                                    oem(),
                                    out(&R::SoapConfigData),
                                    kErrorInfo};

// The outputs of a login, with the device list in either record.
#define WSAGENT_LOGIN_OUTPUTS(record)                                                                                  \
    out(&R::SoapConfigData), kErrorInfo, out(&R::SessionID), block(SlotKind::Bulletin), block(SlotKind::SipServer, 0), \
        block(SlotKind::SipServer, 1), block(SlotKind::SipServer, 2), block(SlotKind::StunServer, 0),                  \
        block(SlotKind::StunServer, 1), block(SlotKind::StunServer, 2), block(SlotKind::Account),                      \
        records(SlotKind::Devices, record)
// Two inputs, then 2 arguments for SoapConfigData, 1 for the error block, 2 for SessionID, 8 for
// the single blocks and 3 for the devices: 18 own arguments. The compact kind matches the
// CompactDeviceInfoRecord array of CallUserLoginService.
constexpr Slot kLogin[] = {in(&Q::SoapConfigData), oem(), WSAGENT_LOGIN_OUTPUTS(RecordKind::Compact)};
// The two filter inputs go first, which gives 20 own arguments, and the device array holds full
// records.
constexpr Slot kLoginEx[] = {in(&Q::FilterType), in(&Q::FilterContent), in(&Q::SoapConfigData), oem(),
                             WSAGENT_LOGIN_OUTPUTS(RecordKind::Full)};
#undef WSAGENT_LOGIN_OUTPUTS

// Five own arguments. kPasswordClaim lists the same slots; what sets the two calls apart is the
// name and the flags in their kShapes rows.
constexpr Slot kLogout[] = {in(&Q::SoapConfigData), oem(), out(&R::SoapConfigData), kErrorInfo};
// The logout slots followed by the device array, its capacity and its count: 8 own arguments.
constexpr Slot kDeviceList[] = {in(&Q::SoapConfigData), oem(), out(&R::SoapConfigData), kErrorInfo,
                                records(SlotKind::Devices, RecordKind::Compact)};
// Filters first and full records last, as in kLoginEx: 10 own arguments.
constexpr Slot kDeviceListEx[] = {in(&Q::FilterType),
                                  in(&Q::FilterContent),
                                  in(&Q::SoapConfigData),
                                  oem(),
                                  out(&R::SoapConfigData),
                                  kErrorInfo,
                                  records(SlotKind::Devices, RecordKind::Full)};
// The authentication code sits between EquipNo and the OEM. The result is one record without
// capacity or count, so the last slot takes a single argument and the total is 8.
constexpr Slot kAddOrRemove[] = {in(&Q::SoapConfigData),
                                 in(&Q::EquipNo),
                                 authCode(),
                                 oem(),
                                 out(&R::SoapConfigData),
                                 kErrorInfo,
                                 records(SlotKind::Device, RecordKind::Compact)};
// Differs from kAddOrRemove in the record kind alone. Both count 8 arguments, so the arity check
// passes for either kind, and the kind has to be kept in step with the export's DeviceInfoRecord
// parameter by hand.
constexpr Slot kAddOrRemoveEx[] = {in(&Q::SoapConfigData),
                                   in(&Q::EquipNo),
                                   authCode(),
                                   oem(),
                                   out(&R::SoapConfigData),
                                   kErrorInfo,
                                   records(SlotKind::Device, RecordKind::Full)};
// The OEM stands second here, ahead of the passwords, whereas the registration tables put it after
// the mailbox. Six inputs and 3 output arguments make 9.
constexpr Slot kInfoModification[] = {in(&Q::SoapConfigData),     oem(),
                                      in(&Q::OldPassword),        in(&Q::NewPassword),
                                      in(&Q::ConfirmNewPassword), in(&Q::EMailBox),
                                      out(&R::SoapConfigData),    kErrorInfo};
// No slot carries a user name: the kShapes row of this call sets kUserNameElement instead, and is
// the only one to do so.
constexpr Slot kPasswordClaim[] = {in(&Q::SoapConfigData), oem(), out(&R::SoapConfigData), kErrorInfo};
// The OEM follows the authentication code and precedes the new password. The UserName output comes
// after the error block and takes two arguments, for 12 own arguments in all.
constexpr Slot kLoginReset[] = {in(&Q::SoapConfigData),
                                in(&Q::EquipNo),
                                authCode(),
                                oem(),
                                in(&Q::NewPassword),
                                in(&Q::ConfirmNewPassword),
                                in(&Q::EMailBox),
                                out(&R::SoapConfigData),
                                kErrorInfo,
                                out(&R::UserName)};
// The outputs of a device information query after its name (and attributes): the device's OEM,
// maker, model and firmware versions, and where and how its firmware is fetched.
#define WSAGENT_DEVICE_INFO_OUTPUTS                                                                                    \
    out(&R::OEMID), out(&R::Manufacturer), out(&R::Model), out(&R::CurrentFirmwareVersion),                            \
        out(&R::LatestFirmwareVersion), block(SlotKind::Transport), out(&R::Server), out(&R::User), out(&R::Password), \
        out(&R::Filename)
// Name occurs twice, once as a request input and once as an answer output. The shared outputs add
// 19 arguments, nine texts of two and the transport number, to the 9 before them: 28.
constexpr Slot kDeviceInfo[] = {in(&Q::SoapConfigData),  in(&Q::EquipNo), oem(),         in(&Q::Name),
                                out(&R::SoapConfigData), kErrorInfo,      out(&R::Name), WSAGENT_DEVICE_INFO_OUTPUTS};
// DevAttr is both input and output here, while Platform and HwCaps are outputs only. Five inputs,
// 3 arguments for SoapConfigData and the error block, 8 for the four texts and the shared 19 give
// 35.
constexpr Slot kDeviceInfoEx[] = {
    in(&Q::SoapConfigData), in(&Q::EquipNo),         oem(),           in(&Q::Name),
    in(&Q::DevAttr),        out(&R::SoapConfigData), kErrorInfo,      out(&R::Name),
    out(&R::DevAttr),       out(&R::Platform),       out(&R::HwCaps), WSAGENT_DEVICE_INFO_OUTPUTS};
#undef WSAGENT_DEVICE_INFO_OUTPUTS
// Five inputs, 3 arguments for SoapConfigData and the error block, and 2 for LatestVersion: 10 own
// arguments.
constexpr Slot kCheckVersion[] = {
    in(&Q::SoapConfigData),  oem(),      in(&Q::Name),          in(&Q::Manufacturer), in(&Q::CurrentVersion),
    out(&R::SoapConfigData), kErrorInfo, out(&R::LatestVersion)};

// Names for the two flags of a kShapes row, session first and user name element second, so that a
// row can be read without counting bare true and false.
constexpr bool kSession = true, kNoSession = false, kUserNameElement = true, kNoUserNameElement = false;

// One row for each export, in the order of ShapeIndex. WSAGENT_RUN compares the row's name with
// the export's at compile time, so a row out of place stops the build. A new transaction needs a
// slot table, a row here, an enumerator at the same position and an export that runs it. The
// logged-out calls still receive sessionId, as it is one of the leading arguments.
constexpr Shape kShapes[] = {
    {"CallUserRegistrationService", kNoSession, kNoUserNameElement, kRegistration},
    {"CallUserRegistrationServiceEx", kNoSession, kNoUserNameElement, kRegistrationEx},
    {"CallUserLoginService", kNoSession, kNoUserNameElement, kLogin},
    {"CallUserLoginServiceEx", kNoSession, kNoUserNameElement, kLoginEx},
    {"CallUserLogoutService", kSession, kNoUserNameElement, kLogout},
    {"CallQueryUserDeviceListService", kSession, kNoUserNameElement, kDeviceList},
    {"CallQueryUserDeviceListServiceEx", kSession, kNoUserNameElement, kDeviceListEx},
    {"CallAddOrRemoveDeviceService", kSession, kNoUserNameElement, kAddOrRemove},
    {"CallAddOrRemoveDeviceServiceEx", kSession, kNoUserNameElement, kAddOrRemoveEx},
    {"CallUserInfoModificationService", kSession, kNoUserNameElement, kInfoModification},
    {"CallUserPasswordClaimService", kNoSession, kUserNameElement, kPasswordClaim},
    {"CallUserLoginResetService", kNoSession, kNoUserNameElement, kLoginReset},
    {"CallQueryOrConfigureDeviceInfoService", kSession, kNoUserNameElement, kDeviceInfo},
    {"CallQueryOrConfigureDeviceInfoServiceEx", kSession, kNoUserNameElement, kDeviceInfoEx},
    {"CallCheckLatestVersionService", kNoSession, kNoUserNameElement, kCheckVersion},
};

// Positions in kShapes, from 0 for kRegistrationShape to 14 for kCheckVersionShape. The enum is
// unscoped, so a name serves directly as an array index. An entry added in the middle must go to
// the same place in both lists.
enum ShapeIndex {
    kRegistrationShape,
    kRegistrationExShape,
    kLoginShape,
    kLoginExShape,
    kLogoutShape,
    kDeviceListShape,
    kDeviceListExShape,
    kAddOrRemoveShape,
    kAddOrRemoveExShape,
    kInfoModificationShape,
    kPasswordClaimShape,
    kLoginResetShape,
    kDeviceInfoShape,
    kDeviceInfoExShape,
    kCheckVersionShape,
};

// Counts parameters from the function's type alone; the pointer is neither called nor read, so
// this works inside a static_assert. Deduction needs an export that returns int32_t. For
// CallUserLogoutService the count is 10 leading, 5 own and 4 trailing: 19.
template <class... A> constexpr size_t arity(int32_t (*)(A...)) {
    return sizeof...(A);
}

} // namespace

// The view is over a table with static storage, so it stays valid after the return and the
// receiver has nothing to free.
std::span<const Shape> allShapes() {
    return kShapes;
}

} // namespace vq::wsagent

using vq::wsagent::kShapes;
using vq::wsagent::runTransaction;

// Repeats by name what WSAGENT_LEADING_PARAMS declares, so the two must change together. As
// userName and password are taken here, exports that also send such elements call them
// userNameElement and passwordElement.
#define WSAGENT_LEADING_ARGS                                                                                           \
    endpoint, soapAction, userName, password, sessionId, localeName, charSetName, version, transactionName, random
// Goes last in the argument array, so an export's own arguments lie between the two shared groups,
// starting at index 10.
#define WSAGENT_TRAILING_ARGS connectTimeoutSec, sendTimeoutSec, receiveTimeoutSec, acceptTimeoutSec
// Covers less than WSAGENT_LOGIN_OUTPUTS: SoapConfigData and the error block are passed before it,
// and the devices after it, since their record type differs between the two login exports. The
// order must stay that of the slots.
#define WSAGENT_LOGIN_OUTPUT_ARGS                                                                                      \
    sessionIdOut, sessionIdOutSize, bulletin, sipServer, sipServerEx1, sipServerEx2, stunServer, stunServerEx1,        \
        stunServerEx2, account
// The argument side of WSAGENT_DEVICE_INFO_OUTPUTS, 19 names in the same order. Each text buffer
// is followed at once by its size; transport is a single number and has none.
#define WSAGENT_DEVICE_INFO_OUTPUT_ARGS                                                                                \
    oemIdOut, oemIdOutSize, manufacturerOut, manufacturerOutSize, modelOut, modelOutSize, currentFirmwareVersionOut,   \
        currentFirmwareVersionOutSize, latestFirmwareVersionOut, latestFirmwareVersionOutSize, transport, serverOut,   \
        serverOutSize, userOut, userOutSize, passwordOut, passwordOutSize, filenameOut, filenameOutSize
// Each export runs its shape; the shape must take exactly the export's arguments.
#define WSAGENT_RUN(exportName, shape, ...)                                                                            \
    static_assert(std::string_view(kShapes[vq::wsagent::shape].name) == #exportName);                                  \
    static_assert(vq::wsagent::arity(&exportName) == kShapes[vq::wsagent::shape].arity());                             \
    const vq::wsagent::Arg args[] = {WSAGENT_LEADING_ARGS, __VA_ARGS__, WSAGENT_TRAILING_ARGS};                        \
    return runTransaction(kShapes[vq::wsagent::shape], args)

WSAGENT_API int32_t CallUserRegistrationService(WSAGENT_LEADING_PARAMS, const char* soapConfigData,
                                                const char* userNameElement, const char* passwordElement,
                                                const char* confirmPassword, const char* eMailBox, const char* oemId,
                                                char* soapConfigDataOut, int32_t soapConfigDataOutSize,
                                                ErrorInfoBlock* errorInfo, WSAGENT_TRAILING_PARAMS) {
    // The macro ends in a return, so nothing can follow it in the body. The build checks the name
    // and the number of arguments; their order has to match kRegistration by hand.
    WSAGENT_RUN(CallUserRegistrationService, kRegistrationShape, soapConfigData, userNameElement, passwordElement,
                confirmPassword, eMailBox, oemId, soapConfigDataOut, soapConfigDataOutSize, errorInfo);
}

WSAGENT_API int32_t CallUserRegistrationServiceEx(WSAGENT_LEADING_PARAMS, const char* name, const char* devAttr,
                                                  const char* soapConfigData, const char* userNameElement,
                                                  const char* passwordElement, const char* confirmPassword,
                                                  const char* eMailBox, const char* oemId, char* soapConfigDataOut,
                                                  int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                                  WSAGENT_TRAILING_PARAMS) {
    // name and devAttr come first, as in kRegistrationEx. Moved to the end they would still add up
    // to 11, but would fill other request elements.
    WSAGENT_RUN(CallUserRegistrationServiceEx, kRegistrationExShape, name, devAttr, soapConfigData, userNameElement,
                passwordElement, confirmPassword, eMailBox, oemId, soapConfigDataOut, soapConfigDataOutSize, errorInfo);
}

WSAGENT_API int32_t CallUserLoginService(WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* oemId,
                                         char* soapConfigDataOut, int32_t soapConfigDataOutSize,
                                         ErrorInfoBlock* errorInfo, WSAGENT_LOGIN_OUTPUT_PARAMS,
                                         CompactDeviceInfoRecord* devices, int32_t deviceCapacity, int32_t* deviceCount,
                                         WSAGENT_TRAILING_PARAMS) {
    // The three device arguments belong to one Devices slot. By the rule of AnswerCopy::devices, a
    // null array gives the number of items listed in deviceCount, and an array gives the number of
    // records copied.
    WSAGENT_RUN(CallUserLoginService, kLoginShape, soapConfigData, oemId, soapConfigDataOut, soapConfigDataOutSize,
                errorInfo, WSAGENT_LOGIN_OUTPUT_ARGS, devices, deviceCapacity, deviceCount);
}

WSAGENT_API int32_t CallUserLoginServiceEx(WSAGENT_LEADING_PARAMS, const char* filterType, const char* filterContent,
                                           const char* soapConfigData, const char* oemId, char* soapConfigDataOut,
                                           int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                           WSAGENT_LOGIN_OUTPUT_PARAMS, DeviceInfoRecord* devices,
                                           int32_t deviceCapacity, int32_t* deviceCount, WSAGENT_TRAILING_PARAMS) {
    // The filters precede soapConfigData, and devices is an array of DeviceInfoRecord, which is
    // what RecordKind::Full in kLoginEx stands for.
    WSAGENT_RUN(CallUserLoginServiceEx, kLoginExShape, filterType, filterContent, soapConfigData, oemId,
                soapConfigDataOut, soapConfigDataOutSize, errorInfo, WSAGENT_LOGIN_OUTPUT_ARGS, devices, deviceCapacity,
                deviceCount);
}

WSAGENT_API int32_t CallUserLogoutService(WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* oemId,
                                          char* soapConfigDataOut, int32_t soapConfigDataOutSize,
                                          ErrorInfoBlock* errorInfo, WSAGENT_TRAILING_PARAMS) {
    // The shortest argument list, along with the password claim: two inputs, one text output and
    // the error block.
    WSAGENT_RUN(CallUserLogoutService, kLogoutShape, soapConfigData, oemId, soapConfigDataOut, soapConfigDataOutSize,
                errorInfo);
}

WSAGENT_API int32_t CallQueryUserDeviceListService(WSAGENT_LEADING_PARAMS, const char* soapConfigData,
                                                   const char* oemId, char* soapConfigDataOut,
                                                   int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                                   CompactDeviceInfoRecord* devices, int32_t deviceCapacity,
                                                   int32_t* deviceCount, WSAGENT_TRAILING_PARAMS) {
    // The device arguments must stay together as array, capacity, count, since a single slot
    // describes all three.
    WSAGENT_RUN(CallQueryUserDeviceListService, kDeviceListShape, soapConfigData, oemId, soapConfigDataOut,
                soapConfigDataOutSize, errorInfo, devices, deviceCapacity, deviceCount);
}

WSAGENT_API int32_t CallQueryUserDeviceListServiceEx(WSAGENT_LEADING_PARAMS, const char* filterType,
                                                     const char* filterContent, const char* soapConfigData,
                                                     const char* oemId, char* soapConfigDataOut,
                                                     int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                                     DeviceInfoRecord* devices, int32_t deviceCapacity,
                                                     int32_t* deviceCount, WSAGENT_TRAILING_PARAMS) {
    // Same outputs as the plain query but with full records, so it needs its own shape and not
    // just two more inputs.
    WSAGENT_RUN(CallQueryUserDeviceListServiceEx, kDeviceListExShape, filterType, filterContent, soapConfigData, oemId,
                soapConfigDataOut, soapConfigDataOutSize, errorInfo, devices, deviceCapacity, deviceCount);
}

WSAGENT_API int32_t CallAddOrRemoveDeviceService(WSAGENT_LEADING_PARAMS, const char* soapConfigData,
                                                 const char* equipNo, const char* equipAuthenticationCode,
                                                 const char* oemId, char* soapConfigDataOut,
                                                 int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                                 CompactDeviceInfoRecord* device, WSAGENT_TRAILING_PARAMS) {
    // device is a single record. AnswerCopy::device leaves it untouched when the answer's item is
    // missing or lacks EquipNo, Account or Online.
    WSAGENT_RUN(CallAddOrRemoveDeviceService, kAddOrRemoveShape, soapConfigData, equipNo, equipAuthenticationCode,
                oemId, soapConfigDataOut, soapConfigDataOutSize, errorInfo, device);
}

WSAGENT_API int32_t CallAddOrRemoveDeviceServiceEx(WSAGENT_LEADING_PARAMS, const char* soapConfigData,
                                                   const char* equipNo, const char* equipAuthenticationCode,
                                                   const char* oemId, char* soapConfigDataOut,
                                                   int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                                   DeviceInfoRecord* device, WSAGENT_TRAILING_PARAMS) {
    // Passes the same list of names as the plain export; the full layout comes from the shape, so
    // kAddOrRemoveExShape must go with the DeviceInfoRecord pointer.
    WSAGENT_RUN(CallAddOrRemoveDeviceServiceEx, kAddOrRemoveExShape, soapConfigData, equipNo, equipAuthenticationCode,
                oemId, soapConfigDataOut, soapConfigDataOutSize, errorInfo, device);
}

WSAGENT_API int32_t CallUserInfoModificationService(WSAGENT_LEADING_PARAMS, const char* soapConfigData,
                                                    const char* oemId, const char* oldPassword, const char* newPassword,
                                                    const char* confirmNewPassword, const char* eMailBox,
                                                    char* soapConfigDataOut, int32_t soapConfigDataOutSize,
                                                    ErrorInfoBlock* errorInfo, WSAGENT_TRAILING_PARAMS) {
    // oldPassword, newPassword and confirmNewPassword have the same type, so only their order ties
    // them to the right elements.
    WSAGENT_RUN(CallUserInfoModificationService, kInfoModificationShape, soapConfigData, oemId, oldPassword,
                newPassword, confirmNewPassword, eMailBox, soapConfigDataOut, soapConfigDataOutSize, errorInfo);
}

WSAGENT_API int32_t CallUserPasswordClaimService(WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* oemId,
                                                 char* soapConfigDataOut, int32_t soapConfigDataOutSize,
                                                 ErrorInfoBlock* errorInfo, WSAGENT_TRAILING_PARAMS) {
    // Has the same arguments as the logout, and it is the shape index that selects the flags
    // without a session and with the user name element.
    WSAGENT_RUN(CallUserPasswordClaimService, kPasswordClaimShape, soapConfigData, oemId, soapConfigDataOut,
                soapConfigDataOutSize, errorInfo);
}

WSAGENT_API int32_t CallUserLoginResetService(WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* equipNo,
                                              const char* equipAuthenticationCode, const char* oemId,
                                              const char* newPassword, const char* confirmNewPassword,
                                              const char* eMailBox, char* soapConfigDataOut,
                                              int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                              char* userNameOut, int32_t userNameOutSize, WSAGENT_TRAILING_PARAMS) {
    // userNameOut receives the answer's UserName and is separate from the leading userName, which
    // goes in with the call.
    WSAGENT_RUN(CallUserLoginResetService, kLoginResetShape, soapConfigData, equipNo, equipAuthenticationCode, oemId,
                newPassword, confirmNewPassword, eMailBox, soapConfigDataOut, soapConfigDataOutSize, errorInfo,
                userNameOut, userNameOutSize);
}

WSAGENT_API int32_t CallQueryOrConfigureDeviceInfoService(WSAGENT_LEADING_PARAMS, const char* soapConfigData,
                                                          const char* equipNo, const char* oemId, const char* name,
                                                          char* soapConfigDataOut, int32_t soapConfigDataOutSize,
                                                          ErrorInfoBlock* errorInfo, char* nameOut, int32_t nameOutSize,
                                                          WSAGENT_DEVICE_INFO_OUTPUT_PARAMS, WSAGENT_TRAILING_PARAMS) {
    // name is sent with the request and nameOut receives the answer's Name. The buffer and size of
    // nameOut come directly before the shared device outputs.
    WSAGENT_RUN(CallQueryOrConfigureDeviceInfoService, kDeviceInfoShape, soapConfigData, equipNo, oemId, name,
                soapConfigDataOut, soapConfigDataOutSize, errorInfo, nameOut, nameOutSize,
                WSAGENT_DEVICE_INFO_OUTPUT_ARGS);
}

WSAGENT_API int32_t CallQueryOrConfigureDeviceInfoServiceEx(
    WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* equipNo, const char* oemId, const char* name,
    const char* devAttr, char* soapConfigDataOut, int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
    char* nameOut, int32_t nameOutSize, char* devAttrOut, int32_t devAttrOutSize, char* platformOut,
    int32_t platformOutSize, char* hwCapsOut, int32_t hwCapsOutSize, WSAGENT_DEVICE_INFO_OUTPUT_PARAMS,
    WSAGENT_TRAILING_PARAMS) {
    // devAttrOut, platformOut and hwCapsOut go between nameOut and the shared outputs, each with
    // its size. With the 14 shared arguments the call has 49, the longest list here.
    WSAGENT_RUN(CallQueryOrConfigureDeviceInfoServiceEx, kDeviceInfoExShape, soapConfigData, equipNo, oemId, name,
                devAttr, soapConfigDataOut, soapConfigDataOutSize, errorInfo, nameOut, nameOutSize, devAttrOut,
                devAttrOutSize, platformOut, platformOutSize, hwCapsOut, hwCapsOutSize,
                WSAGENT_DEVICE_INFO_OUTPUT_ARGS);
}

WSAGENT_API int32_t CallCheckLatestVersionService(WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* oemId,
                                                  const char* name, const char* manufacturer,
                                                  const char* currentVersion, char* soapConfigDataOut,
                                                  int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                                  char* latestVersionOut, int32_t latestVersionOutSize,
                                                  WSAGENT_TRAILING_PARAMS) {
    // currentVersion is the input and latestVersionOut the output. The answer's text is copied as
    // it comes, and the two are not compared here.
    WSAGENT_RUN(CallCheckLatestVersionService, kCheckVersionShape, soapConfigData, oemId, name, manufacturer,
                currentVersion, soapConfigDataOut, soapConfigDataOutSize, errorInfo, latestVersionOut,
                latestVersionOutSize);
}
