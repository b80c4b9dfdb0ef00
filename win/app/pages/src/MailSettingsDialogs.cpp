/*
 * Edits a camera's FTP and SMTP settings over the local network in two dialogs that share one base
 * class. A table of fields drives the work: a field's row number is also its place in the loaded
 * and current texts and its slot in the device entry's record. Reading goes from the camera into
 * the record, then the texts, then the controls. Saving collects the controls, validates them,
 * sends the fields that differ and updates the record once the camera has accepted them. The SMTP
 * dialog also decides by model and firmware whether its last field takes part.
 */
#include <cstring>

#include "pages/AlarmDialogs.h"
#include "pages/LanAccess.h"
#include "pages/PageGates.h"
#include "pages/PageSkin.h"
#include "pages/PageTexts.h"
#include "shell/AppExports.h"
#include "shell/DeviceGates.h"
#include "shell/InputChecks.h"
#include "shell/Texts.h"
#include "w32/winwndext.h"

namespace pages {

namespace {

// Row order is a contract: CFtpSet::Validate() addresses the rows by number, and the record stores
// its texts in the same order. Moving a row without changing both would check or save the wrong
// field.
const std::vector<MailField> kFtpFields = {
    {"EdtServerIP", 64, 0x0C00005A, "CONFIG_FTP_SERVER"},   {"EdtServerPort", 5, 0x0C00005B, "CONFIG_FTP_PORT"},
    {"EdtUserName", 64, 0x0C00005C, "CONFIG_FTP_USERNAME"}, {"EdtUserPwd", 64, 0x0C00005D, "CONFIG_FTP_PASSWORD"},
    {"EdtFileDir", 64, 0x0C00005E, "CONFIG_FTP_UPLOADDIR"},
};

// Rows follow SmtpField. The security row has to stay last, because CSMTPSet::ReadCount() leaves
// it out by shortening the count by one.
const std::vector<MailField> kSmtpFields = {
    {"EdtServerIP", 64, 0x0C000052, "CONFIG_EMAIL_SMTP_SERVER"},
    {"EdtServerPort", 5, 0x0C000053, "CONFIG_EMAIL_SMTP_PORT"},
    {"EdtRevEmail", 120, 0x0C000054, "CONFIG_EMAIL_RECV_ADDR"},
    {"EdtSenderName", 120, 0x0C000055, "CONFIG_EMAIL_SEND_NAME"},
    {"EdtSenderEmail", 64, 0x0C000056, "CONFIG_EMAIL_SEND_ADDR"},
    {"OptSMTPCheck", 0, 0x0C000057, "CONFIG_EMAIL_SMTP_AUTH"},
    {"EdtSMTPLoginUserName", 64, 0x0C000058, "CONFIG_EMAIL_SEND_LOGIN"},
    {"EdtSMTPLoginPwd", 64, 0x0C000059, "CONFIG_EMAIL_SEND_PASSWORD"},
    {"OptSMTPSecurity", 0, kSmtpSecurityKey, "CONFIG_EMAIL_SMTP_SECURITY"},
};

// Row numbers in kSmtpFields, used to index m_current. The ninth row has no name here because it
// is handled by its last position.
enum SmtpField : size_t { kServer, kPort, kRecipients, kSenderName, kSenderAddress, kAuth, kLogin, kPassword };

// Ties the wait cursor to a scope, so the early returns in OnSave() end it too. Copying is barred
// because a second destructor would end a wait that was begun once.
struct WaitCursor {
    WaitCursor() { W32BeginWaitCursor(); }
    ~WaitCursor() { W32EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Only the first 127 characters of a text take part in the checks.
std::string checked(const std::string& text) {
    return text.substr(0, ChangeList::kMaxValue);
}

// Empty text passes, which lets a field be left blank.
bool special(const std::string& text) {
    const std::string t = checked(text);
    return !t.empty() && CheckSpecialChars(t.c_str()) != 0;
}

// Empty text passes here too. The digit check comes first because DecimalValue() stops at the
// first other character and would read "80x" as 80. "0" and "65536" are refused, and a very long
// number is capped at 999999 and so refused as well.
bool badPort(const std::string& text) {
    const std::string t = checked(text);
    if (t.empty()) return false;
    if (CheckDigits(t.c_str()) != 0) return true;
    const int32_t port = DecimalValue(t.c_str());
    return port < 1 || port > 65535;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

// Views the record's value bytes in place, so writes through the reference change the entry, and
// the reference is good for as long as the entry is. The assertion stops the build if the record
// outgrows the block.
FtpRecord& Ftp(DeviceEntry& entry) {
    static_assert(sizeof(FtpRecord) <= kPageValuesSize);
    return *reinterpret_cast<FtpRecord*>(entry.blocks[kRecordFtp].values);
}

SmtpRecord& Smtp(DeviceEntry& entry) {
    static_assert(sizeof(SmtpRecord) <= kPageValuesSize);
    return *reinterpret_cast<SmtpRecord*>(entry.blocks[kRecordSmtp].values);
}

const std::vector<MailField>& FtpFields() {
    return kFtpFields;
}

const std::vector<MailField>& SmtpFields() {
    return kSmtpFields;
}

// Separates two cases that GateOpen() both answers with false: a model outside the table gives
// Ignored, a listed model with too old a firmware gives Hidden. Ignored leaves the control visible
// but out of reading and saving. A ZEP6720 below 2.1.0 is Hidden, from 2.1.0 on it is Supported.
SecuritySwitch SmtpSecuritySwitch(const DeviceEntry& entry) {
    static const FirmwareGate gate{{{"ZEP6710", "1.4.0"}, {"ZEP6720", "2.1.0"}, {"ZEP6930", "0.5.0"}}, false};
    const std::string model = EntryModel(entry);
    bool gated = false;
    for (const GateModel& m : gate.models)
        gated = gated || IsModel(model.c_str(), m.model);
    if (!gated) return SecuritySwitch::Ignored;
    return GateOpen(gate, entry) ? SecuritySwitch::Supported : SecuritySwitch::Hidden;
}

std::vector<std::string> SplitRecipients(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    std::vector<std::string> pieces;
    size_t at = begin;
    bool first = true;
    // The pass with at equal to end yields an empty piece, which is dropped. Blank or empty text
    // therefore gives an empty list, which Validate() refuses for a field that is not empty.
    while (at <= end) {
        size_t stop = text.find(';', at);
        if (stop == std::string::npos || stop > end) stop = end;
        size_t from = at;
        if (!first)
            while (from < stop && blank(text[from]))
                ++from;
        if (stop > from) pieces.push_back(text.substr(from, stop - from));
        first = false;
        at = stop + 1;
    }
    return pieces;
}

// ---- CMailSettingsDialog -----------------------------------------------------------------------------
CMailSettingsDialog::CMailSettingsDialog(const char* cls, AlarmDialog kind, int record, uint32_t captionId,
                                         const std::vector<MailField>& fields, CSetAlertGroup* page, DeviceEntry* entry,
                                         std::shared_ptr<OptionDialogHost> host, PageMessenger* messenger)
    : COptionDialog(cls, kind, page, entry, std::move(host), messenger), m_fields(fields), m_current(fields.size()),
      m_loaded(fields.size()), m_record(record), m_captionId(captionId) {
    // Switches start as "no" in both lists, the same form that fill() produces, so an untouched
    // switch does not count as a change when nothing has been read.
    for (size_t i = 0; i < fields.size(); ++i)
        if (IsSwitch(i)) m_current[i] = m_loaded[i] = "no";
}

// Lays an array of fixed-size text slots over the record's value bytes, in table order. No length
// comes with it, so callers have to bound the index by the field table.
char (*CMailSettingsDialog::Texts())[kMailTextSize] {
    return reinterpret_cast<char(*)[kMailTextSize]>(Entry()->blocks[m_record].values);
}

// The cast skips options and missing controls, so the length 0 in the switch rows is not applied
// to anything.
void CMailSettingsDialog::InitControls() {
    for (const MailField& f : m_fields)
        if (auto* edit = dynamic_cast<DuiLib::CEditUI*>(Control(f.control))) edit->SetMaxChar(f.maxChars);
}

// A control missing from the skin counts as not selected or as empty text.
void CMailSettingsDialog::ControlsToValues() {
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_current[i] = IsSwitch(i) ? YesNo(OptionSelected(Control(m_fields[i].control)))
                                   : ControlText(Control(m_fields[i].control));
}

void CMailSettingsDialog::ValuesToControls() {
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (IsSwitch(i))
            SelectOption(Control(m_fields[i].control), AlarmFlag(m_current[i].c_str()));
        else
            SetControlText(Control(m_fields[i].control), m_current[i]);
    }
}

// Without a handle no request was made and there is no code to explain, so the text without a code
// is chosen.
void CMailSettingsDialog::tell(uint32_t operationId, bool noHandle, int32_t code) {
    const std::string operation = LoadResString(operationId);
    Messenger().Show(this, noHandle ? RequestFailureText(operation) : LanFailureText(operation, code),
                     PageCaption(m_captionId), kStyleFailure);
}

void CMailSettingsDialog::Refuse(uint32_t textId) {
    Messenger().Show(this, LoadResString(textId), PageCaption(m_captionId), kStyleRefused);
}

// Makes the record the new baseline: loaded and current texts become equal, so buildChanges()
// finds nothing until the user edits something.
void CMailSettingsDialog::fill() {
    // What the camera reported is shown, nothing is filled in; a switch is on only for "yes".
    char(*texts)[kMailTextSize] = Texts();
    for (size_t i = 0; i < m_fields.size(); ++i) {
        // The length is bounded by the slot, because a completely filled slot would have no
        // terminator.
        const std::string text(texts[i], strnlen(texts[i], kMailTextSize));
        m_loaded[i] = m_current[i] = IsSwitch(i) ? YesNo(AlarmFlag(text.c_str())) : text;
    }
    m_loadedPort = DecimalValue(m_loaded[kPortField].c_str());
}

// Queues the fields on the handle, runs one query for them together and then exports the answers
// into the record. If queueing or the query fails, the record stays as it was, and the controls
// show m_current as it stood.
void CMailSettingsDialog::ReadSettings() {
    {
        WaitCursor wait;
        // The FTP and SMTP blocks work through the alarm record's handle, which RecordTable()
        // names in both their rows.
        const LocalConfigHandle handle = Entry()->blocks[kRecordAlarm].handle;
        const size_t count = ReadCount();
        AppExports& x = Exports();
        bool ok = handle != nullptr;
        for (size_t i = 0; ok && i < count; ++i)
            ok = x.LocalConfigAdd(handle, static_cast<LocalConfigItemId>(m_fields[i].key), nullptr, 1) == 0;
        ok = ok && x.LocalConfigQueryExecute(handle) == 0;
        if (!ok) {
            tell(kTextGet, handle == nullptr, handle ? x.LocalConfigQueryErrorCode(handle) : 0);
        } else {
            char(*texts)[kMailTextSize] = Texts();
            for (size_t i = 0; i < count; ++i) {
                // Through a scratch buffer: the library clears the buffer of an export that fails.
                char value[kMailTextSize] = {};
                // A failed export ends the copying. This slot and the later ones keep their
                // earlier content, and fill() then shows the record as a whole.
                if (x.LocalConfigExport(handle, static_cast<LocalConfigItemId>(m_fields[i].key), value,
                                        static_cast<int32_t>(sizeof value)) != 0)
                    break;
                value[kMailTextSize - 1] = '\0';
                std::memcpy(texts[i], value, sizeof value);
            }
            fill();
        }
    }
    ValuesToControls();
}

// Queues the fields that differ and builds in after what the record should hold once the camera
// has accepted them. The port is compared as a number: with "25" loaded and "025" typed, both are
// 25, nothing is queued and after keeps "25". Fields beyond ReadCount() keep their loaded text.
void CMailSettingsDialog::buildChanges(std::vector<std::string>& after) {
    m_changes.Clear();
    after = m_loaded;
    const size_t count = ReadCount();
    for (size_t i = 0; i < count; ++i) {
        const bool moved =
            i == kPortField ? DecimalValue(m_current[i].c_str()) != m_loadedPort : m_current[i] != m_loaded[i];
        if (!moved) continue;
        m_changes.Add(m_fields[i].key, m_current[i]);
        after[i] = m_current[i];
    }
}

// A refused value or a failed request leaves the dialog open with the typed texts. With nothing
// changed it closes without a request.
void CMailSettingsDialog::OnSave() {
    ControlsToValues();
    {
        WaitCursor wait;
        if (!Validate()) return;
        std::vector<std::string> after;
        buildChanges(after);
        if (!m_changes.Empty()) {
            const LocalConfigHandle handle = Entry()->blocks[kRecordAlarm].handle;
            const LanResult result = LanSetGeneric(handle, *Entry(), m_changes);
            if (!result.ok) {
                // Open with the typed texts; the record keeps what the camera had.
                tell(kTextSet, result.noHandle, result.error);
                return;
            }
            char(*texts)[kMailTextSize] = Texts();
            // Written after the camera's acceptance, so the record follows the device and not the
            // typing. snprintf cuts a text to its slot and terminates it.
            for (size_t i = 0; i < after.size(); ++i)
                std::snprintf(texts[i], kMailTextSize, "%s", after[i].c_str());
            fill();
        }
    }
    // Has to be the last step: destroying the window deletes this object, so no member may be used
    // afterwards.
    CloseDialog();
}

// ---- CFtpSet -----------------------------------------------------------------------------------------
CFtpSet::CFtpSet(CSetAlertGroup* page, DeviceEntry* entry, std::shared_ptr<OptionDialogHost> host,
                 PageMessenger* messenger)
    : CMailSettingsDialog("CFtpSet", AlarmDialog::Ftp, kRecordFtp, kTextFtpCaption, kFtpFields, page, entry,
                          std::move(host), messenger) {}

// Checks run in table order and stop at the first refusal. The comma expression shows the message
// and then returns false.
bool CFtpSet::Validate() {
    const std::vector<std::string>& v = m_current;
    if (special(v[0])) return Refuse(302), false;
    if (badPort(v[1])) return Refuse(301), false;
    if (special(v[2])) return Refuse(303), false;
    if (special(v[3])) return Refuse(304), false;
    if (special(v[4])) return Refuse(305), false;
    return true;
}

// ---- CSMTPSet ----------------------------------------------------------------------------------------
CSMTPSet::CSMTPSet(CSetAlertGroup* page, DeviceEntry* entry, std::shared_ptr<OptionDialogHost> host,
                   PageMessenger* messenger)
    : CMailSettingsDialog("CSMTPSet", AlarmDialog::Smtp, kRecordSmtp, kTextSmtpCaption, kSmtpFields, page, entry,
                          std::move(host), messenger) {}

// m_security has to be settled here, because OnInitSkinDialog() reads the settings right after
// this call and ReadCount() depends on it.
void CSMTPSet::InitControls() {
    CMailSettingsDialog::InitControls();
    if (Entry()) m_security = SmtpSecuritySwitch(*Entry());
    if (m_security == SecuritySwitch::Hidden) SetControlVisible(Control("OptSMTPSecurity"), false);
}

// Bounds both reading and saving: nine rows when the camera supports the security field, otherwise
// eight.
size_t CSMTPSet::ReadCount() const {
    return m_security == SecuritySwitch::Supported ? m_fields.size() : m_fields.size() - 1;
}

bool CSMTPSet::Validate() {
    std::vector<std::string>& v = m_current;
    if (special(v[kServer])) return Refuse(306), false;
    if (badPort(v[kPort])) return Refuse(300), false;
    if (!v[kRecipients].empty()) {
        if (special(v[kRecipients])) return Refuse(307), false;
        const std::vector<std::string> pieces = SplitRecipients(checked(v[kRecipients]));
        if (pieces.empty()) return Refuse(313), false;
        std::string joined;
        for (const std::string& piece : pieces) {
            if (CheckEmailAddress(piece.c_str()) != 0) return Refuse(313), false;
            joined += (joined.empty() ? "" : ";") + piece;
        }
        v[kRecipients] = joined;
    }
    if (special(v[kSenderName])) return Refuse(308), false;
    if (special(v[kSenderAddress])) return Refuse(309), false;
    // The sender address may be left empty, and its form is checked when one is given.
    if (!v[kSenderAddress].empty() && CheckEmailAddress(checked(v[kSenderAddress]).c_str()) != 0)
        return Refuse(312), false;
    if (special(v[kLogin])) return Refuse(310), false;
    if (special(v[kPassword])) return Refuse(311), false;
    return true;
}

} // namespace pages
