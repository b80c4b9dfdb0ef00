// The camera command bodies against golden texts (each also read back by libxml2), their debug
// lines at a loopback receiver, and the readers of the camera's answers as a table of cases.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <string>
#include <vector>

#include "NetUtil/NetUtil.h"
#include "engine/CameraCommands.h"
#include "engine/DebugLog.h"
#include "testsupport/Udp.h"

namespace {

// Both request blocks side by side, so that one case can fill whichever its method needs.
// Value-initialisation leaves the fields at zero or empty text, and a case without a fill function
// relies on that.
struct Blocks {
    MessageBlock message{};
    InfoBlock info{};
};

// The common frame around parameter lines, as the camera grammar has it.
std::string frame(const std::string& method, const std::string& name, const std::vector<std::string>& params = {}) {
    // The goldens are compared byte for byte, so the tabs and the CR LF line ends here are part of
    // what is tested. A stray blank would fail the cases that use this frame.
    std::string b = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ipcam>\r\n\t<operation>\r\n";
    b += "\t\t<method>" + method + "</method>\r\n\t\t<name>" + name + "</name>\r\n";
    // An empty list leaves out the params element altogether instead of writing an empty pair of
    // tags, as the get goldens expect.
    if (!params.empty()) {
        b += "\t\t<params>\r\n";
        // Parameter lines bring their own tabs and get just the line end here. That lets a nested
        // group such as Filter be passed as several plain lines with deeper indentation.
        for (const auto& p : params)
            b += p + "\r\n";
        b += "\t\t</params>\r\n";
    }
    return b + "\t</operation>\r\n</ipcam>\r\n";
}

// The leaf elements of a document, "name=text" in document order; "" when it is not well formed.
std::string leaves(const std::string& body) {
    // The name body.xml serves libxml2 as the document's base name and no such file is read. The
    // options forbid network access and keep parser messages off the test output, so a broken body
    // shows up only as a null document.
    xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "body.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // No golden expects an empty leaf list, so a body that fails to parse also fails its
    // comparison.
    if (!doc) return "";
    std::string out;
    // The walk has to be a named std::function, not auto, because the lambda calls itself for
    // nested elements through the captured reference.
    std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr n) {
        for (; n; n = n->next) {
            // The line breaks and tabs between tags are text nodes of their own in libxml2, so
            // they are passed over here.
            if (n->type != XML_ELEMENT_NODE) continue;
            // An element counts as a group as soon as one of its children is an element. Groups
            // are entered but leave no entry of their own: area with left 1 and top 2 inside gives
            // left=1|top=2, without the word area.
            bool inner = false;
            for (xmlNodePtr c = n->children; c; c = c->next)
                inner = inner || c->type == XML_ELEMENT_NODE;
            if (inner) {
                walk(n->children);
                continue;
            }
            // The content comes back with entities resolved, so p&amp;w in the body reads p&w in
            // the list. The string is a fresh allocation that the caller owns, hence the xmlFree
            // below once it has been copied.
            xmlChar* text = xmlNodeGetContent(n);
            // The separator goes before an entry and is skipped while the result is empty, so the
            // list neither starts nor ends with a bar.
            if (!out.empty()) out += '|';
            out += reinterpret_cast<const char*>(n->name);
            out += '=';
            out += text ? reinterpret_cast<const char*>(text) : "";
            xmlFree(text);
        }
    };
    walk(xmlDocGetRootElement(doc));
    // The tree can go here because the names and texts have been copied into the result; node
    // names point into memory tied to the document.
    xmlFreeDoc(doc);
    return out;
}

// One expected body. Method and operation together are the key, since the two methods number their
// operations independently: 1 is luminance for MESSAGE and pan for INFO.
struct Golden {
    const char* what;
    SipCommandMethod method;
    // The numbers have gaps. In both methods 9 is followed by 16, and for MESSAGE 25 is followed
    // by 32, so a new case must take its number from the operation table and not by counting on.
    int32_t operation;
    // May be null, in which case the block is sent with zeroed parameters. The test checks for
    // that before the call.
    std::function<void(Blocks&)> fill;
    // The exact text, down to indentation and line ends; the leaf list beside it shows separately
    // that an XML reader gets the intended values from that text.
    std::string body;
    std::string leaves; // what libxml2 reads from it
};

// Builds the whole table anew on each call. The coverage loop depends on it too, so an operation
// without an entry here fails the first test.
std::vector<Golden> goldens() {
    const std::string ext = "UTF-8";
    return {
        {"get luminance", SIP_COMMAND_MESSAGE, 1, nullptr, frame("get", "luminance"), "method=get|name=luminance"},
        {"set luminance", SIP_COMMAND_MESSAGE, 2,
         [](Blocks& b) {
             // The first member is the value and the second the step. As the value is not -1, the
             // body holds value 40 and the step of 10 is left out.
             b.message.params.valueStep = {40, 10};
         },
         frame("set", "luminance", {"\t\t\t<value>40</value>"}), "method=set|name=luminance|value=40"},
        {"set luminance, step form", SIP_COMMAND_MESSAGE, 2,
         [](Blocks& b) {
             // A value of -1 is the mark for the step form: the value element disappears and step
             // 10 takes its place.
             b.message.params.valueStep = {-1, 10};
         },
         frame("set", "luminance", {"\t\t\t<step>10</step>"}), "method=set|name=luminance|step=10"},
        {"get contrast", SIP_COMMAND_MESSAGE, 3, nullptr, frame("get", "contrast"), "method=get|name=contrast"},
        {"set contrast", SIP_COMMAND_MESSAGE, 4,
         [](Blocks& b) {
             // Being negative is not what selects the step form. -7 is an ordinary value and is
             // written as such, with the step of 3 ignored.
             b.message.params.valueStep = {-7, 3};
         },
         frame("set", "contrast", {"\t\t\t<value>-7</value>"}), "method=set|name=contrast|value=-7"},
        {"set contrast, step form", SIP_COMMAND_MESSAGE, 4,
         [](Blocks& b) {
             // Steps may go down as well as up, so the sign of the second member has to survive
             // into the text.
             b.message.params.valueStep = {-1, -5};
         },
         frame("set", "contrast", {"\t\t\t<step>-5</step>"}), "method=set|name=contrast|step=-5"},
        {"get saturation", SIP_COMMAND_MESSAGE, 5, nullptr, frame("get", "saturation"), "method=get|name=saturation"},
        {"set saturation", SIP_COMMAND_MESSAGE, 6,
         [](Blocks& b) {
             // Zero is a real value and must not be taken for an absent one; the body says value 0
             // although a step of 4 is present.
             b.message.params.valueStep = {0, 4};
         },
         frame("set", "saturation", {"\t\t\t<value>0</value>"}), "method=set|name=saturation|value=0"},
        {"set saturation, step form", SIP_COMMAND_MESSAGE, 6,
         [](Blocks& b) {
             b.message.params.valueStep = {-1, 4};
         },
         frame("set", "saturation", {"\t\t\t<step>4</step>"}), "method=set|name=saturation|step=4"},
        {"get audio input", SIP_COMMAND_MESSAGE, 7, nullptr, frame("get", "audio input"),
         "method=get|name=audio input"},
        {"set audio input (no step form)", SIP_COMMAND_MESSAGE, 8, [](Blocks& b) { b.message.params.value = -1; },
         frame("set", "audio input", {"\t\t\t<value>-1</value>"}), "method=set|name=audio input|value=-1"},
        {"get night vision", SIP_COMMAND_MESSAGE, 9, nullptr, frame("get", "night vision"),
         "method=get|name=night vision"},
        {"set night vision", SIP_COMMAND_MESSAGE, 16, [](Blocks& b) { b.message.params.value = 2; },
         frame("set", "night vision", {"\t\t\t<value>2</value>"}), "method=set|name=night vision|value=2"},
        {"get total alert", SIP_COMMAND_MESSAGE, 17, nullptr, frame("get", "total alert"),
         "method=get|name=total alert"},
        {"set total alert", SIP_COMMAND_MESSAGE, 18,
         [](Blocks& b) {
             // The enabled flag travels as the element named value, the two times as text under
             // their own names.
             b.message.params.totalAlert.enabled = 1;
             // The times are character arrays, which cannot be assigned a string after their
             // definition, so they are copied in one by one.
             CopyText(b.message.params.totalAlert.startTime, "08:00:00");
             CopyText(b.message.params.totalAlert.stopTime, "18:30:00");
         },
         frame("set", "total alert",
               {"\t\t\t<value>1</value>", "\t\t\t<start_time>08:00:00</start_time>",
                "\t\t\t<stop_time>18:30:00</stop_time>"}),
         "method=set|name=total alert|value=1|start_time=08:00:00|stop_time=18:30:00"},
        {"get vmd alert", SIP_COMMAND_MESSAGE, 19, nullptr, frame("get", "vmd alert"), "method=get|name=vmd alert"},
        {"set vmd alert", SIP_COMMAND_MESSAGE, 20,
         [](Blocks& b) {
             // The order is enabled, start, stop, interval, left, top, right, bottom, sensitivity.
             // The last five are 1 to 5 so that two swapped members would show in the body. Both
             // times stay empty here and are copied in below.
             b.message.params.motionAlert = {1, "", "", 30, 1, 2, 3, 4, 5};
             CopyText(b.message.params.motionAlert.startTime, "00:00");
             CopyText(b.message.params.motionAlert.stopTime, "23:59");
         },
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ipcam>\r\n\t<operation>\r\n\t\t<method>set</method>\r\n"
         "\t\t<name>vmd alert</name>\r\n\t\t<params>\r\n\t\t\t<value>1</value>\r\n"
         "\t\t\t<start_time>00:00</start_time>\r\n\t\t\t<stop_time>23:59</stop_time>\r\n"
         "\t\t\t<interval>30</interval>\r\n\t\t\t<area>\r\n\t\t\t\t<left>1</left>\r\n\t\t\t\t<top>2</top>\r\n"
         "\t\t\t\t<right>3</right>\r\n\t\t\t\t<bottom>4</bottom>\r\n\t\t\t</area>\r\n\t\t\t<sensitivity>\r\n"
         "\t\t\t\t<value>5</value>\r\n\t\t\t</sensitivity>\r\n\t\t</params>\r\n\t</operation>\r\n</ipcam>\r\n",
         "method=set|name=vmd alert|value=1|start_time=00:00|stop_time=23:59|interval=30|left=1|top=2|right=3|"
         "bottom=4|value=5"},
        {"get register expiry", SIP_COMMAND_MESSAGE, 21, nullptr, frame("get", "register expiry"),
         "method=get|name=register expiry"},
        {"set register expiry", SIP_COMMAND_MESSAGE, 22, [](Blocks& b) { b.message.params.value = 3600; },
         frame("set", "register expiry", {"\t\t\t<value>3600</value>"}), "method=set|name=register expiry|value=3600"},
        {"query firmware", SIP_COMMAND_MESSAGE, 23,
         [](Blocks& b) {
             // This one uses the method get and still carries parameters, unlike the plain get
             // operations that send a bare name.
             CopyText(b.message.params.firmwareQuery.manufacturer, "Acme");
             CopyText(b.message.params.firmwareQuery.model, "C1");
             CopyText(b.message.params.firmwareQuery.latestVersion, "2.0.1");
         },
         frame("get", "QueryFirmware",
               {"\t\t\t<manufacturer>Acme</manufacturer>", "\t\t\t<model>C1</model>",
                "\t\t\t<latestversion>2.0.1</latestversion>"}),
         "method=get|name=QueryFirmware|manufacturer=Acme|model=C1|latestversion=2.0.1"},
        {"update firmware", SIP_COMMAND_MESSAGE, 24,
         [](Blocks& b) {
             // The golden for this order starts with an empty random element that no field here
             // feeds. It must be present even so, and the other fields follow in the fixed order
             // of the body.
             auto& f = b.message.params.firmwareUpdate;
             f.transport = 1;
             CopyText(f.server, "192.0.2.1");
             CopyText(f.user, "u");
             // The ampersand checks escaping inside a parameter: the body must hold p&amp;w, while
             // the XML reader must get p&w back.
             CopyText(f.password, "p&w");
             CopyText(f.manufacturer, "Acme");
             CopyText(f.model, "C1");
             CopyText(f.version, "2.0.1");
             CopyText(f.fileName, "fw.bin");
         },
         frame("set", "UpdateFirmware",
               {"\t\t\t<random></random>", "\t\t\t<transport>1</transport>", "\t\t\t<server>192.0.2.1</server>",
                "\t\t\t<user>u</user>", "\t\t\t<password>p&amp;w</password>", "\t\t\t<manufacturer>Acme</manufacturer>",
                "\t\t\t<model>C1</model>", "\t\t\t<version>2.0.1</version>", "\t\t\t<filename>fw.bin</filename>"}),
         "method=set|name=UpdateFirmware|random=|transport=1|server=192.0.2.1|user=u|password=p&w|manufacturer=Acme|"
         "model=C1|version=2.0.1|filename=fw.bin"},
        {"get reboot time", SIP_COMMAND_MESSAGE, 25, nullptr, frame("get", "reboot time"),
         "method=get|name=reboot time"},
        {"set reboot time", SIP_COMMAND_MESSAGE, 32,
         [](Blocks& b) {
             // The same pair of numbers is read differently here: the second member is written as
             // time, not as a step, and both elements appear together. There is no choice between
             // two forms.
             b.message.params.valueStep = {2, 90};
         },
         frame("set", "reboot time", {"\t\t\t<value>2</value>", "\t\t\t<time>90</time>"}),
         "method=set|name=reboot time|value=2|time=90"},
        {"get dido", SIP_COMMAND_MESSAGE, 33, nullptr, frame("get", "dido"), "method=get|name=dido"},
        {"set dido", SIP_COMMAND_MESSAGE, 34,
         [](Blocks& b) {
             b.message.params.digitalLine = {1, 0, "", "", 5};
             CopyText(b.message.params.digitalLine.startTime, "01:00");
             CopyText(b.message.params.digitalLine.stopTime, "02:00");
         },
         frame("set", "dido",
               {"\t\t\t<line>1</line>", "\t\t\t<value>0</value>", "\t\t\t<start_time>01:00</start_time>",
                "\t\t\t<stop_time>02:00</stop_time>", "\t\t\t<interval>5</interval>"}),
         "method=set|name=dido|line=1|value=0|start_time=01:00|stop_time=02:00|interval=5"},
        {"number of RTP links", SIP_COMMAND_MESSAGE, 35, nullptr, frame("Query", "NumOfRtpLinks"),
         "method=Query|name=NumOfRtpLinks"},
        {"remote configuration get, verbatim", SIP_COMMAND_MESSAGE, 36,
         [](Blocks& b) {
             CopyText(b.message.params.config.text, "<ipcam><a>1</a></ipcam>");
             // The length decides how much is sent, so it has to match the text: 7 for the opening
             // ipcam tag, 3 + 1 + 4 for the inner element and 8 for the closing tag make 23.
             b.message.params.config.length = 23;
         },
         "<ipcam><a>1</a></ipcam>", "a=1"},
        {"remote configuration set, verbatim up to its length", SIP_COMMAND_MESSAGE, 37,
         [](Blocks& b) {
             // The text is 27 characters long but the length below says 23, so the four letters of
             // tail must not reach the body. The writer may not go by the terminating zero.
             CopyText(b.message.params.config.text, "<ipcam><b>2</b></ipcam>tail");
             b.message.params.config.length = 23;
         },
         "<ipcam><b>2</b></ipcam>", "b=2"},
        {"update SoapConfig", SIP_COMMAND_MESSAGE, 38,
         [](Blocks& b) {
             // For this operation the second member of the pair becomes the flags element, again
             // written next to the value.
             b.message.params.valueStep = {7, 3};
         },
         frame("Update", "SoapConfig", {"\t\t\t<value>7</value>", "\t\t\t<flags>3</flags>"}),
         "method=Update|name=SoapConfig|value=7|flags=3"},
        {"list recordings", SIP_COMMAND_MESSAGE, 39,
         [](Blocks& b) {
             // The filter fields go into a nested Filter group, though the block keeps them flat.
             // The angle brackets in the filter content have to be escaped or the body would not
             // parse.
             auto& r = b.message.params.recordingList;
             CopyText(r.directory, "/sd/record");
             r.firstNumber = 20;
             r.filterAlgorithm = 1;
             CopyText(r.filterContent, "2024<01>");
             r.sort = 1;
         },
         frame("List", "MediaStorage",
               {"\t\t\t<DIR>/sd/record</DIR>", "\t\t\t<FNR>20</FNR>", "\t\t\t<Filter>", "\t\t\t\t<ALG>1</ALG>",
                "\t\t\t\t<Content>2024&lt;01&gt;</Content>", "\t\t\t</Filter>", "\t\t\t<Sort>1</Sort>"}),
         "method=List|name=MediaStorage|DIR=/sd/record|FNR=20|ALG=1|Content=2024<01>|Sort=1"},
        {"storage information", SIP_COMMAND_MESSAGE, 40,
         [](Blocks& b) { CopyText(b.message.params.storageDummy, "x"); },
         frame("Admin", "QueryMediaStorageInfo", {"\t\t\t<Dummy>x</Dummy>"}),
         "method=Admin|name=QueryMediaStorageInfo|Dummy=x"},

        {"get pan", SIP_COMMAND_INFO, 1, nullptr, frame("get", "pan"), "method=get|name=pan"},
        {"pan action, the pan frame", SIP_COMMAND_INFO, 2,
         [](Blocks& b) {
             // Pan has its own frame, which is why the golden is spelled out instead of built by
             // frame(): the encoding is in capitals and operation has no indentation. Both
             // differences count in the byte comparison.
             CopyText(b.info.params.pan.action, "left");
             b.info.params.pan.value = 5;
         },
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ipcam>\r\n<operation>\r\n\t<method>set</method>\r\n"
         "\t<name>pan</name>\r\n\t<params>\r\n\t\t<action>left</action>\r\n\t\t<value>5</value>\r\n\t</params>\r\n"
         "</operation>\r\n</ipcam>\r\n",
         "method=set|name=pan|action=left|value=5"},
        {"get zoom", SIP_COMMAND_INFO, 3, nullptr, frame("get", "zoom"), "method=get|name=zoom"},
        {"zoom in", SIP_COMMAND_INFO, 4, nullptr, frame("set", "zoom in"), "method=set|name=zoom in"},
        {"zoom out", SIP_COMMAND_INFO, 5, nullptr, frame("set", "zoom out"), "method=set|name=zoom out"},
        {"zoom restore", SIP_COMMAND_INFO, 6, nullptr, frame("set", "zoom restore"), "method=set|name=zoom restore"},
        {"get frame size", SIP_COMMAND_INFO, 7, nullptr, frame("get", "framesize"), "method=get|name=framesize"},
        {"set frame size", SIP_COMMAND_INFO, 8, [](Blocks& b) { b.info.params.value = 2; },
         frame("set", "framesize", {"\t\t\t<value>2</value>"}), "method=set|name=framesize|value=2"},
        {"get frame rate", SIP_COMMAND_INFO, 9, nullptr, frame("get", "framerate"), "method=get|name=framerate"},
        {"set frame rate", SIP_COMMAND_INFO, 16,
         [](Blocks& b) {
             // The rule of the MESSAGE settings holds here as well: 15 is not -1, so it is sent as
             // the value and the step of 2 is dropped.
             b.info.params.valueStep = {15, 2};
         },
         frame("set", "framerate", {"\t\t\t<value>15</value>"}), "method=set|name=framerate|value=15"},
        {"set frame rate, step form", SIP_COMMAND_INFO, 16,
         [](Blocks& b) {
             b.info.params.valueStep = {-1, 2};
         },
         frame("set", "framerate", {"\t\t\t<step>2</step>"}), "method=set|name=framerate|step=2"},
        {"get image quality", SIP_COMMAND_INFO, 17, nullptr, frame("get", "image quality"),
         "method=get|name=image quality"},
        {"set image quality", SIP_COMMAND_INFO, 18,
         [](Blocks& b) {
             b.info.params.valueStep = {3, 1};
         },
         frame("set", "image quality", {"\t\t\t<value>3</value>"}), "method=set|name=image quality|value=3"},
        {"set image quality, step form", SIP_COMMAND_INFO, 18,
         [](Blocks& b) {
             // Both members are -1. The first selects the step form, and the second is then just a
             // step of -1, so the mark has no special meaning in that place.
             b.info.params.valueStep = {-1, -1};
         },
         frame("set", "image quality", {"\t\t\t<step>-1</step>"}), "method=set|name=image quality|step=-1"},
        {"get bit rate", SIP_COMMAND_INFO, 19, nullptr, frame("get", "bitrate"), "method=get|name=bitrate"},
        {"set bit rate", SIP_COMMAND_INFO, 20, [](Blocks& b) { b.info.params.value = 512; },
         frame("set", "bitrate", {"\t\t\t<value>512</value>"}), "method=set|name=bitrate|value=512"},
        {"get visual effect", SIP_COMMAND_INFO, 21, nullptr, frame("get", "visual effect"),
         "method=get|name=visual effect"},
        {"set visual effect, the five entities", SIP_COMMAND_INFO, 22,
         [](Blocks& b) { CopyText(b.info.params.visualEffect, "a&b<c>d\"e'f"); },
         frame("set", "visual effect", {"\t\t\t<value>a&amp;b&lt;c&gt;d&quot;e&apos;f</value>"}),
         "method=set|name=visual effect|value=a&b<c>d\"e'f"},
        {"set visual effect, a CR as its reference, a tab and a line feed as they are", SIP_COMMAND_INFO, 22,
         [](Blocks& b) { CopyText(b.info.params.visualEffect, "a\rb\tc\r\nd\n"); },
         frame("set", "visual effect", {"\t\t\t<value>a&#13;b\tc&#13;\nd\n</value>"}),
         "method=set|name=visual effect|value=a\rb\tc\r\nd\n"},
        {"RTP link status report", SIP_COMMAND_INFO, 23,
         [](Blocks& b) {
             // A report, not an order: the golden has an event with Notify in place of operation
             // and method. Its element order is fixed and differs from the order of the
             // assignments here; Status, for example, comes before OEMID.
             auto& l = b.info.params.linkStatus;
             // The account identifies the camera to the program and does not appear in the golden
             // body.
             CopyText(l.cameraAccount, "cam1");
             CopyText(l.messageId, "m-1");
             CopyText(l.oemId, "OEM7");
             l.utcTime = 1700000000;
             l.status = 2;
             // This is merely a value inside the report. The XML declaration still says utf-8,
             // whatever character set is named here.
             CopyText(l.charSet, "GBK");
             CopyText(l.type, "t");
             CopyText(l.message, "lost <2>");
         },
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ipcam>\r\n<event>\r\n\t<Notify>RtpStatus</Notify>\r\n"
         "\t<Params>\r\n\t\t<MsgID>m-1</MsgID>\r\n\t\t<Status>2</Status>\r\n\t\t<OEMID>OEM7</OEMID>\r\n"
         "\t\t<UTC>1700000000</UTC>\r\n\t\t<CharSet>GBK</CharSet>\r\n\t\t<Type>t</Type>\r\n"
         "\t\t<Message>lost &lt;2&gt;</Message>\r\n\t</Params>\r\n</event>\r\n</ipcam>\r\n",
         "Notify=RtpStatus|MsgID=m-1|Status=2|OEMID=OEM7|UTC=1700000000|CharSet=GBK|Type=t|Message=lost <2>"},
        {"pan action with speed", SIP_COMMAND_INFO, 24,
         [](Blocks& b) {
             // Same frame as the plain pan action, with speed placed between action and value. The
             // three values differ in kind or number, so a mix-up would be visible.
             CopyText(b.info.params.pan.action, "up");
             b.info.params.pan.value = 3;
             b.info.params.pan.speed = 7;
         },
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ipcam>\r\n<operation>\r\n\t<method>set</method>\r\n"
         "\t<name>pan</name>\r\n\t<params>\r\n\t\t<action>up</action>\r\n\t\t<speed>7</speed>\r\n"
         "\t\t<value>3</value>\r\n\t</params>\r\n</operation>\r\n</ipcam>\r\n",
         "method=set|name=pan|action=up|speed=7|value=3"},
    };
}

// Sets the operation number and returns the head inside the block that belongs to the method.
// Writers and readers receive just this pointer and the method, yet work on the parameters and the
// reply, so the head must be the one inside a full block and that block must outlive the call.
RequestHead* headOf(Blocks& b, SipCommandMethod m, int32_t operation) {
    RequestHead* h = m == SIP_COMMAND_MESSAGE ? &b.message.head : &b.info.head;
    h->operation = operation;
    return h;
}

TEST(CameraCommandBodies, EveryOperationMatchesItsGoldenAndReadsBackAsXml) {
    // Two places beyond the limit: one lets a body grow a character past what is allowed, so that
    // excess can be noticed, and the other holds the terminating zero.
    char body[kSipCommandBodyMax + 2];
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.what);
        Blocks b;
        if (g.fill) g.fill(b);
        RequestHead* h = headOf(b, g.method, g.operation);
        // Called directly and ahead of InstallCameraCommands, so this part tests the writer
        // without going through an installed table.
        const int32_t n = WriteCameraCommandBody(g.method, h, body, sizeof body);
        EXPECT_EQ(std::string(body), g.body);
        // The result is the length without the terminating zero. Comparing it separately matters
        // because callers may rely on the number and not on the string.
        EXPECT_EQ(n, static_cast<int32_t>(g.body.size()));
        EXPECT_EQ(leaves(body), g.leaves);
    }
    // Every operation of both tables has its golden.
    InstallCameraCommands();
    // The check in the other direction: from the installed tables back to the goldens, so that an
    // operation added without an expected body is noticed.
    for (SipCommandMethod m : {SIP_COMMAND_MESSAGE, SIP_COMMAND_INFO}) {
        // The range runs well past the highest number with a golden, 40, and numbers without an
        // operation are skipped. An operation numbered above 64 would not be looked at.
        for (int32_t op = 0; op <= 64; ++op) {
            if (!FindSipCommandOperation(m, op)) continue;
            bool covered = false;
            for (const Golden& g : goldens())
                covered = covered || (g.method == m && g.operation == op);
            EXPECT_TRUE(covered) << "method " << m << " operation " << op;
        }
    }
    // The tables are global to the process. Each test that installs them clears them again at its
    // end, so that later tests do not depend on the order of running.
    SetSipCommandOperations(SIP_COMMAND_MESSAGE, nullptr, 0);
    SetSipCommandOperations(SIP_COMMAND_INFO, nullptr, 0);
}

// Separates two outcomes: a request that has nothing to send gives length 0 and an empty string,
// while one that does not fit gives a length above the limit.
TEST(CameraCommandBodies, OperationsWithoutBodyAndTheLengthRule) {
    char body[kSipCommandBodyMax + 2];
    struct Case {
        const char* what;
        SipCommandMethod method;
        int32_t operation;
        std::function<void(Blocks&)> fill;
        int32_t length; // -1: more than the body may hold
    } cases[] = {
        {"a MESSAGE number outside the table", SIP_COMMAND_MESSAGE, 10, nullptr, 0},
        {"an INFO number outside the table", SIP_COMMAND_INFO, 25, nullptr, 0},
        {"remote configuration of length 0", SIP_COMMAND_MESSAGE, 36,
         [](Blocks& b) { CopyText(b.message.params.config.text, "<ipcam/>"); }, 0},
        {"a firmware order of 255-character fields", SIP_COMMAND_MESSAGE, 24,
         [](Blocks& b) {
             // Five fields of 255 letters make 1275 characters of text before any tags are added,
             // which is expected to go beyond the limit.
             auto& f = b.message.params.firmwareUpdate;
             const std::string t(255, 'f');
             // In this loop the fields are plain pointers that no longer carry their array size,
             // so the form of CopyText with an explicit size is needed.
             for (char* field : {f.server, f.user, f.password, f.manufacturer, f.fileName})
                 CopyText(field, kSipTextSize, t.c_str());
         },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Blocks b;
        if (c.fill) c.fill(b);
        const int32_t n = WriteCameraCommandBody(c.method, headOf(b, c.method, c.operation), body, sizeof body);
        if (c.length >= 0) {
            EXPECT_EQ(n, c.length);
            EXPECT_STREQ(body, "");
        } else {
            // The excess is reported through the length and not by a negative result, so a caller
            // has to compare with kSipCommandBodyMax before it uses the text.
            EXPECT_GT(n, kSipCommandBodyMax);
            // The buffer must be full up to its last place and still be terminated, which makes
            // kSipCommandBodyMax + 1 characters.
            EXPECT_EQ(strlen(body), sizeof body - 1) << "the writer stops at its capacity";
        }
    }
}

// The debug log at a loopback receiver.
struct LogAt {
    // Being a member, the socket exists before the constructor body runs, so its port can be
    // handed to the log there.
    vq::test::UdpSocket socket;
    LogAt() {
        InitWinSocketIntf();
        // An EXPECT, because the fatal ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(SetDebugLogDestination("127.0.0.1", socket.port(), 1), 0);
    }
    // Undoes the constructor in reverse: the log stops using the network before the socket
    // interface is released. The receiving socket, as a member, goes last.
    ~LogAt() {
        CloseDebugLog();
        DeinitWinSocketIntf();
    }
    std::vector<std::string> take() {
        std::vector<std::string> lines;
        // Reads until a receive yields nothing, not just one line, so a second line that a case
        // did not expect is caught as well.
        while (auto line = socket.receive(100))
            lines.push_back(*line);
        return lines;
    }
};

// The lines have two kinds of prefix. Bodies of MESSAGE operations name the camera account, here
// cam1, while INFO bodies and the answers of both methods name the thread that does the work.
TEST(CameraCommandBodies, DebugLinesOfBodiesAndAnswers) {
    InstallCameraCommands();
    LogAt log;
    // This works because the operations are called straight from the test, so the thread in the
    // lines is the current one.
    const std::string thread = "SipProc-" + std::to_string(GetCurrentThreadId()) + ":";
    struct Case {
        const char* what;
        SipCommandMethod method;
        int32_t operation;
        std::function<void(Blocks&)> fill;
        const char* answer; // NULL: the body's line
        std::string line;   // "" for none
    } cases[] = {
        {"set brightness, step form", SIP_COMMAND_MESSAGE, 2,
         [](Blocks& b) {
             // The log says brightness where the XML name is luminance, so a search through a log
             // needs the other word. The choice between value and step is the same as in the body.
             b.message.params.valueStep = {-1, 10};
         },
         nullptr, "SipProc-cam1: >>> MESSAGE set brightness step:10"},
        {"set brightness", SIP_COMMAND_MESSAGE, 2,
         [](Blocks& b) {
             b.message.params.valueStep = {33, 10};
         },
         nullptr, "SipProc-cam1: >>> MESSAGE set brightness:33"},
        {"set reboot time", SIP_COMMAND_MESSAGE, 32,
         [](Blocks& b) {
             // Just the 2 appears in the line; the time of 90 goes into the body but not into the
             // log.
             b.message.params.valueStep = {2, 90};
         },
         nullptr, "SipProc-cam1: >>> MESSAGE set reboot time:2"},
        {"firmware order: no secret in the line", SIP_COMMAND_MESSAGE, 24,
         [](Blocks& b) { CopyText(b.message.params.firmwareUpdate.password, "s3cret"); }, nullptr,
         "SipProc-cam1: >>> MESSAGE set UpdateFirmware:"},
        {"remote configuration writes none", SIP_COMMAND_MESSAGE, 37,
         [](Blocks& b) {
             // Even a valid configuration text sent in full leaves no trace in the log.
             CopyText(b.message.params.config.text, "<x/>");
             b.message.params.config.length = 4;
         },
         nullptr, ""},
        {"a body too long writes none", SIP_COMMAND_MESSAGE, 24,
         [](Blocks& b) {
             // The same oversized order as in the length test: since the body is not usable, no
             // line may claim that it was sent.
             auto& f = b.message.params.firmwareUpdate;
             const std::string t(255, 'f');
             for (char* field : {f.server, f.user, f.password, f.manufacturer, f.fileName})
                 CopyText(field, kSipTextSize, t.c_str());
         },
         nullptr, ""},
        {"pan with speed", SIP_COMMAND_INFO, 24,
         [](Blocks& b) {
             // Action and position share one bracket, so up with 3 is logged as [up=3], and the
             // speed follows in a bracket of its own.
             CopyText(b.info.params.pan.action, "up");
             b.info.params.pan.value = 3;
             b.info.params.pan.speed = 7;
         },
         nullptr, thread + " >>> INFO set pan pos:[up=3] [speed=7]"},
        {"set frame rate, step form", SIP_COMMAND_INFO, 16,
         [](Blocks& b) {
             b.info.params.valueStep = {-1, 2};
         },
         nullptr, thread + " >>> INFO set framerate step:2"},
        {"RTP link status", SIP_COMMAND_INFO, 23, nullptr, nullptr, thread + " >>> INFO report RTP link status"},
        {"answer of get brightness", SIP_COMMAND_MESSAGE, 1, nullptr,
         "<ipcam><method>get</method><name>luminance</name><value>25</value></ipcam>",
         thread + " <<< MESSAGE get brightness:[25]"},
        {"answer of get reboot time", SIP_COMMAND_MESSAGE, 25, nullptr,
         "<ipcam><method>get</method><name>REBOOT TIME</name><value>1</value><time>30</time></ipcam>",
         thread + " <<< MESSAGE get reboot time:1, 30 "},
        {"answer of get dido", SIP_COMMAND_MESSAGE, 33, nullptr,
         "<ipcam><method>get</method><name>dido</name><tuple line=\"2\"><value>1</value><start_time>a</start_time>"
         "<stop_time>b</stop_time><interval>9</interval></tuple></ipcam>",
         thread + " <<< MESSAGE get dido:[line=2,value=1,starttime=a,stoptime=b,interval=9]"},
        {"answer of get image quality writes none", SIP_COMMAND_INFO, 17, nullptr,
         "<ipcam><method>get</method><name>image quality</name><value>3</value></ipcam>", ""},
        {"answer of get frame rate", SIP_COMMAND_INFO, 9, nullptr,
         "<ipcam><method>get</method><name>FRAMERATE</name><value>30</value></ipcam>",
         thread + " <<< INFO get framerate:[30]"},
    };
    char body[kSipCommandBodyMax + 2];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Blocks b;
        // Set ahead of the case's own fill, for all cases alike, as the lines of MESSAGE bodies
        // take their prefix from it.
        CopyText(b.message.cameraAccount, "cam1");
        if (c.fill) c.fill(b);
        RequestHead* h = headOf(b, c.method, c.operation);
        // Goes through the installed table, unlike the body test above, so this also covers that
        // the operation's entry leads to functions that write the log line.
        const SipCommandOperation* op = FindSipCommandOperation(c.method, c.operation);
        ASSERT_NE(op, nullptr);
        if (c.answer) {
            // Operations need not have a reader for answers, so the pointer is checked before it
            // is called.
            ASSERT_NE(op->parseReply, nullptr);
            EXPECT_EQ(op->parseReply(h, c.answer, strlen(c.answer)), 0);
        } else {
            // The length is ignored on purpose: for the oversized order it is not a usable one,
            // and the log line is what counts here.
            op->writeBody(h, body, sizeof body);
        }
        // Emptying the receiver after each case keeps a late or extra line from being counted for
        // the next one.
        const auto lines = log.take();
        if (c.line.empty()) {
            // The message after the macro is evaluated only on failure, when there is at least one
            // line, so front() is not reached on an empty list.
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            // Fatal, because the next line reads the first element.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.line);
        }
    }
    SetSipCommandOperations(SIP_COMMAND_MESSAGE, nullptr, 0);
    SetSipCommandOperations(SIP_COMMAND_INFO, nullptr, 0);
}

// ---- Answers ----------------------------------------------------------------------------------

std::string answer(const std::string& name, const std::string& inner, const std::string& method = "get") {
    // Wraps a camera answer on one line, without the tabs and line ends of the requests. The inner
    // text is inserted as it is, so callers must write entities themselves, as the firmware case
    // does with &amp;.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ipcam><operation><method>" + method + "</method><name>" + name +
           "</name><params>" + inner + "</params></operation></ipcam>";
}

// One answer and what must come of it: 0 when it is accepted and -1 when it is rejected.
struct ReplyCase {
    const char* what;
    SipCommandMethod method;
    int32_t operation;
    // A string and not a pointer, since the reader is given the length, and the cases include an
    // empty body and one of 1600 characters.
    std::string body;
    int32_t result;
    std::function<void(const Blocks&)> check; // on 0
};

// Types repeat 0, 1, 2 by position and start again at 0 with each call, so two items give 0 and 1.
// A count of 0 gives an empty string.
std::string items(int count, const std::string& name) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "<ITEM Type=\"" + std::to_string(i % 3) + "\">" + name + "</ITEM>";
    return s;
}

std::vector<ReplyCase> replyCases() {
    // The three elements that a recordings answer must have before its items. Cases about items or
    // the name put this in front, so that a missing element is not what decides them.
    const std::string list = "<CODE>0</CODE><FLAGS>0x1F</FLAGS><ENC>1</ENC>";
    return {
        {"lower-case name", SIP_COMMAND_MESSAGE, 1, answer("luminance", "<value>25</value>"), 0,
         [](const Blocks& b) { EXPECT_EQ(b.message.reply.value, 25); }},
        {"upper-case name", SIP_COMMAND_MESSAGE, 1, answer("LUMINANCE", "<value>26</value>"), 0,
         [](const Blocks& b) { EXPECT_EQ(b.message.reply.value, 26); }},
        {"one letter's case", SIP_COMMAND_MESSAGE, 1, answer("Luminance", "<value>25</value>"), -1, nullptr},
        {"a trailing blank", SIP_COMMAND_MESSAGE, 3, answer("contrast ", "<value>25</value>"), -1, nullptr},
        {"another operation's name", SIP_COMMAND_MESSAGE, 3, answer("luminance", "<value>25</value>"), -1, nullptr},
        {"empty method", SIP_COMMAND_MESSAGE, 5, answer("saturation", "<value>25</value>", ""), -1, nullptr},
        {"no method", SIP_COMMAND_MESSAGE, 5, "<ipcam><name>saturation</name><value>1</value></ipcam>", -1, nullptr},
        {"missing value", SIP_COMMAND_MESSAGE, 7, answer("audio input", "<other>1</other>"), -1, nullptr},
        {"empty value", SIP_COMMAND_MESSAGE, 7, answer("audio input", "<value></value>"), -1, nullptr},
        {"not XML", SIP_COMMAND_MESSAGE, 7, "<ipcam><method>get</method", -1, nullptr},
        {"an empty body", SIP_COMMAND_MESSAGE, 7, "", -1, nullptr},
        {"the first element wins", SIP_COMMAND_MESSAGE, 9, answer("night vision", "<value>1</value><value>2</value>"),
         0, [](const Blocks& b) { EXPECT_EQ(b.message.reply.value, 1); }},
        {"\" -12x\" reads -12", SIP_COMMAND_MESSAGE, 17, answer("total alert", "<value> -12x</value>"), 0,
         [](const Blocks& b) { EXPECT_EQ(b.message.reply.value, -12); }},
        {"\"x\" reads 0", SIP_COMMAND_MESSAGE, 21, answer("register expiry", "<value>x</value>"), 0,
         [](const Blocks& b) { EXPECT_EQ(b.message.reply.value, 0); }},
        {"beyond 32 bits stops at the bound", SIP_COMMAND_MESSAGE, 21,
         answer("register expiry", "<value>99999999999</value>"), 0,
         [](const Blocks& b) { EXPECT_EQ(b.message.reply.value, INT32_MAX); }},
        {"vmd alert", SIP_COMMAND_MESSAGE, 19,
         answer("vmd alert", "<value>1</value><start_time>" + std::string(80, 's') +
                                 "</start_time><stop_time>23:00</stop_time><interval>9</interval><area><left>1</left>"
                                 "<top>2</top><right>3</right><bottom>4</bottom></area><sensitivity><value>6</value>"
                                 "</sensitivity>"),
         0,
         [](const Blocks& b) {
             const auto& m = b.message.reply.motionAlert;
             EXPECT_EQ(m.enabled, 1);
             // The sender's 80 letters are cut to 63. An overlong text is shortened, not a reason
             // to reject the answer.
             EXPECT_EQ(std::string(m.startTime), std::string(63, 's'));
             EXPECT_STREQ(m.stopTime, "23:00");
             EXPECT_EQ(m.interval, 9);
             // One number for all four edges: 1 + 20 + 300 + 4000 = 4321. Any two of them
             // exchanged would give a different sum.
             EXPECT_EQ(m.left + 10 * m.top + 100 * m.right + 1000 * m.bottom, 4321);
             // The 6 stands in a second value element, inside sensitivity. Were the first value of
             // the document read for both, this would be 1.
             EXPECT_EQ(m.sensitivity, 6);
         }},
        {"vmd alert without sensitivity", SIP_COMMAND_MESSAGE, 19,
         answer("VMD ALERT", "<value>1</value><start_time>a</start_time><stop_time>b</stop_time><interval>9</interval>"
                             "<left>1</left><top>2</top><right>3</right><bottom>4</bottom>"),
         -1, nullptr},
        {"firmware", SIP_COMMAND_MESSAGE, 23,
         answer("QueryFirmware", "<value>1</value><manufacturer>" + std::string(300, 'm') +
                                     "</manufacturer><model>C1</model><currentversion>1.2&amp;3</currentversion>"),
         0,
         [](const Blocks& b) {
             EXPECT_EQ(b.message.reply.firmware.value, 1);
             // Cut from 300 letters to 255, a wider field than the 63 allowed for times.
             EXPECT_EQ(std::string(b.message.reply.firmware.manufacturer), std::string(255, 'm'));
             EXPECT_STREQ(b.message.reply.firmware.model, "C1");
             // Entities must be resolved before the text is stored.
             EXPECT_STREQ(b.message.reply.firmware.currentVersion, "1.2&3");
         }},
        {"reboot time", SIP_COMMAND_MESSAGE, 25, answer("reboot time", "<value>2</value><time>45</time>"), 0,
         [](const Blocks& b) {
             // Answers with two numbers share the values array: value goes to the first place and
             // time to the second.
             EXPECT_EQ(b.message.reply.values[0], 2);
             EXPECT_EQ(b.message.reply.values[1], 45);
         }},
        {"dido: two tuples give the second", SIP_COMMAND_MESSAGE, 33,
         answer("DIDO", "<tuple line=\"1\"><value>0</value><start_time>a</start_time><stop_time>b</stop_time>"
                        "<interval>5</interval></tuple><tuple line=\"2\"><value>1</value><start_time>c</start_time>"
                        "<stop_time>d</stop_time><interval>6</interval></tuple>"),
         0,
         [](const Blocks& b) {
             // The reply has room for one line, and each complete tuple overwrites the one before
             // it. All five fields must come from the second tuple, with nothing left over from
             // the first.
             const auto& d = b.message.reply.digitalLine;
             EXPECT_EQ(d.line, 2);
             EXPECT_EQ(d.value, 1);
             EXPECT_STREQ(d.startTime, "c");
             EXPECT_STREQ(d.stopTime, "d");
             EXPECT_EQ(d.interval, 6);
         }},
        {"dido: no tuple is rejected", SIP_COMMAND_MESSAGE, 33, answer("dido", "<value>1</value>"), -1, nullptr},
        {"dido: a tuple without line is no tuple", SIP_COMMAND_MESSAGE, 33,
         answer("dido", "<tuple><value>0</value><start_time>a</start_time><stop_time>b</stop_time>"
                        "<interval>5</interval></tuple>"),
         -1, nullptr},
        {"dido: a tuple that lacks an element", SIP_COMMAND_MESSAGE, 33,
         answer("dido", "<tuple line=\"1\"><value>0</value><start_time>a</start_time><stop_time>b</stop_time></tuple>"),
         -1, nullptr},
        {"number of RTP links", SIP_COMMAND_MESSAGE, 35,
         answer("NumOfRtpLinks", "<video1>2</video1><video2>1</video2>"), 0,
         [](const Blocks& b) {
             // Here the same two places hold the counts for video1 and video2, so the meaning of
             // the array depends on the operation.
             EXPECT_EQ(b.message.reply.values[0], 2);
             EXPECT_EQ(b.message.reply.values[1], 1);
         }},
        {"remote configuration text, not parsed", SIP_COMMAND_MESSAGE, 36, "not <xml", 0,
         [](const Blocks& b) { EXPECT_STREQ(b.message.reply.text, "not <xml"); }},
        {"remote configuration text cut at 1499", SIP_COMMAND_MESSAGE, 36, std::string(1600, 't'), 0,
         [](const Blocks& b) { EXPECT_EQ(std::string(b.message.reply.text), std::string(1499, 't')); }},
        {"remote configuration: an empty body", SIP_COMMAND_MESSAGE, 36, "", -1, nullptr},
        {"recordings: FLAGS by base, CODE and ENC decimal", SIP_COMMAND_MESSAGE, 39,
         answer("MediaStorage", "<CODE>0x1F</CODE><FLAGS>0x1F</FLAGS><ENC>017</ENC>" + items(2, "a.avi")), 0,
         [](const Blocks& b) {
             const auto& r = b.message.reply.recordingList;
             // CODE is read as decimal, so 0x1F stops at the x and gives 0. The answer is still
             // accepted.
             EXPECT_EQ(r.code, 0);
             // FLAGS follows its prefix: 0x1F is hexadecimal, 16 + 15 = 31.
             EXPECT_EQ(r.flags, 31);
             // ENC is decimal as well, so the leading zero of 017 does not make it octal and the
             // result is 17, not 15.
             EXPECT_EQ(r.encoding, 17);
             EXPECT_STREQ(r.itemLines, "0&a.avi\r\n1&a.avi\r\n");
         }},
        {"recordings: FLAGS octal", SIP_COMMAND_MESSAGE, 39,
         answer("MediaStorage", "<CODE>3</CODE><FLAGS>017</FLAGS><ENC>0</ENC>"), 0,
         [](const Blocks& b) {
             EXPECT_EQ(b.message.reply.recordingList.code, 3);
             // A leading zero means octal for FLAGS: 017 is 8 + 7 = 15.
             EXPECT_EQ(b.message.reply.recordingList.flags, 15);
             // A list without items is a valid answer and must leave an empty, terminated string.
             EXPECT_STREQ(b.message.reply.recordingList.itemLines, "");
         }},
        {"recordings: the upper-case name only", SIP_COMMAND_MESSAGE, 39, answer("mediastorage", list), -1, nullptr},
        {"recordings: without ENC", SIP_COMMAND_MESSAGE, 39, answer("MediaStorage", "<CODE>0</CODE><FLAGS>1</FLAGS>"),
         -1, nullptr},
        {"recordings stop before 2048 characters", SIP_COMMAND_MESSAGE, 39,
         answer("MediaStorage", list + items(60, std::string(40, 'n'))), 0,
         [](const Blocks& b) {
             // Each line is "t&" + 40 + CRLF = 44 characters: 46 lines fit below 2048.
             EXPECT_EQ(strlen(b.message.reply.recordingList.itemLines), 46u * 44u);
         }},
        {"recordings stop at an item without text", SIP_COMMAND_MESSAGE, 39,
         answer("MediaStorage", list + items(2, "a") + "<ITEM Type=\"1\"></ITEM>" + items(1, "z")), 0,
         [](const Blocks& b) { EXPECT_STREQ(b.message.reply.recordingList.itemLines, "0&a\r\n1&a\r\n"); }},
        {"recordings: a long name keeps its line end", SIP_COMMAND_MESSAGE, 39,
         answer("MediaStorage", list + items(1, std::string(300, 'q'))), 0,
         [](const Blocks& b) {
             const std::string lines = b.message.reply.recordingList.itemLines;
             // A line is limited to 255 characters in all: 2 for the type and ampersand, 251 of
             // the 300 letters, and 2 for the line end.
             EXPECT_EQ(lines.size(), 255u);
             // The name is what gets shortened, never the line end, as otherwise the next item
             // would run into this one.
             EXPECT_EQ(lines.substr(253), "\r\n");
         }},
        {"storage information", SIP_COMMAND_MESSAGE, 40,
         answer("QueryMediaStorageInfo", "<Unit>1024</Unit><UsedSpace>10</UsedSpace><AvailSpace>20</AvailSpace>"), 0,
         [](const Blocks& b) {
             // The three numbers are stored as sent; the unit is not multiplied into the two
             // sizes.
             EXPECT_EQ(b.message.reply.storage.unit, 1024);
             EXPECT_EQ(b.message.reply.storage.usedSpace, 10);
             EXPECT_EQ(b.message.reply.storage.availableSpace, 20);
         }},
        {"a set operation reads nothing", SIP_COMMAND_MESSAGE, 2, answer("luminance", "<value>1</value>"), -1, nullptr},
        {"INFO pan", SIP_COMMAND_INFO, 1, answer("PAN", "<value>4</value>"), 0,
         [](const Blocks& b) { EXPECT_EQ(b.info.reply.value, 4); }},
        {"INFO zoom", SIP_COMMAND_INFO, 3, answer("zoom", "<value>2</value>"), 0,
         [](const Blocks& b) { EXPECT_EQ(b.info.reply.value, 2); }},
        {"INFO frame size", SIP_COMMAND_INFO, 7, answer("FRAMESIZE", "<value>1</value>"), 0,
         [](const Blocks& b) { EXPECT_EQ(b.info.reply.value, 1); }},
        {"INFO bit rate", SIP_COMMAND_INFO, 19, answer("bitrate", "<value>512</value>"), 0,
         [](const Blocks& b) { EXPECT_EQ(b.info.reply.value, 512); }},
        {"INFO visual effect, cut at 63", SIP_COMMAND_INFO, 21,
         answer("VISUAL EFFECT", "<value>" + std::string(70, 'v') + "</value>"), 0,
         [](const Blocks& b) { EXPECT_EQ(std::string(b.info.reply.text), std::string(63, 'v')); }},
        {"INFO: a MESSAGE name", SIP_COMMAND_INFO, 9, answer("luminance", "<value>1</value>"), -1, nullptr},
    };
}

TEST(CameraCommandReplies, TableOfAnswers) {
    for (const ReplyCase& c : replyCases()) {
        SCOPED_TRACE(c.what);
        Blocks b;
        // A pattern other than zero, so that a field the reader fails to set, or a string it
        // leaves without its terminator, does not pass by chance.
        memset(&b.message.reply, 0x5A, sizeof b.message.reply);
        memset(&b.info.reply, 0x5A, sizeof b.info.reply);
        // Taken after the pattern is written and before the reader runs, as the reference for
        // answers that must change nothing.
        const Blocks before = b;
        RequestHead* h = headOf(b, c.method, c.operation);
        EXPECT_EQ(ParseCameraReply(c.method, h, c.body.data(), c.body.size()), c.result);
        // The flag in the head has to agree with the result in both directions, since later code
        // may see just the block and not the return value.
        EXPECT_EQ(h->replyValid, c.result == 0 ? 1 : 0);
        if (c.result == 0 && c.check) c.check(b);
        if (c.result != 0) {
            // A rejected answer must leave the reply untouched, even if some of its elements were
            // readable. The vmd alert without sensitivity has a good value and times, so a reader
            // has to collect everything first and store it only when complete.
            EXPECT_EQ(memcmp(&b.message.reply, &before.message.reply, sizeof b.message.reply), 0);
            // The other method's block is compared too, which would reveal a reader that writes
            // into the wrong one.
            EXPECT_EQ(memcmp(&b.info.reply, &before.info.reply, sizeof b.info.reply), 0);
        }
    }
}

// The reader gets a pointer and a length and must not look for a terminating zero, as further
// bytes may follow the body.
TEST(CameraCommandReplies, BodyReadOnlyToItsLength) {
    Blocks b;
    const std::string body = answer("luminance", "<value>25</value>") + "garbage";
    RequestHead* h = headOf(b, SIP_COMMAND_MESSAGE, 1);
    // The 7 is the length of the word garbage. Read to the end, the text after the root element
    // would make the document invalid.
    EXPECT_EQ(ParseCameraReply(SIP_COMMAND_MESSAGE, h, body.data(), body.size() - 7), 0);
    EXPECT_EQ(b.message.reply.value, 25);
    // Twenty characters end within the XML declaration, so no element has been seen yet. The block
    // still holds the accepted answer from the call before.
    EXPECT_EQ(ParseCameraReply(SIP_COMMAND_MESSAGE, h, body.data(), 20), -1) << "cut inside the document";
}

// Item names go from UTF-8 to the ANSI page; this test runs under page 1252 and, again, under 936.
TEST(CameraCommandReplies, ItemNamesInTheAnsiCodePage) {
    Blocks b;
    // U+4E2D U+6587 (GBK D6 D0 CE C4); under 1252 they cannot convert and come as received.
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87.avi";
    // The second item is written by hand to give it type 2 and a name that page 1252 can hold: the
    // bytes C3 A9 are an accented e in UTF-8.
    const std::string body = answer("MediaStorage", "<CODE>0</CODE><FLAGS>0</FLAGS><ENC>0</ENC>" + items(1, chinese) +
                                                        "<ITEM Type=\"2\">caf\xC3\xA9</ITEM>");
    RequestHead* h = headOf(b, SIP_COMMAND_MESSAGE, 39);
    ASSERT_EQ(ParseCameraReply(SIP_COMMAND_MESSAGE, h, body.data(), body.size()), 0);
    const std::string lines = b.message.reply.recordingList.itemLines;
    if (GetACP() == 936) {
        // The six bytes of the two characters shrink to four, so the first line is 2 + 4 + 4 + 2 =
        // 12 long. On this page just that line is compared.
        EXPECT_EQ(lines.substr(0, 12), "0&\xD6\xD0\xCE\xC4.avi\r\n");
    } else {
        // Any other code page fails here on purpose, since the expected bytes below hold for 1252.
        EXPECT_EQ(GetACP(), 1252u);
        // Each of the two Chinese characters turns into one question mark, and the accented e into
        // the single byte E9. A name that cannot be converted does not end the list, so the second
        // item follows.
        EXPECT_EQ(lines, "0&?\?.avi\r\n2&caf\xE9\r\n");
    }
}

} // namespace
