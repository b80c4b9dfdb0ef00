// The readers of the camera's answers: one row per operation that reads something (accepted
// names, the elements and the reply fields they fill, the answer's debug line) over one reader;
// the digital line and recording list answers have their own walks.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "CommandFields.h"
#include "TextCodec/TextCodec.h"
#include "XmlText.h"
#include "engine/CameraCommands.h"
#include "engine/DebugLog.h"

namespace {

// Turns the body of a camera's answer into the reply area of the request block that asked for it.
// Each entry point at the end goes through parseInto, which finds the row for the block's
// operation, checks the answer's header, fills a scratch copy in the way the row's shape asks for,
// and commits it together with replyValid once everything was read. The operation number must
// therefore be in the block before a reader is called. The ForSip readers then format their debug
// line from the committed reply, so the log shows what the caller will read.
enum ReplyShape : uint8_t {
    SHAPE_FIELDS = 0,     // the listed elements
    SHAPE_TEXT = 1,       // the whole body, not parsed
    SHAPE_DIDO = 2,       // the last complete "tuple"
    SHAPE_MEDIA_LIST = 3, // CODE, FLAGS, ENC and the ITEM lines
};

// A null name ends a row's list. "within" separates elements of the same name: the vmd alert
// answer has a "value" of its own and another below "sensitivity".
struct ReplyElement {
    const char* name;
    const char* within; // NULL: the first element of the name in the document; else inside this one
    CommandField field;
};

// The vmd alert row fills all nine slots; a tenth element there would not compile until this
// grows. Shorter rows leave zeroed slots, which the readers take as the end.
constexpr size_t kElementsMax = 9;

// Elements are listed in reading order and debugArgs in the order of the line's placeholders, so
// the two lists may differ: vmd alert reads interval eighth but prints it fourth.
struct ReplyRow {
    int32_t operation;
    ReplyShape shape;
    const char* names[2]; // the accepted "name" texts (the second may be NULL)
    ReplyElement elements[kElementsMax];
    const char* debug; // the answer's debug line; NULL: none
    CommandField debugArgs[kElementsMax];
};

// Offsets count from the start of MessageReply, so these fields suit rows of kMessageReplies; the
// IR_ macros do the same for InfoReply. A field of the wrong family would still compile but
// address other bytes.
#define MR_INT(f)                                                                                                      \
    CommandField {                                                                                                     \
        FIELD_INT, offsetof(MessageReply, f), sizeof(int32_t)                                                          \
    }
// Differs from MR_INT in the number base: "0x10" is read as 16 here, while MR_INT stops at the x
// and reads 0.
#define MR_FLAGS(f)                                                                                                    \
    CommandField {                                                                                                     \
        FIELD_FLAGS, offsetof(MessageReply, f), sizeof(int32_t)                                                        \
    }
// The member must be an array, since its sizeof becomes the capacity that bounds the copy. The
// null pointer is not dereferenced, because sizeof does not evaluate its operand.
#define MR_TEXT(f)                                                                                                     \
    CommandField {                                                                                                     \
        FIELD_TEXT, offsetof(MessageReply, f), sizeof(static_cast<MessageReply*>(nullptr)->f)                          \
    }
#define IR_INT(f)                                                                                                      \
    CommandField {                                                                                                     \
        FIELD_INT, offsetof(InfoReply, f), sizeof(int32_t)                                                             \
    }
#define IR_TEXT(f)                                                                                                     \
    CommandField {                                                                                                     \
        FIELD_TEXT, offsetof(InfoReply, f), sizeof(static_cast<InfoReply*>(nullptr)->f)                                \
    }

// One value into the reply's value.
#define MESSAGE_VALUE(op, lower, upper, line)                                                                          \
    {                                                                                                                  \
        op, SHAPE_FIELDS, {lower, upper}, {{"value", nullptr, MR_INT(value)}}, line, {                                 \
            MR_INT(value)                                                                                              \
        }                                                                                                              \
    }
// The same field is read and printed. With a null line the debug argument stays unused.
#define INFO_VALUE(op, lower, upper, line)                                                                             \
    {                                                                                                                  \
        op, SHAPE_FIELDS, {lower, upper}, {{"value", nullptr, IR_INT(value)}}, line, {                                 \
            IR_INT(value)                                                                                              \
        }                                                                                                              \
    }

// Operation numbers must be unique within the table, because the first match wins; the order of
// rows is free. Names are compared exactly, so each accepted spelling has to be listed:
// "luminance" and "LUMINANCE" pass, "Luminance" does not.
const ReplyRow kMessageReplies[] = {
    MESSAGE_VALUE(1, "luminance", "LUMINANCE", "%s <<< MESSAGE get brightness:[%d]"),
    MESSAGE_VALUE(3, "contrast", "CONTRAST", "%s <<< MESSAGE get contrast:[%d]"),
    MESSAGE_VALUE(5, "saturation", "SATURATION", "%s <<< MESSAGE get saturation:[%d]"),
    MESSAGE_VALUE(7, "audio input", "AUDIO INPUT", "%s <<< MESSAGE get audio input:[%d]"),
    MESSAGE_VALUE(9, "night vision", "NIGHT VISION", "%s <<< MESSAGE get night vision:[%d]"),
    MESSAGE_VALUE(17, "total alert", "TOTAL ALERT", "%s <<< MESSAGE get total alert:%d"),
    {19,
     SHAPE_FIELDS,
     {"vmd alert", "VMD ALERT"},
     {{"value", nullptr, MR_INT(motionAlert.enabled)},
      {"start_time", nullptr, MR_TEXT(motionAlert.startTime)},
      {"stop_time", nullptr, MR_TEXT(motionAlert.stopTime)},
      {"left", nullptr, MR_INT(motionAlert.left)},
      {"top", nullptr, MR_INT(motionAlert.top)},
      {"right", nullptr, MR_INT(motionAlert.right)},
      {"bottom", nullptr, MR_INT(motionAlert.bottom)},
      {"interval", nullptr, MR_INT(motionAlert.interval)},
      {"value", "sensitivity", MR_INT(motionAlert.sensitivity)}},
     "%s <<< MESSAGE get vmd alert:[value=%d,starttime=%s,stoptime=%s,interval=%d,left=%d,top=%d,right=%d,bottom=%d,"
     "sensitivity=%d]",
     {MR_INT(motionAlert.enabled), MR_TEXT(motionAlert.startTime), MR_TEXT(motionAlert.stopTime),
      MR_INT(motionAlert.interval), MR_INT(motionAlert.left), MR_INT(motionAlert.top), MR_INT(motionAlert.right),
      MR_INT(motionAlert.bottom), MR_INT(motionAlert.sensitivity)}},
    MESSAGE_VALUE(21, "register expiry", "REGISTER EXPIRY", "%s <<< MESSAGE get register expiry:%d"),
    {23,
     SHAPE_FIELDS,
     {"queryfirmware", "QueryFirmware"},
     {{"value", nullptr, MR_INT(firmware.value)},
      {"manufacturer", nullptr, MR_TEXT(firmware.manufacturer)},
      {"model", nullptr, MR_TEXT(firmware.model)},
      {"currentversion", nullptr, MR_TEXT(firmware.currentVersion)}},
     "%s <<< MESSAGE query firmware:[value=%d,manufacturer=%s,model=%s,currentversion=%s]",
     {MR_INT(firmware.value), MR_TEXT(firmware.manufacturer), MR_TEXT(firmware.model),
      MR_TEXT(firmware.currentVersion)}},
    {25,
     SHAPE_FIELDS,
     {"reboot time", "REBOOT TIME"},
     {{"value", nullptr, MR_INT(values[0])}, {"time", nullptr, MR_INT(values[1])}},
     "%s <<< MESSAGE get reboot time:%d, %d ",
     {MR_INT(values[0]), MR_INT(values[1])}},
    {33,
     SHAPE_DIDO,
     {"dido", "DIDO"},
     {{"value", nullptr, MR_INT(digitalLine.value)},
      {"interval", nullptr, MR_INT(digitalLine.interval)},
      {"start_time", nullptr, MR_TEXT(digitalLine.startTime)},
      {"stop_time", nullptr, MR_TEXT(digitalLine.stopTime)}},
     "%s <<< MESSAGE get dido:[line=%d,value=%d,starttime=%s,stoptime=%s,interval=%d]",
     {MR_INT(digitalLine.line), MR_INT(digitalLine.value), MR_TEXT(digitalLine.startTime),
      MR_TEXT(digitalLine.stopTime), MR_INT(digitalLine.interval)}},
    {35,
     SHAPE_FIELDS,
     {"numofrtplinks", "NumOfRtpLinks"},
     {{"video1", nullptr, MR_INT(values[0])}, {"video2", nullptr, MR_INT(values[1])}},
     nullptr,
     {}},
    {36, SHAPE_TEXT, {}, {}, "%s <<< MESSAGE get Remote config:[%s]", {MR_TEXT(text)}},
    {39,
     SHAPE_MEDIA_LIST,
     {"MediaStorage", nullptr},
     {{"CODE", nullptr, MR_INT(recordingList.code)},
      {"FLAGS", nullptr, MR_FLAGS(recordingList.flags)},
      {"ENC", nullptr, MR_INT(recordingList.encoding)}},
     "%s <<< MESSAGE list MediaStorage OK",
     {}},
    {40,
     SHAPE_FIELDS,
     {"QueryMediaStorageInfo", nullptr},
     {{"Unit", nullptr, MR_INT(storage.unit)},
      {"UsedSpace", nullptr, MR_INT(storage.usedSpace)},
      {"AvailSpace", nullptr, MR_INT(storage.availableSpace)}},
     nullptr,
     {}},
};

// Numbers repeat those of the other table with another meaning: 1 is pan here and luminance there.
// Rows must keep SHAPE_FIELDS, since the other shapes write at MessageReply offsets.
const ReplyRow kInfoReplies[] = {
    INFO_VALUE(1, "pan", "PAN", "%s <<< INFO get pan:[%d]"),
    INFO_VALUE(3, "zoom", "ZOOM", "%s <<< INFO get zoom:[%d]"),
    INFO_VALUE(7, "framesize", "FRAMESIZE", "%s <<< INFO get framesize:[%d]"),
    INFO_VALUE(9, "framerate", "FRAMERATE", "%s <<< INFO get framerate:[%d]"),
    INFO_VALUE(17, "image quality", "IMAGE QUALITY", nullptr),
    INFO_VALUE(19, "bitrate", "BITRATE", nullptr),
    {21, SHAPE_FIELDS, {"visual effect", "VISUAL EFFECT"}, {{"value", nullptr, IR_TEXT(text)}}, nullptr, {}},
};

// Counts the closing "\r\n", which leaves 253 bytes for "type&name".
constexpr size_t kItemLineMax = 255;
constexpr size_t kItemNameSize = 256;

// Anything but MESSAGE selects the INFO table, so callers must have settled the method first. Null
// means the operation has no answer to read.
const ReplyRow* findReply(SipCommandMethod method, int32_t operation) {
    const ReplyRow* rows = method == SIP_COMMAND_MESSAGE ? kMessageReplies : kInfoReplies;
    const size_t count = method == SIP_COMMAND_MESSAGE ? std::size(kMessageReplies) : std::size(kInfoReplies);
    for (size_t i = 0; i < count; ++i)
        if (rows[i].operation == operation) return &rows[i];
    return nullptr;
}

using xmltext::Document;
using xmltext::textOf;

// White space, a sign and digits up to the first other character; no digits read 0. base 0
// detects a 0x (hexadecimal) or 0 (octal) prefix. Beyond 32 bits the value stops at the bound.
int32_t readNumber(const char* text, int base) {
    errno = 0;
    // strtol itself stops at the bounds of long. Where long has 64 bits the checks below narrow
    // the result; where it has 32 bits, as on Windows, they do not fire. "3000000000" gives
    // 2147483647 either way.
    const long v = strtol(text, nullptr, base);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// False means there was no text at all, which the callers turn into a rejected answer. Text that
// is no number is not refused: "abc" stores 0.
bool store(char* area, const CommandField& field, const char* text) {
    if (!text) return false;
    if (field.kind == FIELD_TEXT) {
        CopyText(area + field.offset, field.capacity, text);
    } else {
        // "010" gives 10 for a plain number but 8 for flags, where the leading 0 selects octal.
        const int32_t v = readNumber(text, field.kind == FIELD_FLAGS ? 0 : 10);
        memcpy(area + field.offset, &v, sizeof v);
    }
    return true;
}

// The common head of every answer: a "method" with text and a "name" equal to an accepted text.
bool headerAccepted(const Document& doc, const ReplyRow& row) {
    // The method's text is not compared with anything; it just has to be there.
    if (!textOf(doc.first("method"))) return false;
    const char* name = textOf(doc.first("name"));
    if (!name) return false;
    // The second slot may be null, and strcmp must not be given a null pointer.
    for (const char* accepted : row.names)
        if (accepted && strcmp(name, accepted) == 0) return true;
    return false;
}

// Stops at the first element without text and leaves the earlier ones already written, so it must
// be given the scratch area and not the live reply.
bool readElements(const Document& doc, const ReplyRow& row, char* area) {
    for (const ReplyElement& e : row.elements) {
        if (!e.name) break;
        mxml_node_t* node = nullptr;
        if (e.within) {
            node = xmltext::below(doc.first(e.within), e.name);
        } else {
            node = doc.first(e.name);
        }
        if (!store(area, e.field, textOf(node))) return false;
    }
    return true;
}

// Every "tuple" with a "line" attribute overwrites the reply; one that lacks an element rejects
// the answer, and so does an answer without any.
bool readDido(const Document& doc, const ReplyRow& row, char* area) {
    bool complete = false;
    for (mxml_node_t* tuple = doc.first("tuple", "line"); tuple; tuple = doc.after(tuple, "tuple", "line")) {
        const int32_t line = readNumber(mxmlElementGetAttr(tuple, "line"), 10);
        // The line number is an attribute, not an element, so the row has no entry for it and it
        // is written by hand.
        memcpy(area + offsetof(MessageReply, digitalLine.line), &line, sizeof line);
        for (const ReplyElement& e : row.elements) {
            if (!e.name) break;
            if (!store(area, e.field, textOf(doc.after(tuple, e.name)))) return false;
        }
        complete = true;
    }
    return complete;
}

// CODE, FLAGS and ENC, then one "type&name" line per ITEM until an item without text or the
// list's capacity.
bool readMediaList(const Document& doc, const ReplyRow& row, char* area) {
    if (!readElements(doc, row, area)) return false;
    auto* list = reinterpret_cast<ReplyRecordingList*>(area + offsetof(MessageReply, recordingList));
    std::string lines;
    for (mxml_node_t* item = doc.first("ITEM", "Type"); item; item = doc.after(item, "ITEM", "Type")) {
        const char* text = textOf(item);
        // Ends the list but not the answer: the items gathered so far are kept and the reply is
        // still accepted.
        if (!text) break;
        const int32_t type = readNumber(mxmlElementGetAttr(item, "Type"), 10);
        char name[kItemNameSize];
        // A result below 1 counts as a failed conversion, and the name is then taken over
        // unconverted.
        if (UTF8ToLocalCharSet(text, name, sizeof name, nullptr) < 1) CopyText(name, text);
        // A line too long loses the end of its name, never its line end.
        std::string line = std::to_string(type) + "&" + name;
        // For type 12 the prefix "12&" takes 3 of the 253 bytes, so the name keeps at most 250.
        if (line.size() > kItemLineMax - 2) line.resize(kItemLineMax - 2);
        line += "\r\n";
        // Equality also stops the walk, because the terminator needs a byte: in an array of 600
        // bytes, 590 used plus a line of 10 would leave none. Stopping here, rather than trying
        // shorter items further on, keeps the list an unbroken run from its start.
        if (lines.size() + line.size() >= sizeof list->itemLines) break;
        lines += line;
    }
    // Runs for an empty list too, so items of an earlier answer do not linger.
    CopyText(list->itemLines, lines.c_str());
    return true;
}

// Returns the row instead of a flag so that parseForSip can reach its debug line; null means
// rejected. A rejection does not touch replyValid, so it keeps whatever value it had before the
// call.
const ReplyRow* parseInto(SipCommandMethod method, RequestHead* block, const char* body, size_t length) {
    const ReplyRow* row = block ? findReply(method, block->operation) : nullptr;
    if (!row || !body) return nullptr;
    // The body need not be NUL-terminated: length bounds the scan, and a NUL before that ends the
    // text early.
    const size_t n = strnlen(body, length);
    // The block is cast by method alone, so the caller must pass the method that matches the
    // block's real type.
    char* reply = method == SIP_COMMAND_MESSAGE
                      ? reinterpret_cast<char*>(&reinterpret_cast<MessageBlock*>(block)->reply)
                      : reinterpret_cast<char*>(&reinterpret_cast<InfoBlock*>(block)->reply);
    const size_t size = method == SIP_COMMAND_MESSAGE ? sizeof(MessageReply) : sizeof(InfoReply);
    // Read into a copy, so a rejected answer leaves the reply area as it was.
    alignas(MessageReply) char area[sizeof(MessageReply)];
    // Starting from the current reply matters because the whole area is copied back: fields the
    // row does not list keep their values. The area is dimensioned for MessageReply and serves
    // both kinds, so InfoReply must not outgrow it.
    memcpy(area, reply, size);
    bool ok = false;
    if (row->shape == SHAPE_TEXT) {
        ok = n > 0;
        if (ok) {
            // One byte is held back for the terminator; a longer text is cut, not refused.
            const size_t kept = n < kConfigTextSize - 1 ? n : kConfigTextSize - 1;
            memcpy(area + offsetof(MessageReply, text), body, kept);
            area[offsetof(MessageReply, text) + kept] = '\0';
        }
    } else if (n > 0) {
        // The string copy supplies the terminator that the body itself may lack.
        const Document doc(std::string(body, n));
        ok = doc.tree && headerAccepted(doc, *row);
        if (ok && row->shape == SHAPE_FIELDS) ok = readElements(doc, *row, area);
        if (ok && row->shape == SHAPE_DIDO) ok = readDido(doc, *row, area);
        if (ok && row->shape == SHAPE_MEDIA_LIST) ok = readMediaList(doc, *row, area);
    }
    if (!ok) return nullptr;
    memcpy(reply, area, size);
    // Set after the copy, so the flag is raised over a filled reply.
    block->replyValid = 1;
    return row;
}

// The method is a template argument so that each table entry gets a plain function with the
// signature it needs. It returns 0 when the reply was filled and -1 when it was not; a row without
// a debug line still succeeds.
template <SipCommandMethod M> int32_t parseForSip(RequestHead* block, const char* body, size_t length) {
    const ReplyRow* row = parseInto(M, block, body, length);
    if (!row) return -1;
    if (row->debug) {
        // Points into the block, not the scratch copy, which is gone once parseInto has returned.
        const char* area = M == SIP_COMMAND_MESSAGE
                               ? reinterpret_cast<const char*>(&reinterpret_cast<MessageBlock*>(block)->reply)
                               : reinterpret_cast<const char*>(&reinterpret_cast<InfoBlock*>(block)->reply);
        const std::string line =
            FormatCommandLine(row->debug, CommandLogPrefix(nullptr).c_str(), area, row->debugArgs, kElementsMax);
        // The line holds text sent by the camera, so it goes in as an argument; used as the
        // format, a "%" inside a model name would be interpreted.
        LogMessage("%s", line.c_str());
    }
    return 0;
}

} // namespace

// The method check has to come first, since the code below would treat any other value as INFO and
// cast the block accordingly. Unlike the ForSip readers, this one writes no debug line.
int32_t ParseCameraReply(SipCommandMethod method, RequestHead* block, const char* body, size_t length) {
    if (method != SIP_COMMAND_MESSAGE && method != SIP_COMMAND_INFO) return -1;
    return parseInto(method, block, body, length) ? 0 : -1;
}

// The block must be the head of a MessageBlock.
int32_t ParseMessageForSip(RequestHead* block, const char* body, size_t length) {
    return parseForSip<SIP_COMMAND_MESSAGE>(block, body, length);
}
// The block must be the head of an InfoBlock.
int32_t ParseInfoForSip(RequestHead* block, const char* body, size_t length) {
    return parseForSip<SIP_COMMAND_INFO>(block, body, length);
}
