// The alarm page's four option dialogs: the snapshot options (template 412) and the recording
// options (413) over the alarm family's nine option entries, and the FTP (279) and SMTP (281)
// settings of the camera's alarm uploads and e-mails. Each is modeless, made by the page with the
// page as parent, and owned by the property sheet, which takes no input while any is open. They
// all talk to the camera through the alarm record's long-lived generic handle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pages/AlarmRecord.h"
#include "pages/SetAlertGroup.h"
#include "shell/SkinWindows.h"

namespace pages {

// What a dialog needs of the sheet: its count of open child windows (the sheet disables itself
// while it is above 0, and comes back enabled and on top at 0) and its window.
class OptionDialogHost {
public:
    virtual ~OptionDialogHost() = default;
    virtual void ChildDialogOpened() = 0;
    virtual void ChildDialogClosed() = 0;
    // Null once the sheet's window is gone.
    virtual HWND SheetWindow() const = 0;
};

// A host over a window of the test's own, behaving as the sheet does; it records the calls.
class RecordingDialogHost : public OptionDialogHost {
public:
    std::vector<std::string> calls;
    int32_t count = 0;
    HWND window = nullptr;
    void ChildDialogOpened() override;
    void ChildDialogClosed() override;
    HWND SheetWindow() const override { return window; }
};

// Makes the page's option dialogs for the sheet of host. A dialog made frees itself when its
// window goes.
AlarmDialogOpener MakeAlarmDialogOpener(std::shared_ptr<OptionDialogHost> host);

inline constexpr UINT kSnapshotOptionsTemplate = 412;
inline constexpr UINT kRecordOptionsTemplate = 413;
inline constexpr UINT kFtpTemplate = 279;
inline constexpr UINT kSmtpTemplate = 281;

// ---- What the four share -----------------------------------------------------------------------------
class COptionDialog : public CSkinDialog {
public:
    COptionDialog(const char* dialogClass, AlarmDialog kind, CSetAlertGroup* page, DeviceEntry* entry,
                  std::shared_ptr<OptionDialogHost> host, PageMessenger* messenger);
    ~COptionDialog() override;

    // Made modeless from the template with parent as parent, and shown; false when no window was
    // made (the object is gone then too).
    static bool Open(COptionDialog* dialog, CWnd* parent);

    AlarmDialog Kind() const { return m_kind; }
    DeviceEntry* Entry() const { return m_pEntry; }
    // Objects alive (each frees itself with its window).
    static int Alive();

    // The close routine: the window destroyed, the page told, the sheet's count lowered once.
    void CloseDialog();

protected:
    BOOL OnInitDialog() override;
    void OnInitSkinDialog() override;
    // Tab moves along the skin's controls; Enter and Escape are swallowed.
    BOOL PreTranslateMessage(MSG* msg) override;
    void PostNcDestroy() override;
    void OnCancel() override { CloseDialog(); }
    bool OnSkinClick(const std::string& name) override;

    // The dialog's own parts.
    virtual void InitControls() = 0;
    virtual void ReadSettings() = 0;
    virtual void OnSave() = 0;
    virtual void OnRefresh() {}

    PageMessenger& Messenger() const { return *m_pMessenger; }
    AlarmTransport Transport();

private:
    void leave();

    AlarmDialog m_kind;
    CSetAlertGroup* m_pPage;
    HWND m_hPage = nullptr;
    DeviceEntry* m_pEntry;
    std::shared_ptr<OptionDialogHost> m_host;
    PageMessenger* m_pMessenger;
    bool m_bCounted = false; // the sheet's count was raised for this dialog
    bool m_bLeft = false;    // and lowered again
    bool* m_pGone = nullptr; // set when the object is deleted
};

// Large mode of the option dialogs: a ZEP6930 from firmware "0.5.0" on (text order).
bool LargeMode(const DeviceEntry& entry);
// The leading decimal digits of a text as a number (0 for none, held at 999999 for long ones).
int32_t DecimalValue(const char* text);

// ---- The snapshot options ------------------------------------------------------------------------------
// The index tables of the snapshot options, the item text by index.
const std::vector<std::string>& CaptureSizes();     // "1280", "640", "320", "160"
const std::vector<std::string>& CaptureQualities(); // "1" to "5"
const std::vector<std::string>& CaptureCounts();    // "1", "2", "3"
const std::vector<std::string>& CacheSizes();       // "256", "512", "1024", "1536", "2048", "0"
const std::vector<std::string>& RecordTimes();      // "3", "5", "10"

// The shown values.
struct SnapshotIndexes {
    int size = 0, quality = 0, before = 0, after = 0, limit = 0;
    bool timeOverlay = false;
};

class CSetSnapImage : public COptionDialog {
public:
    CSetSnapImage(CSetAlertGroup* page, DeviceEntry* entry, std::shared_ptr<OptionDialogHost> host,
                  PageMessenger* messenger);

    void ReadSettings() override;
    void ShowSettings();
    int BuildChanges();
    int CommitChanges();
    void OnOK() override { OnSave(); }

    const SnapshotIndexes& Shown() const { return m_shown; }
    bool CurrentTimeOverlay() const { return m_bTimeOverlay; }
    const ChangeList& Changes() const { return m_changes; }

protected:
    void InitControls() override;
    void OnSave() override;
    void OnSkinNotify(DuiLib::TNotifyUI& msg) override;

private:
    void showCaptureSizes(bool large);
    void showLargeSizes(bool large);
    void syncControls();

    SnapshotIndexes m_shown;
    bool m_bTimeOverlay = false;
    ChangeList m_changes;
};

// ---- The recording options -----------------------------------------------------------------------------
struct RecordIndexes {
    int before = 0, after = 0, limit = 0;
};

class CSetRecordVideo : public COptionDialog {
public:
    CSetRecordVideo(CSetAlertGroup* page, DeviceEntry* entry, std::shared_ptr<OptionDialogHost> host,
                    PageMessenger* messenger);

    void ReadSettings() override;
    void ShowSettings();
    int BuildChanges();
    int CommitChanges();
    void OnOK() override { OnSave(); }

    const RecordIndexes& Shown() const { return m_shown; }
    const ChangeList& Changes() const { return m_changes; }

protected:
    void InitControls() override;
    void OnSave() override;

private:
    void showLargeSizes(bool large);
    void syncControls();

    RecordIndexes m_shown;
    ChangeList m_changes;
};

// ---- The FTP and SMTP settings ------------------------------------------------------------------------
inline constexpr size_t kMailTextSize = 128;
// Record 13: server, port, user name, password, upload directory, as last read or written.
struct FtpRecord {
    char text[5][kMailTextSize];
};
FtpRecord& Ftp(DeviceEntry& entry);
// Record 12: server, port, recipients, sender name, sender address, authentication, login, login
// password, secured connection.
struct SmtpRecord {
    char text[9][kMailTextSize];
};
SmtpRecord& Smtp(DeviceEntry& entry);

// One field of a settings dialog.
struct MailField {
    const char* control;
    int maxChars; // 0: a switch
    uint32_t key;
    const char* name;
};
const std::vector<MailField>& FtpFields();
const std::vector<MailField>& SmtpFields();

inline constexpr uint32_t kTextFtpCaption = 299;
inline constexpr uint32_t kTextSmtpCaption = 298;
inline constexpr uint32_t kSmtpSecurityKey = 0x0C0000E3;

// The SMTP security switch: the three gated models below their versions hide it; any other model
// shows it without reading or writing it.
enum class SecuritySwitch { Hidden, Supported, Ignored };
SecuritySwitch SmtpSecuritySwitch(const DeviceEntry& entry);

// Recipients split at ";" as the SMTP dialog checks them: blanks dropped at both ends of the
// whole text and at the start of each later piece, empty pieces dropped.
std::vector<std::string> SplitRecipients(const std::string& text);

// The FTP and SMTP dialogs: texts and switches against the record, read on opening and on
// "BtnRefresh", checked, then written as one change list.
class CMailSettingsDialog : public COptionDialog {
public:
    CMailSettingsDialog(const char* dialogClass, AlarmDialog kind, int record, uint32_t captionId,
                        const std::vector<MailField>& fields, CSetAlertGroup* page, DeviceEntry* entry,
                        std::shared_ptr<OptionDialogHost> host, PageMessenger* messenger);

    void ReadSettings() override;
    void OnOK() override { OnSave(); }

    // The dialog's values, by field (a switch "yes" or "no").
    const std::vector<std::string>& Current() const { return m_current; }
    const ChangeList& Changes() const { return m_changes; }

protected:
    void InitControls() override;
    void OnSave() override;
    void OnRefresh() override { ReadSettings(); }

    // The fields the camera is asked for (the SMTP security switch only when supported).
    virtual size_t ReadCount() const { return m_fields.size(); }
    // The checks in order; false after the first failure was told.
    virtual bool Validate() = 0;
    // The port's field.
    static constexpr size_t kPortField = 1;

    void Refuse(uint32_t textId);
    char (*Texts())[kMailTextSize];
    void ControlsToValues();
    void ValuesToControls();
    bool IsSwitch(size_t field) const { return m_fields[field].maxChars == 0; }

    const std::vector<MailField>& m_fields;
    std::vector<std::string> m_current, m_loaded;
    int32_t m_loadedPort = 0;

private:
    void fill();
    void buildChanges(std::vector<std::string>& after);
    void tell(uint32_t operationId, bool noHandle, int32_t code);

    int m_record;
    uint32_t m_captionId;
    ChangeList m_changes;
};

class CFtpSet : public CMailSettingsDialog {
public:
    CFtpSet(CSetAlertGroup* page, DeviceEntry* entry, std::shared_ptr<OptionDialogHost> host, PageMessenger* messenger);

protected:
    bool Validate() override;
};

class CSMTPSet : public CMailSettingsDialog {
public:
    CSMTPSet(CSetAlertGroup* page, DeviceEntry* entry, std::shared_ptr<OptionDialogHost> host,
             PageMessenger* messenger);

    SecuritySwitch Security() const { return m_security; }

protected:
    void InitControls() override;
    size_t ReadCount() const override;
    bool Validate() override;

private:
    SecuritySwitch m_security = SecuritySwitch::Ignored;
};

} // namespace pages
