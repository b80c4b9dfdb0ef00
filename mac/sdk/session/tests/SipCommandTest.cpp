// The camera command bodies against their golden texts, and the two readers of the camera's
// answers as one table: body, what parse gives, what parseGet gives.
#include <gtest/gtest.h>

#include <string>

#include "session/SipCommandBody.h"
#include "session/SipMessageParser.h"

using namespace vq::sdk;

TEST(SipCommandBody, PtzWords) {
    // The index is the action code. "reset" stands at both 7 and 11, so two codes share one word.
    const char* const words[] = {"left",  "right",      "top",         "bottom",     "vscan", "hscan",   "stop",
                                 "reset", "accelerate", "SetAsPreset", "GoToPreset", "reset", "slowdown"};
    for (int32_t code = 0; code <= 12; ++code)
        EXPECT_STREQ(ptzActionWord(code), words[code]) << code;
    // Codes on either side of 0 to 12 fall back to "reset" instead of reading beyond the known
    // words.
    EXPECT_STREQ(ptzActionWord(13), "reset");
    EXPECT_STREQ(ptzActionWord(-1), "reset");
}

TEST(SipCommandBody, GoldenTexts) {
    // Ends without a line break. The PTZ bodies add one and put each element on its own line,
    // while the other commands follow the declaration directly on the same line.
    const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    // In setStepOrValueBody the second argument picks the element: 0 writes a step, which may be
    // negative as with -1, and 1 writes an absolute value such as 25. The visual effect packs its
    // three numbers into one text, so 2, 3 and 256 become "R=2#Q=3#B=256".
    const std::pair<std::string, std::string> cases[] = {
        {setPtzBody(7, 1, 2), decl + "\n<ipcam>\n<operation>\n<method>set</method>\n<name>pan</name>\n<params>\n"
                                     "<action>reset</action>\n<value>1</value>\n<speed>2</speed>\n</params>\n"
                                     "</operation>\n</ipcam>"},
        {setPtzBody(10, 128, 0), decl + "\n<ipcam>\n<operation>\n<method>set</method>\n<name>pan</name>\n<params>\n"
                                        "<action>GoToPreset</action>\n<value>128</value>\n<speed>0</speed>\n"
                                        "</params>\n</operation>\n</ipcam>"},
        {getCommandBody("image quality"),
         decl + "<ipcam><operation><method>get</method><name>image quality</name></operation></ipcam>"},
        {getCommandBody("pan"), decl + "<ipcam><operation><method>get</method><name>pan</name></operation></ipcam>"},
        {setValueBody("framesize", 2), decl + "<ipcam><operation><method>set</method><name>framesize</name>"
                                              "<params><value>2</value></params></operation></ipcam>"},
        {setValueBody("bitrate", 512), decl + "<ipcam><operation><method>set</method><name>bitrate</name>"
                                              "<params><value>512</value></params></operation></ipcam>"},
        {setStepOrValueBody("framerate", 0, 1), decl + "<ipcam><operation><method>set</method><name>framerate</name>"
                                                       "<params><step>1</step></params></operation></ipcam>"},
        {setStepOrValueBody("framerate", 1, 25), decl + "<ipcam><operation><method>set</method><name>framerate</name>"
                                                        "<params><value>25</value></params></operation></ipcam>"},
        {setStepOrValueBody("image quality", 0, -1),
         decl + "<ipcam><operation><method>set</method><name>image quality</name>"
                "<params><step>-1</step></params></operation></ipcam>"},
        {setVisualEffectBody(2, 3, 256), decl + "<ipcam><operation><method>set</method><name>visual effect</name>"
                                                "<params><value>R=2#Q=3#B=256</value></params></operation></ipcam>"},
    };
    // Compared as whole texts, so a changed line break or element order fails too.
    for (const auto& [body, golden] : cases)
        EXPECT_EQ(body, golden);
}

TEST(SipMessageReaders, Table) {
    struct Case {
        const char* name;
        // No body at all and an empty body are separate inputs; both readers give an empty
        // dictionary for either.
        std::optional<std::string> body;
        // Flattens the leaves of the operation and those inside params into one dictionary. On a
        // name found in both, the one in params wins, and a repeated name keeps its last text.
        Dict parse;
        // Takes the leaves of the operation itself, then adds one pair for each entry and value
        // element that share an ID, with the entry's text as key.
        Dict parseGet;
    };
    const std::string op = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ipcam><operation>";
    const std::string end = "</operation></ipcam>";
    // A leaf is an element that leads to a single text: <f> around one <g> gives "z", but <c> with
    // two children, an empty <b> and an <i> holding a comment give nothing. That is also why
    // params appears as a key when it wraps a lone value, and vanishes once it has several
    // children or line breaks between them. In the configuration answer CONFIG_A has no value and
    // value 3 has no entry, so parseGet returns CONFIG_B alone.
    const Case cases[] = {
        {"no body", std::nullopt, {}, {}},
        {"empty", "", {}, {}},
        {"not XML", "framesize=2", {}, {}},
        {"cut short", op + "<name>framesize</name>", {}, {}},
        {"a read's answer",
         op + "<method>get</method><name>framesize</name><params><value>2</value></params>" + end,
         {{"method", "get"}, {"name", "framesize"}, {"params", "2"}, {"value", "2"}},
         {{"method", "get"}, {"name", "framesize"}, {"params", "2"}}},
        {"params overrides operation",
         op + "<value>op</value><params><value>p</value><x>1</x></params>" + end,
         {{"value", "p"}, {"x", "1"}},
         {{"value", "op"}}},
        {"leaf rule",
         op +
             "<params><a>1</a><b></b><c><d>x</d><e>y</e></c><f><g>z</g></f><h> </h><i><!--c--></i>"
             "<j><![CDATA[a<b]]></j></params>" +
             end,
         {{"a", "1"}, {"f", "z"}, {"h", " "}, {"j", "a<b"}},
         {}},
        {"laid out on lines",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ipcam>\n<operation>\n<method>set</method>\n<params>\n"
         "<action>left</action>\n<speed>2</speed>\n</params>\n</operation>\n</ipcam>\n",
         {{"method", "set"}, {"action", "left"}, {"speed", "2"}},
         {{"method", "set"}}},
        {"configuration answer: ID pairing, a value missing, a value alone",
         op +
             "<method>get</method><name>config</name><params><entry ID=\"1\">CONFIG_A</entry>"
             "<entry ID=\"2\">CONFIG_B</entry><value ID=\"2\">20</value><value ID=\"3\">30</value></params>" +
             end,
         {{"method", "get"}, {"name", "config"}, {"entry", "CONFIG_B"}, {"value", "30"}},
         {{"method", "get"}, {"name", "config"}, {"CONFIG_B", "20"}}},
        {"ID must be the first attribute",
         op +
             "<params><entry x=\"1\" ID=\"1\">K</entry><value ID=\"1\">v</value><entry id=\"2\">L</entry>"
             "<value ID=\"2\">w</value></params>" +
             end,
         {{"entry", "L"}, {"value", "w"}},
         {}},
        {"escaped texts",
         op +
             "<params><entry ID=\"7\">CONFIG_&lt;A</entry><value ID=\"7\">a&lt;b&amp;c</value>"
             "</params>" +
             end,
         {{"entry", "CONFIG_<A"}, {"value", "a<b&c"}},
         {{"CONFIG_<A", "a<b&c"}}},
        {"nested answer value is not a leaf",
         op + "<params><entry ID=\"1\">K</entry><value ID=\"1\"><a>1</a><b>2</b></value></params>" + end,
         {{"entry", "K"}},
         {}},
        {"another root", "<other><operation><a>1</a></operation></other>", {}, {}},
        {"UTF-8 text",
         op +
             "<name>Kamera S\xc3\xbc"
             "d</name>" +
             end,
         {{"name", "Kamera S\xc3\xbc"
                   "d"}},
         {{"name", "Kamera S\xc3\xbc"
                   "d"}}},
        {"a declared entity is not expanded",
         "<?xml version=\"1.0\"?><!DOCTYPE ipcam [<!ENTITY a \"boom\">]><ipcam><operation><x>&a;</x><y>1</y>"
         "</operation></ipcam>",
         {{"y", "1"}},
         {{"y", "1"}}},
        {"nested entities are refused",
         "<?xml version=\"1.0\"?><!DOCTYPE ipcam [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]><ipcam><operation><x>&c;</x><y>1</y></operation></ipcam>",
         {},
         {}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since the bodies are long and the two checks below are the
        // same for all rows.
        SCOPED_TRACE(c.name);
        // Bad input gives an empty dictionary, not partial data: the body that is cut short loses
        // even the name it had complete. A single declared entity drops just the element that uses
        // it, whereas nested entities make the reader refuse the whole text.
        EXPECT_EQ(SipCallMessageParser::parse(c.body), c.parse);
        // Pairing needs ID in capitals as the first attribute and a leaf as the value; where one
        // of these is missing, the pair is left out without an error.
        EXPECT_EQ(SipMessageParser::parseGet(c.body), c.parseGet);
    }
}
