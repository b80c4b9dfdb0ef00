// Camera notifications: the rules of the three kinds as one table, the parser over it, the SIP
// thread's handler of a new MESSAGE and the delivery walk over the calls.
#include "engine/Notifications.h"
#include "sip/StackLock.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "PostBox/PostBox.h"
#include "TextCodec/TextCodec.h"
#include "XmlText.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/FifoList.h"

namespace {

using xmltext::Document;
using xmltext::textOf;

// The values index kTypeNames and the per-type columns of the element table, so the order of all
// of them must change together.
enum NotifyType : int { TYPE_ALARM = 0, TYPE_STATUS = 1, TYPE_AD = 2, TYPE_COUNT = 3 };
const char* const kTypeNames[TYPE_COUNT] = {"Alarm", "StatusChange", "Ad"};

enum Use : uint8_t {
    NOT_READ = 0,
    OPTIONAL = 1,
    REQUIRED = 2,
    REQUIRED_FOR_DIDO = 3, // required when the Reason read before it is "DIDO"
};

// One row per XML element: where its text goes in the record, and for each notification type
// whether it is read and which values it may have. Adding an element takes a row, not new parsing
// code.
struct NotifyElement {
    const char* name;
    size_t offset;
    size_t capacity;
    Use use[TYPE_COUNT];              // Alarm, StatusChange, Ad
    const char* fixed[TYPE_COUNT][2]; // the only values allowed, when given
    bool converted;                   // from UTF-8 to the ANSI code page
};

// Expands to two initialisers, the offset and capacity of a row. The null pointer is not
// dereferenced, as sizeof does not evaluate its operand.
#define FIELD(f) offsetof(NotificationRecord, f), sizeof(static_cast<NotificationRecord*>(nullptr)->f)

// In the order they are read (Reason before Line, which depends on it).
const NotifyElement kElements[] = {
    {"Netmode", FIELD(netmode), {REQUIRED, NOT_READ, NOT_READ}, {{"B2B", "Normal"}, {}, {}}, false},
    {"MsgID", FIELD(msgId), {OPTIONAL, OPTIONAL, OPTIONAL}, {}, false},
    {"Reason",
     FIELD(reason),
     {REQUIRED, REQUIRED, NOT_READ},
     {{"VMD", "DIDO"}, {"Online", "ServiceConfig"}, {}},
     false},
    {"Online", FIELD(online), {NOT_READ, REQUIRED, NOT_READ}, {{}, {"0", "1"}, {}}, false},
    {"SN", FIELD(sn), {REQUIRED, REQUIRED, NOT_READ}, {}, false},
    {"Name", FIELD(name), {OPTIONAL, OPTIONAL, REQUIRED}, {}, true},
    {"Account", FIELD(account), {OPTIONAL, OPTIONAL, NOT_READ}, {}, false},
    {"OEMID", FIELD(oemId), {REQUIRED, REQUIRED, REQUIRED}, {}, false},
    {"UTC", FIELD(utc), {REQUIRED, REQUIRED, REQUIRED}, {}, false},
    {"Zone", FIELD(zone), {REQUIRED, NOT_READ, NOT_READ}, {}, false},
    {"Line", FIELD(line), {REQUIRED_FOR_DIDO, NOT_READ, NOT_READ}, {}, false},
    {"CharSet", FIELD(charSet), {OPTIONAL, OPTIONAL, OPTIONAL}, {}, false},
    {"Type", FIELD(type), {OPTIONAL, OPTIONAL, OPTIONAL}, {}, false},
    {"Message", FIELD(message), {OPTIONAL, OPTIONAL, OPTIONAL}, {}, true},
};

constexpr size_t kConvertBufferSize = 128;

// The element's text by its rule: false when the rule is broken; *text NULL for an empty optional.
bool elementText(mxml_node_t* params, const NotifyElement& e, Use use, const char** text) {
    mxml_node_t* node = xmltext::below(params, e.name);
    *text = textOf(node);
    if (use == REQUIRED) return *text != nullptr;
    // Optional: missing or empty is an empty text; a first child that is not text is invalid.
    return !node || !mxmlGetFirstChild(node) || *text;
}

void storeText(NotificationRecord& record, const NotifyElement& e, const char* text) {
    char* field = reinterpret_cast<char*>(&record) + e.offset;
    // A missing optional element leaves the field as it is, which is empty because
    // ParseNotification starts from a zeroed record.
    if (!text) return;
    if (e.converted) {
        char local[kConvertBufferSize];
        // If the conversion fails or yields nothing, the original UTF-8 text is stored below
        // instead, so the field is not lost.
        if (UTF8ToLocalCharSet(text, local, sizeof local, nullptr) > 0 && local[0]) {
            CopyText(field, e.capacity, local);
            return;
        }
    }
    CopyText(field, e.capacity, text);
}

// Posts a heap copy, because the record itself lives on the caller's stack and may be gone when
// the message is handled. After a successful post the copy belongs to the receiver of
// WM_CAM_NOTIFY; it is freed here only when posting fails.
bool onePostedCopy(const CallRecord& call, const NotificationRecord& record) {
    auto* copy = static_cast<NotificationRecord*>(malloc(sizeof record));
    if (!copy) return false;
    memcpy(copy, &record, sizeof record);
    if (LocalPostMessage(call.controlWindow, WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(copy), 0, nullptr, 0, 0, 0))
        return true;
    free(copy); // the window is gone: its notification is lost
    return false;
}

bool methodIs(const eXosip_event_t* e, const char* method) {
    return e->request && e->request->sip_method && strcmp(e->request->sip_method, method) == 0;
}

// A 200 is built first and sent only if building succeeded; other codes go out without a prepared
// message. The stack lock covers both steps.
void answer(SipThreadContext& sip, int tid, int status) {
    vq::sip::StackLock stack(sip.sip);
    if (status == 200) {
        osip_message_t* a = nullptr;
        if (eXosip_message_build_answer(sip.sip, tid, 200, &a) == OSIP_SUCCESS && a)
            eXosip_message_send_answer(sip.sip, tid, 200, a);
    } else {
        eXosip_message_send_answer(sip.sip, tid, status, nullptr);
    }
    stack.unlock();
}

class NotificationHandler : public SipRequestHandler {
public:
    bool OnNewRequest(SipThreadContext& sip, eXosip_event_t* e) override {
        LogMessage("%s <<< recieved EXOSIP_MESSAGE_NEW message", sip.logPrefix);
        // False leaves the request unanswered; from here on each path sends an answer and returns
        // true.
        if (!methodIs(e, "MESSAGE")) return false;
        osip_body_t* body = nullptr;
        if (osip_message_get_body(e->request, 0, &body) < 0 || !body || !body->body || body->length == 0) {
            answer(sip, e->tid, 400);
            LogMessage("%s <<< MESSAGE without sdp return 400", sip.logPrefix);
            return true;
        }
        osip_header_t* header = nullptr;
        osip_message_header_get_byname(e->request, "CType", 0, &header);
        const char* ctype = header ? header->hvalue : nullptr;
        const int32_t kind = !ctype                         ? 0
                             : strcmp(ctype, "Notify") == 0 ? kNotifyKindNotify
                             : strcmp(ctype, "Ad") == 0     ? kNotifyKindAd
                                                            : 0;
        if (kind == 0) {
            answer(sip, e->tid, 400);
            LogMessage("%s <<< MESSAGE unknown CType return 400", sip.logPrefix);
            return true;
        }
        // The body is bounded by its length and need not end in a NUL, so the copy stops at the
        // length or at the first NUL.
        const std::string text(body->body, strnlen(body->body, body->length));
        NotificationRecord record{};
        if (ParseNotification(text.c_str(), kind, &record) != 0) {
            answer(sip, e->tid, 400);
            LogMessage("%s <<< MESSAGE sdp err return 400", sip.logPrefix);
            return true;
        }
        // The sender gets its 200 before delivery starts, so the answer does not depend on whether
        // a window wanted or received the notification.
        answer(sip, e->tid, 200);
        DeliverNotification(sip.callList, kind, record);
        return true;
    }
};

} // namespace

// Checks the type against the kind, then walks the element table. Values are collected in a local
// record and copied out only on success, so after a -1 the caller's record is unchanged.
int32_t ParseNotification(const char* body, int32_t kind, NotificationRecord* record) {
    if (!body || !*body || !record || (kind != kNotifyKindNotify && kind != kNotifyKindAd)) return -1;
    const Document doc(body);
    const char* notify = textOf(doc.first("Notify"));
    if (!notify) return -1;
    int type = -1;
    for (int t = 0; t < TYPE_COUNT; ++t)
        if (strcmp(notify, kTypeNames[t]) == 0) type = t;
    // The kind from the CType header and the type in the body must agree: kind Ad takes only "Ad",
    // kind Notify takes only "Alarm" or "StatusChange".
    if (type < 0 || (kind == kNotifyKindAd) != (type == TYPE_AD)) return -1;
    NotificationRecord filled{};
    CopyText(filled.kind, notify);
    mxml_node_t* params = doc.first("Params");
    if (!params) {
        if (type != TYPE_STATUS) return -1;
        *record = filled; // a status change may come without values
        return 0;
    }
    if (!mxmlGetFirstChild(params)) return -1;
    for (const NotifyElement& e : kElements) {
        Use use = e.use[type];
        // Uses the Reason stored earlier in this same loop, so its row must stay ahead of Line. An
        // alarm with Reason "DIDO" fails without a Line; with "VMD" a Line is ignored even if
        // present.
        if (use == REQUIRED_FOR_DIDO) use = strcmp(filled.reason, "DIDO") == 0 ? REQUIRED : NOT_READ;
        if (use == NOT_READ) continue;
        const char* text = nullptr;
        if (!elementText(params, e, use, &text)) return -1;
        const char* const* fixed = e.fixed[type];
        // A null first entry allows any text. For a StatusChange, Online must be "0" or "1"; a "2"
        // rejects the whole notification.
        if (fixed[0] && (!text || (strcmp(text, fixed[0]) != 0 && strcmp(text, fixed[1]) != 0))) return -1;
        storeText(filled, e, text);
    }
    *record = filled;
    return 0;
}

// Returns the number of copies posted. The list mutex is held for the whole walk and each session
// mutex is taken inside it, so code that needs both must take them in that order to avoid a
// deadlock.
int32_t DeliverNotification(FifoList* callList, int32_t kind, const NotificationRecord& record) {
    if (!callList) return 0;
    const bool b2bAlarm =
        kind == kNotifyKindNotify && strcmp(record.kind, "Alarm") == 0 && strcmp(record.netmode, "B2B") == 0;
    int32_t posted = 0;
    WaitForSingleObject(callList->mutex, INFINITE);
    // The walk ends after the tail node, whatever its newer link holds.
    for (FifoNode* n = callList->head; n; n = n == callList->tail ? nullptr : n->newer) {
        const auto* call = static_cast<const CallRecord*>(n->data);
        if (!call) continue;
        char serial[kSipTextSize] = "";
        int32_t b2b = 0, selection = 0;
        // Needed fields are copied out under the session mutex, which is released before posting.
        // A call without session state keeps a selection of 0 and therefore gets nothing.
        if (SessionStateRecord* s = call->sessionState) {
            WaitForSingleObject(s->mutex, INFINITE);
            CopyText(serial, s->cameraSerial);
            b2b = s->b2bMode;
            selection = s->notifySelection;
            ReleaseMutex(s->mutex);
        }
        if (b2bAlarm && b2b == 1) {
            // A relayed alarm belongs to the one control of that camera.
            if (strcmp(serial, record.sn) != 0) continue;
            posted += onePostedCopy(*call, record) ? 1 : 0;
            // The walk ends at the first matching camera, even if posting to its window failed.
            break;
        }
        // The selection is a set of bits, so one call can ask for alarms, adverts, both or
        // neither. Status changes also travel as kind Notify and so follow the alarm bit.
        const bool wanted = (kind == kNotifyKindNotify && (selection & kNotifyAlarms)) ||
                            (kind == kNotifyKindAd && (selection & kNotifyAdverts));
        if (wanted) posted += onePostedCopy(*call, record) ? 1 : 0;
    }
    ReleaseMutex(callList->mutex);
    return posted;
}

void InstallCameraNotifications(void) {
    // Static, so the installed pointer stays valid after this function returns.
    static NotificationHandler handler;
    SetSipRequestHandler(&handler);
}
