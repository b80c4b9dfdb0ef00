// Camera notifications: the MESSAGE requests cameras and the camera service send a registered
// client outside any dialog (alarms, status changes, advertisements). The SIP thread checks and
// parses the body into a notification record, answers, and posts one heap copy of the record with
// WM_CAM_NOTIFY to each control that selected that kind; the control's handler frees it.
#pragma once

#include <cstdint>

#include "engine/EngineRecords.h"
#include "engine/SipHandlers.h"

constexpr int32_t kNotifyKindNotify = 1; // CType "Notify": alarms and status changes
constexpr int32_t kNotifyKindAd = 2;     // CType "Ad": advertisements

// Parses body as a notification of kind (1 or 2) into record: 0 with the record filled (cleared
// first), -1 when the body is empty, not XML, has no Notify text or one that does not fit the kind,
// or breaks a rule of its kind (a required element missing or empty, a fixed value other than the
// allowed ones, an optional element whose first child is not text). Texts are cut to their fields;
// Name and Message are converted from UTF-8 to the ANSI code page, or kept as received when the
// conversion gives nothing.
int32_t ParseNotification(const char* body, int32_t kind, NotificationRecord* record);

// The walk over the call list: one heap copy of record per receiving control, posted with
// WM_CAM_NOTIFY (a copy that cannot be posted is freed). The number of copies posted.
int32_t DeliverNotification(FifoList* callList, int32_t kind, const NotificationRecord& record);

// Installs the SIP thread's handler of new requests outside a dialog (before it starts).
void InstallCameraNotifications(void);
