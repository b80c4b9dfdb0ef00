// The bodies of the camera commands: one row per MESSAGE and INFO operation (method, name,
// parameter lines with their depth and field, debug line) and one writer for the three frames,
// plus the operation tables the SIP thread is given.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "CommandFields.h"
#include "engine/BuildPolicy.h"
#include "engine/CameraCommands.h"
#include "engine/DebugLog.h"

namespace {

// Selects the branch writeRow takes. It also fixes the depth the parameter lines of a row must
// use, since those depths are written into the tables.
enum BodyFrame : uint8_t {
    FRAME_COMMON = 0,      // ipcam / operation / method, name, params
    FRAME_PAN = 1,         // the pan frame: upper-case declaration, operation at depth 0
    FRAME_LINK_STATUS = 2, // ipcam / event / Notify, Params
    FRAME_VERBATIM = 3,    // the configuration text as it is
};

// One line inside the params element. depth is the number of leading tabs; with NO_FIELD the text
// is written as it stands, which serves lines that only open or close an element.
struct BodyLine {
    int8_t depth;
    const char* text; // at most one "%s" or "%d", filled from field
    CommandField field;
};

// The longest row, the setting of "vmd alert", uses 13 lines. A longer row needs a larger value
// here, or its initializer does not compile.
constexpr size_t kLinesMax = 14;
// The pan position row uses all three. writeForSip passes this as the count to FormatCommandLine.
constexpr size_t kDebugArgsMax = 3;

// One camera operation, described as data: writeRow turns it into the body and writeForSip into
// the debug line. The fields are offsets into the params area of the request, so a row holds no
// request values and can be shared by all calls.
struct CommandRow {
    int32_t operation;
    BodyFrame frame;
    const char* method;
    const char* name;
    BodyLine lines[kLinesMax]; // ends at the first line without text
    const char* debug;         // NULL: no debug line
    CommandField debugArgs[kDebugArgsMax];
    // The step form (value field -1): one line of the step field and its own debug line.
    const char* stepDebug;
    // Used only when stepDebug is set and the field of the first line holds -1; stepForm makes
    // that choice.
    CommandField step;
};

// The size is fixed at that of int32_t, so the named member must be an int32_t. The MP_ macros
// take offsets in MessageParams and belong in kMessageRows only; in the other table they would
// compile and read the wrong bytes.
#define MP_INT(f)                                                                                                      \
    CommandField {                                                                                                     \
        FIELD_INT, offsetof(MessageParams, f), sizeof(int32_t)                                                         \
    }
// The size is that of the member itself, so it must be a char array; a pointer would give the size
// of the pointer. This size is the limit the text is read to. The null pointer is never followed,
// as sizeof does not evaluate its operand.
#define MP_TEXT(f)                                                                                                     \
    CommandField {                                                                                                     \
        FIELD_TEXT, offsetof(MessageParams, f), sizeof(static_cast<MessageParams*>(nullptr)->f)                        \
    }
// The InfoParams counterparts, for kInfoRows only.
#define IP_INT(f)                                                                                                      \
    CommandField {                                                                                                     \
        FIELD_INT, offsetof(InfoParams, f), sizeof(int32_t)                                                            \
    }
#define IP_TEXT(f)                                                                                                     \
    CommandField {                                                                                                     \
        FIELD_TEXT, offsetof(InfoParams, f), sizeof(static_cast<InfoParams*>(nullptr)->f)                              \
    }
// Marks a line without a value and a row without a step form.
#define NO_FIELD                                                                                                       \
    CommandField {                                                                                                     \
        FIELD_NONE, 0, 0                                                                                               \
    }

// The numbers have gaps (9 is followed by 16 and 25 by 32), so findRow compares them and never
// uses them as an index. Rows 2, 4 and 6 have a step form. Rows 32 and 38 also use valueStep, but
// as two separate values, and without a stepDebug a -1 there is written like any other number.
// Rows 36 and 37 copy a configuration text and have no debug line, so nothing is logged for them.
const CommandRow kMessageRows[] = {
    {1, FRAME_COMMON, "get", "luminance", {}, "%s >>> MESSAGE get brightness", {}, nullptr, NO_FIELD},
    {2,
     FRAME_COMMON,
     "set",
     "luminance",
     {{3, "<value>%d</value>", MP_INT(valueStep.value)}},
     "%s >>> MESSAGE set brightness:%d",
     {MP_INT(valueStep.value)},
     "%s >>> MESSAGE set brightness step:%d",
     MP_INT(valueStep.step)},
    {3, FRAME_COMMON, "get", "contrast", {}, "%s >>> MESSAGE get contrast", {}, nullptr, NO_FIELD},
    {4,
     FRAME_COMMON,
     "set",
     "contrast",
     {{3, "<value>%d</value>", MP_INT(valueStep.value)}},
     "%s >>> MESSAGE set contrast:%d",
     {MP_INT(valueStep.value)},
     "%s >>> MESSAGE set contrast step:%d",
     MP_INT(valueStep.step)},
    {5, FRAME_COMMON, "get", "saturation", {}, "%s >>> MESSAGE get saturation", {}, nullptr, NO_FIELD},
    {6,
     FRAME_COMMON,
     "set",
     "saturation",
     {{3, "<value>%d</value>", MP_INT(valueStep.value)}},
     "%s >>> MESSAGE set saturation:%d",
     {MP_INT(valueStep.value)},
     "%s >>> MESSAGE set saturation step:%d",
     MP_INT(valueStep.step)},
    {7, FRAME_COMMON, "get", "audio input", {}, "%s >>> MESSAGE get audioinput", {}, nullptr, NO_FIELD},
    {8,
     FRAME_COMMON,
     "set",
     "audio input",
     {{3, "<value>%d</value>", MP_INT(value)}},
     "%s >>> MESSAGE set audio input:%d",
     {MP_INT(value)},
     nullptr,
     NO_FIELD},
    {9, FRAME_COMMON, "get", "night vision", {}, "%s >>> MESSAGE get nightvision", {}, nullptr, NO_FIELD},
    {16,
     FRAME_COMMON,
     "set",
     "night vision",
     {{3, "<value>%d</value>", MP_INT(value)}},
     "%s >>> MESSAGE set night vision:%d",
     {MP_INT(value)},
     nullptr,
     NO_FIELD},
    {17, FRAME_COMMON, "get", "total alert", {}, "%s >>> MESSAGE get totalalert", {}, nullptr, NO_FIELD},
    {18,
     FRAME_COMMON,
     "set",
     "total alert",
     {{3, "<value>%d</value>", MP_INT(totalAlert.enabled)},
      {3, "<start_time>%s</start_time>", MP_TEXT(totalAlert.startTime)},
      {3, "<stop_time>%s</stop_time>", MP_TEXT(totalAlert.stopTime)}},
     "%s >>> MESSAGE set total alert:",
     {},
     nullptr,
     NO_FIELD},
    {19, FRAME_COMMON, "get", "vmd alert", {}, "%s >>> MESSAGE get vmdalert", {}, nullptr, NO_FIELD},
    {20,
     FRAME_COMMON,
     "set",
     "vmd alert",
     {{3, "<value>%d</value>", MP_INT(motionAlert.enabled)},
      {3, "<start_time>%s</start_time>", MP_TEXT(motionAlert.startTime)},
      {3, "<stop_time>%s</stop_time>", MP_TEXT(motionAlert.stopTime)},
      {3, "<interval>%d</interval>", MP_INT(motionAlert.interval)},
      {3, "<area>", NO_FIELD},
      {4, "<left>%d</left>", MP_INT(motionAlert.left)},
      {4, "<top>%d</top>", MP_INT(motionAlert.top)},
      {4, "<right>%d</right>", MP_INT(motionAlert.right)},
      {4, "<bottom>%d</bottom>", MP_INT(motionAlert.bottom)},
      {3, "</area>", NO_FIELD},
      {3, "<sensitivity>", NO_FIELD},
      {4, "<value>%d</value>", MP_INT(motionAlert.sensitivity)},
      {3, "</sensitivity>", NO_FIELD}},
     "%s >>> MESSAGE set vmd alert:",
     {},
     nullptr,
     NO_FIELD},
    {21, FRAME_COMMON, "get", "register expiry", {}, "%s >>> MESSAGE get register expiry", {}, nullptr, NO_FIELD},
    {22,
     FRAME_COMMON,
     "set",
     "register expiry",
     {{3, "<value>%d</value>", MP_INT(value)}},
     "%s >>> MESSAGE set register expiry:%d",
     {MP_INT(value)},
     nullptr,
     NO_FIELD},
    {23,
     FRAME_COMMON,
     "get",
     "QueryFirmware",
     {{3, "<manufacturer>%s</manufacturer>", MP_TEXT(firmwareQuery.manufacturer)},
      {3, "<model>%s</model>", MP_TEXT(firmwareQuery.model)},
      {3, "<latestversion>%s</latestversion>", MP_TEXT(firmwareQuery.latestVersion)}},
     "%s >>> MESSAGE queryfirmware",
     {},
     nullptr,
     NO_FIELD},
    {24,
     FRAME_COMMON,
     "set",
     "UpdateFirmware",
     {{3, "<random></random>", NO_FIELD},
      {3, "<transport>%d</transport>", MP_INT(firmwareUpdate.transport)},
      {3, "<server>%s</server>", MP_TEXT(firmwareUpdate.server)},
      {3, "<user>%s</user>", MP_TEXT(firmwareUpdate.user)},
      {3, "<password>%s</password>", MP_TEXT(firmwareUpdate.password)},
      {3, "<manufacturer>%s</manufacturer>", MP_TEXT(firmwareUpdate.manufacturer)},
      {3, "<model>%s</model>", MP_TEXT(firmwareUpdate.model)},
      {3, "<version>%s</version>", MP_TEXT(firmwareUpdate.version)},
      {3, "<filename>%s</filename>", MP_TEXT(firmwareUpdate.fileName)}},
     "%s >>> MESSAGE set UpdateFirmware:",
     {},
     nullptr,
     NO_FIELD},
    {25, FRAME_COMMON, "get", "reboot time", {}, "%s >>> MESSAGE get reboot time", {}, nullptr, NO_FIELD},
    {32,
     FRAME_COMMON,
     "set",
     "reboot time",
     {{3, "<value>%d</value>", MP_INT(valueStep.value)}, {3, "<time>%d</time>", MP_INT(valueStep.step)}},
     "%s >>> MESSAGE set reboot time:%d",
     {MP_INT(valueStep.value)},
     nullptr,
     NO_FIELD},
    {33, FRAME_COMMON, "get", "dido", {}, "%s >>> MESSAGE get dido", {}, nullptr, NO_FIELD},
    {34,
     FRAME_COMMON,
     "set",
     "dido",
     {{3, "<line>%d</line>", MP_INT(digitalLine.line)},
      {3, "<value>%d</value>", MP_INT(digitalLine.value)},
      {3, "<start_time>%s</start_time>", MP_TEXT(digitalLine.startTime)},
      {3, "<stop_time>%s</stop_time>", MP_TEXT(digitalLine.stopTime)},
      {3, "<interval>%d</interval>", MP_INT(digitalLine.interval)}},
     "%s >>> MESSAGE set dido:",
     {},
     nullptr,
     NO_FIELD},
    {35, FRAME_COMMON, "Query", "NumOfRtpLinks", {}, "%s >>> MESSAGE querynumofrtplinks", {}, nullptr, NO_FIELD},
    {36, FRAME_VERBATIM, nullptr, nullptr, {}, nullptr, {}, nullptr, NO_FIELD},
    {37, FRAME_VERBATIM, nullptr, nullptr, {}, nullptr, {}, nullptr, NO_FIELD},
    {38,
     FRAME_COMMON,
     "Update",
     "SoapConfig",
     {{3, "<value>%d</value>", MP_INT(valueStep.value)}, {3, "<flags>%d</flags>", MP_INT(valueStep.step)}},
     "%s >>> MESSAGE update SoapConfig",
     {},
     nullptr,
     NO_FIELD},
    {39,
     FRAME_COMMON,
     "List",
     "MediaStorage",
     {{3, "<DIR>%s</DIR>", MP_TEXT(recordingList.directory)},
      {3, "<FNR>%d</FNR>", MP_INT(recordingList.firstNumber)},
      {3, "<Filter>", NO_FIELD},
      {4, "<ALG>%d</ALG>", MP_INT(recordingList.filterAlgorithm)},
      {4, "<Content>%s</Content>", MP_TEXT(recordingList.filterContent)},
      {3, "</Filter>", NO_FIELD},
      {3, "<Sort>%d</Sort>", MP_INT(recordingList.sort)}},
     "%s >>> MESSAGE list MediaStorage",
     {},
     nullptr,
     NO_FIELD},
    {40,
     FRAME_COMMON,
     "Admin",
     "QueryMediaStorageInfo",
     {{3, "<Dummy>%s</Dummy>", MP_TEXT(storageDummy)}},
     "%s >>> MESSAGE query MediaStorageInfo",
     {},
     nullptr,
     NO_FIELD},
};

// The operation numbers overlap those of kMessageRows, so a number means something only together
// with its method. The pan rows 2 and 24 put their lines at depth 2 because their frame starts one
// level further out. Row 23 has no method or name, which only its own frame allows. In row 24 the
// debug arguments follow the order of the debug text, value before speed, not the order of the
// body lines.
const CommandRow kInfoRows[] = {
    {1, FRAME_COMMON, "get", "pan", {}, "%s >>> INFO get pan", {}, nullptr, NO_FIELD},
    {2,
     FRAME_PAN,
     "set",
     "pan",
     {{2, "<action>%s</action>", IP_TEXT(pan.action)}, {2, "<value>%d</value>", IP_INT(pan.value)}},
     "%s >>> INFO set pan:[%s=%d]",
     {IP_TEXT(pan.action), IP_INT(pan.value)},
     nullptr,
     NO_FIELD},
    {3, FRAME_COMMON, "get", "zoom", {}, "%s >>> INFO get zoom", {}, nullptr, NO_FIELD},
    {4, FRAME_COMMON, "set", "zoom in", {}, "%s >>> INFO zoom in", {}, nullptr, NO_FIELD},
    {5, FRAME_COMMON, "set", "zoom out", {}, "%s >>> INFO zoom out", {}, nullptr, NO_FIELD},
    {6, FRAME_COMMON, "set", "zoom restore", {}, "%s >>> INFO zoom restore", {}, nullptr, NO_FIELD},
    {7, FRAME_COMMON, "get", "framesize", {}, "%s >>> INFO get framesize", {}, nullptr, NO_FIELD},
    {8,
     FRAME_COMMON,
     "set",
     "framesize",
     {{3, "<value>%d</value>", IP_INT(value)}},
     "%s >>> INFO set framesize:%d",
     {IP_INT(value)},
     nullptr,
     NO_FIELD},
    {9, FRAME_COMMON, "get", "framerate", {}, "%s >>> INFO get framerate", {}, nullptr, NO_FIELD},
    {16,
     FRAME_COMMON,
     "set",
     "framerate",
     {{3, "<value>%d</value>", IP_INT(valueStep.value)}},
     "%s >>> INFO set framerate:%d",
     {IP_INT(valueStep.value)},
     "%s >>> INFO set framerate step:%d",
     IP_INT(valueStep.step)},
    {17, FRAME_COMMON, "get", "image quality", {}, "%s >>> INFO get image quality", {}, nullptr, NO_FIELD},
    {18,
     FRAME_COMMON,
     "set",
     "image quality",
     {{3, "<value>%d</value>", IP_INT(valueStep.value)}},
     "%s >>> INFO set image quality:%d",
     {IP_INT(valueStep.value)},
     "%s >>> INFO set image quality step:%d",
     IP_INT(valueStep.step)},
    {19, FRAME_COMMON, "get", "bitrate", {}, "%s >>> INFO get bitrate", {}, nullptr, NO_FIELD},
    {20,
     FRAME_COMMON,
     "set",
     "bitrate",
     {{3, "<value>%d</value>", IP_INT(value)}},
     "%s >>> INFO set bitrate:%d",
     {IP_INT(value)},
     nullptr,
     NO_FIELD},
    {21, FRAME_COMMON, "get", "visual effect", {}, "%s >>> INFO get visual effect", {}, nullptr, NO_FIELD},
    {22,
     FRAME_COMMON,
     "set",
     "visual effect",
     {{3, "<value>%s</value>", IP_TEXT(visualEffect)}},
     "%s >>> INFO set visual effect:%s",
     {IP_TEXT(visualEffect)},
     nullptr,
     NO_FIELD},
    {23,
     FRAME_LINK_STATUS,
     nullptr,
     nullptr,
     {{2, "<MsgID>%s</MsgID>", IP_TEXT(linkStatus.messageId)},
      {2, "<Status>%d</Status>", IP_INT(linkStatus.status)},
      {2, "<OEMID>%s</OEMID>", IP_TEXT(linkStatus.oemId)},
      {2, "<UTC>%d</UTC>", IP_INT(linkStatus.utcTime)},
      {2, "<CharSet>%s</CharSet>", IP_TEXT(linkStatus.charSet)},
      {2, "<Type>%s</Type>", IP_TEXT(linkStatus.type)},
      {2, "<Message>%s</Message>", IP_TEXT(linkStatus.message)}},
     "%s >>> INFO report RTP link status",
     {},
     nullptr,
     NO_FIELD},
    {24,
     FRAME_PAN,
     "set",
     "pan",
     {{2, "<action>%s</action>", IP_TEXT(pan.action)},
      {2, "<speed>%d</speed>", IP_INT(pan.speed)},
      {2, "<value>%d</value>", IP_INT(pan.value)}},
     "%s >>> INFO set pan pos:[%s=%d] [speed=%d]",
     {IP_TEXT(pan.action), IP_INT(pan.value), IP_INT(pan.speed)},
     nullptr,
     NO_FIELD},
};

// Returns null for an unknown operation, which the callers turn into a body of length 0. Any
// method other than MESSAGE is looked up among the INFO rows.
const CommandRow* findRow(SipCommandMethod method, int32_t operation) {
    const CommandRow* rows = method == SIP_COMMAND_MESSAGE ? kMessageRows : kInfoRows;
    const size_t count = method == SIP_COMMAND_MESSAGE ? std::size(kMessageRows) : std::size(kInfoRows);
    for (size_t i = 0; i < count; ++i)
        if (rows[i].operation == operation) return &rows[i];
    return nullptr;
}

// The start of the params area, from which the offsets in the rows are counted. The cast trusts
// the method: the block must really be a MessageBlock for MESSAGE and an InfoBlock otherwise,
// because nothing in it is checked here.
const char* paramsOf(SipCommandMethod method, const RequestHead* block) {
    if (method == SIP_COMMAND_MESSAGE)
        return reinterpret_cast<const char*>(&reinterpret_cast<const MessageBlock*>(block)->params);
    return reinterpret_cast<const char*>(&reinterpret_cast<const InfoBlock*>(block)->params);
}

// Appends to a buffer of fixed capacity, counting what did not fit (snprintf's rule).
struct BodyOut {
    char* p;
    size_t capacity;
    // The length the body would have with unlimited room, not the number of bytes stored; it may
    // pass capacity.
    size_t length = 0;
    void put(const char* s, size_t n) {
        // Written as a sum so that a small capacity cannot wrap the subtraction below. With
        // capacity 10 and length 7, a put of 5 bytes stores 2, keeps the last byte for the NUL and
        // raises length to 12; later puts then store nothing and only count.
        if (length + 1 < capacity) {
            const size_t room = capacity - 1 - length;
            memcpy(p + length, s, n < room ? n : room);
        }
        length += n;
    }
    void put(const char* s) { put(s, strlen(s)); }
    // A parameter text with the five XML special characters as entity references, and CR as a
    // character reference: a reader turns a bare CR (and CRLF) into LF.
    void putEscaped(const char* s, size_t capacity) {
        // strnlen stops at the end of the field, so a text that fills its field without a NUL is
        // still read within bounds.
        const size_t n = strnlen(s, capacity);
        for (size_t i = 0; i < n; ++i) {
            switch (s[i]) {
            case '&':
                put("&amp;");
                break;
            case '<':
                put("&lt;");
                break;
            case '>':
                put("&gt;");
                break;
            case '"':
                put("&quot;");
                break;
            case '\'':
                put("&apos;");
                break;
            case '\r':
                put("&#13;");
                break;
            default:
                put(&s[i], 1);
            }
        }
    }
    // Writes depth tabs, the text and CRLF, with the marker replaced by the field's value. At
    // depth 3, "<value>%d</value>" with a field of 5 gives three tabs and "<value>5</value>". The
    // kind of the field, not the letter after the percent sign, decides how the value is written.
    void line(int depth, const char* text, const char* params = nullptr, const CommandField* field = nullptr) {
        for (int i = 0; i < depth; ++i)
            put("\t", 1);
        // Without a field the marker is not searched for, so a percent sign in a fixed line would
        // be kept.
        const char* at = field && field->kind != FIELD_NONE ? strchr(text, '%') : nullptr;
        if (!at) {
            put(text);
        } else {
            put(text, static_cast<size_t>(at - text));
            if (field->kind == FIELD_TEXT) {
                // Only parameter texts are escaped; the text around the marker is markup from the
                // table and must stay as it is.
                putEscaped(FieldText(params, *field), field->capacity);
            } else {
                // The longest value, -2147483648, takes 11 characters and the NUL, so n is always
                // the number of characters in the buffer.
                char number[16];
                const int n = snprintf(number, sizeof number, "%d", FieldInt(params, *field));
                put(number, static_cast<size_t>(n));
            }
            // Skips the two characters of the marker, which is why a row may not use longer forms
            // such as "%02d".
            put(at + 2);
        }
        put("\r\n", 2);
    }
    // Ends the text inside the buffer even when it was cut, and returns the wanted length. A
    // caller sees a cut body by a result that is not below its capacity.
    int32_t finish() {
        if (capacity) p[length < capacity ? length : capacity - 1] = '\0';
        return length > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
    }
};

// The value -1 asks for a relative change. With value -1 and step 5, the brightness row writes
// <step>5</step> in place of its value line. A row with a stepDebug must therefore have an integer
// field in its first line.
bool stepForm(const CommandRow& row, const char* params) {
    return row.stepDebug && FieldInt(params, row.lines[0].field) == -1;
}

// params must be the area that belongs to the row's table. The result is the full length of the
// body, also when capacity cut it.
int32_t writeRow(const CommandRow& row, const char* params, char* body, size_t capacity) {
    BodyOut out{body, capacity};
    if (row.frame == FRAME_VERBATIM) {
        // The cast requires the configuration text to lie at the very start of the params area.
        const auto* config = reinterpret_cast<const OpConfigText*>(params);
        // The shorter of the two lengths counts: the text up to its NUL or the end of its array,
        // and the length given with it. A text of 6 characters with a length of 10 gives 6 bytes.
        size_t n = strnlen(config->text, sizeof config->text);
        // Tested before the cast to size_t below, where a negative length would become a huge one.
        // The result is an empty body and 0.
        if (config->length <= 0) return out.finish();
        if (static_cast<size_t>(config->length) < n) n = static_cast<size_t>(config->length);
        // Copied without escaping, because this text is the whole body and not a value inside an
        // element.
        out.put(config->text, n);
        return out.finish();
    }
    const bool pan = row.frame == FRAME_PAN;
    out.line(0, pan ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" : "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    out.line(0, "<ipcam>");
    // This branch must return before the method and name are used below, since its row has null
    // for both.
    if (row.frame == FRAME_LINK_STATUS) {
        out.line(0, "<event>");
        out.line(1, "<Notify>RtpStatus</Notify>");
        out.line(1, "<Params>");
        // The loop visits all kLinesMax places; those a row does not fill have a null text and are
        // passed over.
        for (const BodyLine& l : row.lines)
            if (l.text) out.line(l.depth, l.text, params, &l.field);
        out.line(1, "</Params>");
        out.line(0, "</event>");
        out.line(0, "</ipcam>");
        return out.finish();
    }
    // The parameter lines belong two levels below the operation element: depth 2 in the pan frame
    // and 3 in the common one. The tables hold these depths as plain numbers, so a change here
    // must be made there as well.
    const int outer = pan ? 0 : 1;
    out.line(outer, "<operation>");
    // Building a std::string from a null pointer is undefined, so each row that reaches this point
    // needs a method and a name. Both are table literals and are written without escaping.
    std::string method = std::string("<method>") + row.method + "</method>";
    std::string name = std::string("<name>") + row.name + "</name>";
    out.line(outer + 1, method.c_str());
    out.line(outer + 1, name.c_str());
    // A row without lines gets no params element at all, not an empty one.
    if (row.lines[0].text) {
        out.line(outer + 1, "<params>");
        if (stepForm(row, params)) {
            // The fixed depth 3 fits because the rows with a step form all use the common frame. A
            // step form in the pan frame would need depth 2.
            out.line(3, "<step>%d</step>", params, &row.step);
        } else {
            for (const BodyLine& l : row.lines)
                if (l.text) out.line(l.depth, l.text, params, &l.field);
        }
        out.line(outer + 1, "</params>");
    }
    out.line(outer, "</operation>");
    out.line(0, "</ipcam>");
    return out.finish();
}

// What the SIP thread calls: the body, then the debug line when the body is one it will send.
template <SipCommandMethod M> int32_t writeForSip(const RequestHead* block, char* body, size_t capacity) {
    const CommandRow* row = findRow(M, block->operation);
    if (!row) return 0;
    const char* params = paramsOf(M, block);
    const int32_t n = writeRow(*row, params, body, capacity);
    // An empty or too long body is returned without a log entry; its length still goes back to the
    // caller.
    if (n <= 0 || n > kSipCommandBodyMax || !row->debug) return n;
    const char* account =
        M == SIP_COMMAND_MESSAGE ? reinterpret_cast<const MessageBlock*>(block)->cameraAccount : nullptr;
    const std::string prefix = CommandLogPrefix(account);
    // The same test writeRow used, so the debug line names a step exactly when the body holds one.
    const bool step = stepForm(*row, params);
    const std::string line = FormatCommandLine(step ? row->stepDebug : row->debug, prefix.c_str(), params,
                                               step ? &row->step : row->debugArgs, step ? 1 : kDebugArgsMax);
    // The finished line is passed as an argument, not as the format, so a percent sign in a
    // parameter is printed and not interpreted.
    LogMessage("%s", line.c_str());
    return n;
}

} // namespace

// The first %s takes the prefix and each later marker the next field. With "%s >>> INFO set
// pan:[%s=%d]", an action "left" and a value of 5, the line is the prefix followed by " >>> INFO
// set pan:[left=5]". Texts are not escaped here, unlike in the body.
std::string FormatCommandLine(const char* format, const char* prefix, const void* area, const CommandField* fields,
                              size_t count) {
    std::string out;
    bool prefixDone = false;
    size_t next = 0;
    for (const char* p = format; *p; ++p) {
        // Reading p[1] is valid at the last character too, where it is the NUL; a lone percent
        // sign is then copied like other text.
        if (p[0] != '%' || (p[1] != 's' && p[1] != 'd')) {
            out += *p;
            continue;
        }
        // Steps onto the letter of the marker; the loop's own increment then moves past it.
        ++p;
        if (!prefixDone && *p == 's') {
            out += prefix ? prefix : "";
            prefixDone = true;
            continue;
        }
        // A marker without a field adds nothing to the line. The count test comes first so that
        // fields is not read past its end.
        if (next >= count || fields[next].kind == FIELD_NONE) {
            ++next;
            continue;
        }
        // The kind of the field picks text or number; whether the marker says %s or %d makes no
        // difference at this point.
        const CommandField& f = fields[next++];
        if (f.kind == FIELD_TEXT)
            out.append(FieldText(area, f), strnlen(FieldText(area, f), f.capacity));
        else
            out += std::to_string(FieldInt(area, f));
    }
    return out;
}

// snprintf cuts a long account to the buffer, so the prefix stays below kLogPrefixSize and may
// lose its closing colon. The result is a copy and does not depend on the local buffer.
std::string CommandLogPrefix(const char* account) {
    // The SIP thread's own prefixes (SipProc-<account>: inside a request, SipProc-<thread id>:).
    char prefix[kLogPrefixSize];
    if (account)
        snprintf(prefix, sizeof prefix, "SipProc-%s:", account);
    else
        snprintf(prefix, sizeof prefix, "SipProc-%d:", static_cast<int>(GetCurrentThreadId()));
    return prefix;
}

// The same body the SIP thread gets from writeForSip, but without a debug line. A null block or an
// unknown operation gives 0 and an empty body. A result of capacity or more means the body was
// cut.
int32_t WriteCameraCommandBody(SipCommandMethod method, const RequestHead* block, char* body, size_t capacity) {
    if (capacity) body[0] = '\0';
    const CommandRow* row = block ? findRow(method, block->operation) : nullptr;
    if (!row || !body || capacity == 0) return 0;
    return writeRow(*row, paramsOf(method, block), body, capacity);
}

// ---- The operation tables ------------------------------------------------------------------------

namespace {

// The frame-size code of the running call follows a set frame size the camera accepted.
void storeFrameSize(RequestHead* block, SessionStateRecord* session) {
    if (session) session->frameSizeIndex = reinterpret_cast<const InfoBlock*>(block)->params.value;
}

// These four macros fill one table entry. The second value is 1 where a parser for the camera's
// reply is given and 0 where there is none. The last place is for a function that updates the
// session, and the macros leave it null.
#define MSG_SET(n)                                                                                                     \
    { n, 0, writeForSip<SIP_COMMAND_MESSAGE>, nullptr, nullptr }
// All MESSAGE queries share one writer and one parser, so an entry differs from the next only in
// its number.
#define MSG_GET(n)                                                                                                     \
    { n, 1, writeForSip<SIP_COMMAND_MESSAGE>, ParseMessageForSip, nullptr }
#define INFO_SET(n)                                                                                                    \
    { n, 0, writeForSip<SIP_COMMAND_INFO>, nullptr, nullptr }
#define INFO_GET(n)                                                                                                    \
    { n, 1, writeForSip<SIP_COMMAND_INFO>, ParseInfoForSip, nullptr }

// Each number needs a row in kMessageRows, since writeForSip returns 0 for an operation it cannot
// find. The choice between the two macros does not follow the method text of the row: 39 and 40
// have "List" and "Admin" there and still parse a reply. The table is constexpr so that the
// static_assert below can read it.
constexpr SipCommandOperation kMessageOperations[] = {
    MSG_GET(1),  MSG_SET(2),  MSG_GET(3),  MSG_SET(4),  MSG_GET(5),  MSG_SET(6),  MSG_GET(7),
    MSG_SET(8),  MSG_GET(9),  MSG_SET(16), MSG_GET(17), MSG_SET(18), MSG_GET(19), MSG_SET(20),
    MSG_GET(21), MSG_SET(22), MSG_GET(23), MSG_SET(24), MSG_GET(25), MSG_SET(32), MSG_GET(33),
    MSG_SET(34), MSG_GET(35), MSG_GET(36), MSG_SET(37), MSG_SET(38), MSG_GET(39), MSG_GET(40),
};

// Each number needs a row in kInfoRows. Operation 8 is written out in full because it is the only
// one with a session update, storeFrameSize.
const SipCommandOperation kInfoOperations[] = {
    INFO_GET(1),  INFO_SET(2),  INFO_GET(3),  INFO_SET(4),
    INFO_SET(5),  INFO_SET(6),  INFO_GET(7),  {8, 0, writeForSip<SIP_COMMAND_INFO>, nullptr, storeFrameSize},
    INFO_GET(9),  INFO_SET(16), INFO_GET(17), INFO_SET(18),
    INFO_GET(19), INFO_SET(20), INFO_GET(21), INFO_SET(22),
    INFO_SET(23), INFO_SET(24),
};

} // namespace

// The media storage operations close the table; a build without them installs the rest.
static_assert(kMessageOperations[std::size(kMessageOperations) - 2].operation == 39 &&
              kMessageOperations[std::size(kMessageOperations) - 1].operation == 40);
// Leaving out the media storage operations only shortens the count, 28 to 26, which works because
// they are the last two. A new operation must go in before them; the assertion above stops the
// build otherwise.
constexpr size_t kInstalledMessageOperations =
    std::size(kMessageOperations) - (buildpolicy::Build::kMediaStorageMessages ? 0 : 2);

// Both tables are static and live as long as the program, so the pointers passed on here do not
// expire. The INFO table is installed whole in every build; only the MESSAGE count depends on the
// build policy.
void InstallCameraCommands(void) {
    SetSipCommandOperations(SIP_COMMAND_MESSAGE, kMessageOperations, kInstalledMessageOperations);
    SetSipCommandOperations(SIP_COMMAND_INFO, kInfoOperations, std::size(kInfoOperations));
}
