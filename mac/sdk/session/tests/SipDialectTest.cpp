// The SIP dialect: golden bodies, headers and SDP of each request kind, and the formats of the
// call-id, the security offer and the User-Authorization header.
#include <gtest/gtest.h>

#include "session/SipDialect.h"
#include "session/XmlText.h"

using namespace vq::sdk;

namespace {

// Returns a marker text for a missing parameter, so that a table can expect absence in the same
// way as a value and nothing dereferences a null pointer.
std::string p(const SipCmdMsgRef& m, const char* key) {
    const std::string* t = m->param(key);
    return t ? *t : std::string("<absent>");
}

// The same for the extra headers; a command without a header dictionary also reads as absent.
std::string h(const SipCmdMsgRef& m, const char* key) {
    const std::string* t = m->headDict() ? textFor(*m->headDict(), key) : nullptr;
    return t ? *t : std::string("<absent>");
}

// Each named parameter of the command against its expected text.
void expectParams(const SipCmdMsgRef& m, std::initializer_list<std::pair<const char*, const char*>> want) {
    // Checks the named parameters and no others, so a surplus parameter goes unnoticed here. Tests
    // that need the exact set compare the whole dictionary.
    for (const auto& [key, text] : want)
        EXPECT_EQ(p(m, key), text) << key;
}

// Name and address differ on purpose in the results: account, To and From of the server INVITEs
// carry the host name, while the proxy and the Route carry the numeric address.
const SipServer kServer{"cloud.example.com", "192.0.2.10", 5060};
const LanCamera kLan{"SN123", "192.168.1.20", "5062", "192.168.1.5", "admin", "secret", "DEV999"};

} // namespace

TEST(SipDialect, CallIdAndSecurityOffer) {
    std::array<uint8_t, 16> b{};
    // 17 is 0x11, so byte i prints as its digit twice: 0 gives "00", 10 gives "aa" and 15 gives
    // 255 or "ff", the largest that fits. A byte out of order or a lost leading zero is easy to
    // see.
    for (int i = 0; i < 16; ++i)
        b[i] = uint8_t(i * 17);
    EXPECT_EQ(formatCallId(b, "10.1.2.3"), "00112233-44556677-8899aabb-ccddeeff@10.1.2.3");
    // The same 16 bytes without hyphens, behind the prefix "1&".
    EXPECT_EQ(formatSecurityOffer(b), "1&00112233445566778899aabbccddeeff");

    // Shape: 8-8-8-8 lower-case hex digits, then the address.
    auto shapeOk = [](const std::string& s, const std::string& pattern) {
        // Comparing the sizes first keeps the index within both texts in the loop below.
        if (s.size() != pattern.size()) return false;
        for (size_t i = 0; i < s.size(); ++i) {
            const bool hexDigit = (s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f');
            // An 'h' in the pattern asks for a lower-case hex digit, and any other character has
            // to match itself. The address and the "1&" prefix contain no 'h', so they are
            // compared literally.
            if (pattern[i] == 'h' ? !hexDigit : s[i] != pattern[i]) return false;
        }
        return true;
    };
    const std::string a = generateCallId("127.0.0.1"), c = generateCallId("127.0.0.1");
    EXPECT_TRUE(shapeOk(a, "hhhhhhhh-hhhhhhhh-hhhhhhhh-hhhhhhhh@127.0.0.1")) << a;
    // Two calls with the same address still differ, as the first 16 bytes are random.
    EXPECT_NE(a, c);
    const std::string sec = generateSecurityOffer();
    // 2 characters of prefix and 32 digits for 16 bytes, 34 in all.
    EXPECT_TRUE(shapeOk(sec, "1&" + std::string(32, 'h'))) << sec;
}

TEST(SipDialect, Base64AndUserAuthorization) {
    // The lengths 0 to 6 run through the padding cases twice: one byte left over ends in "==", two
    // in "=", and a full group of three has no padding.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [in, out] : vectors)
        EXPECT_EQ(base64Encode(in), out) << in;
    // The encoded text is user, colon and password: "admin:secret".
    EXPECT_EQ(userAuthorization("admin", "secret"), "Basic YWRtaW46c2VjcmV0");
    EXPECT_EQ(userAuthorization("admin", ""), "Basic YWRtaW46"); // the colon stays
    // The name is encoded as its UTF-8 bytes: c3 a9, the colon and "x" are four bytes, hence two
    // padding signs.
    EXPECT_EQ(userAuthorization("\xc3\xa9", "x"), "Basic w6k6eA==");
}

TEST(SipDialect, Register) {
    // The local port 4321 goes into both account and contact, and the NAT type 3 goes into the XML
    // body. The server's port 5060 appears in the proxy alone.
    auto m = makeRegisterCmd(kServer, "alice", "pw", "cam01", "10.0.0.2", 4321, 3, "id1@10.0.0.2");
    EXPECT_EQ(m->cmdType(), kSipCmdRegister);
    const char* body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ipcam>\n<DeviceType>2</DeviceType>\n"
                       "<SubType>2</SubType>\n<nat>3</nat>\n</ipcam>";
    expectParams(m, {
                        {"callid", "id1@10.0.0.2"},
                        {"registerproxy", "sip:192.0.2.10:5060"},
                        {"registeraccount", "sip:alice@cloud.example.com:4321"},
                        {"registercontact", "sip:cam01@10.0.0.2:4321"},
                        {"registerexpire", "3600"},
                        {"registercontenttype", "text/xml"},
                        {"registercontentbody", body},
                        {"authusername", "alice"},
                        {"authuserid", "alice"},
                        {"authpassword", "pw"},
                        {"authrealm", "proxy"},
                        {"authhashmethod", "md5"},
                    });
    // A REGISTER brings no extra headers, but the dictionary itself exists and can be
    // dereferenced.
    EXPECT_TRUE(m->headDict()->empty());
    // No STUN result: NAT type 4 in the body.
    EXPECT_NE(registerBody(4).find("<nat>4</nat>"), std::string::npos);

    auto u = makeUnregisterCmd("id1@10.0.0.2");
    EXPECT_EQ(u->cmdType(), kSipCmdUnregister);
    // Ending a registration takes the call-id of the REGISTER and nothing else; account and proxy
    // are not repeated. The full comparison would catch any addition.
    EXPECT_EQ(*u->paramDict(), (Dict{{"callid", "id1@10.0.0.2"}}));
    // Ending a call has the same form, with the call's own id.
    auto t = makeTerminateCmd("c@h");
    EXPECT_EQ(t->cmdType(), kSipCmdTerminate);
    EXPECT_EQ(*t->paramDict(), (Dict{{"callid", "c@h"}}));
}

TEST(SipDialect, SdpOfferGolden) {
    // Audio and video get different addresses and ports, so the text shows which one each line
    // uses. The last number is the video payload type.
    MediaOffer m{"198.51.100.7", 10002, "198.51.100.8", 10006, 96};
    // The connection line of the session repeats the audio address, and each media section then
    // states its own. The payload type 96 has to appear both in the video line and in its rtpmap,
    // or the number would have no codec behind it; audio is fixed at 8, PCMA. All lines end in CR
    // LF, the last one included.
    EXPECT_EQ(sdpOffer("10.0.0.2", m, "cid@10.0.0.2", "Normal", "False", 2, "1&ab"), "v=0\r\n"
                                                                                     "o=rq_sip 0 0 IN IP4 10.0.0.2\r\n"
                                                                                     "s=conversation\r\n"
                                                                                     "c=IN IP4 198.51.100.7\r\n"
                                                                                     "t=0 0\r\n"
                                                                                     "a=Link-ID:cid@10.0.0.2\r\n"
                                                                                     "a=Netmode:Normal\r\n"
                                                                                     "a=Localmode:False\r\n"
                                                                                     "a=Nattype:2\r\n"
                                                                                     "a=Video-Security-Info:1&ab\r\n"
                                                                                     "m=audio 10002 RTP/AVP 8\r\n"
                                                                                     "c=IN IP4 198.51.100.7\r\n"
                                                                                     "a=rtpmap:8 PCMA/8000\r\n"
                                                                                     "m=video 10006 RTP/AVP 96\r\n"
                                                                                     "c=IN IP4 198.51.100.8\r\n"
                                                                                     "a=rtpmap:96 MPEG-4/90000\r\n"
                                                                                     "a=framesize:320-240\r\n"
                                                                                     "a=framerate:15\r\n");
}

// The three INVITE variants, one row per item, checked against the variant's value.
TEST(SipDialect, InviteVariants) {
    // Payload type 98 instead of 96 shows that the number is taken from the offer and not written
    // into the text.
    MediaOffer stun{"198.51.100.7", 10002, "198.51.100.8", 10006, 98};
    auto normal =
        makeServerInviteCmd(kServer, "cam01", "alice", "pw", false, 2, 3, "10.0.0.2", stun, "n@10.0.0.2", "1&aa");
    // The fifth argument turns Localmode to "True", and the media addresses are the Mac's own
    // instead of a STUN result.
    auto nearby = makeServerInviteCmd(kServer, "cam01", "alice", "pw", true, 3, 3, "10.0.0.2",
                                      MediaOffer{"10.0.0.2", 12000, "10.0.0.2", 12002, 96}, "l@10.0.0.2", "1&bb");
    // Takes no NAT type and no separate media addresses: the result states NAT type 4, and audio
    // and video share the local address with the ports 15000 and 16000.
    auto relay =
        makeRelayInviteCmd(kServer, "cam01", "alice", "pw", "10.0.0.2", 15000, 16000, 96, "r@10.0.0.2", "1&cc");
    auto b2b = makeLocalInviteCmd(kLan, "10.0.0.2", 12000, 12002, 96, "b@10.0.0.2", "1&dd");

    struct Row {
        const char* item;
        // Holds the lookup as a function, so that parameters and headers can be rows of the same
        // table.
        std::function<std::string(const SipCmdMsgRef&)> get;
        const char *normal, *nearby, *relay, *b2b;
    };
    // Turns a key into a reader for one parameter. The key is captured as a pointer, which is fine
    // for the string literals used below, as they outlive the table.
    auto P = [](const char* k) { return [k](const SipCmdMsgRef& m) { return p(m, k); }; };
    auto H = [](const char* k) { return [k](const SipCmdMsgRef& m) { return h(m, k); }; };
    // The server variants address the camera by its account name and log in as the server user;
    // the LAN variant uses serial number, camera port and the camera's own user. OEMID,
    // User-Authorization and Userext belong to the LAN variant, and the marker text proves that
    // they are missing elsewhere.
    const Row rows[] = {
        {"To", P("inviteto"), "sip:cam01@cloud.example.com:5060", "sip:cam01@cloud.example.com:5060",
         "sip:cam01@cloud.example.com:5060", "sip:SN123@192.168.1.20:5062"},
        {"From", P("invitefrom"), "sip:alice@cloud.example.com:5060", "sip:alice@cloud.example.com:5060",
         "sip:alice@cloud.example.com:5060", "sip:admin@192.168.1.5:5062"},
        {"Route", P("inviteroute"), "sip:cam01@192.0.2.10:5060", "sip:cam01@192.0.2.10:5060",
         "sip:cam01@192.0.2.10:5060", "sip:DEV999@192.168.1.20:5062"},
        {"Subject", P("invitesubject"), "Call from Mac OS", "Call from Mac OS", "Call from Mac OS", "Call from Mac OS"},
        {"Content-Type", P("invitecontenttype"), "application/sdp", "application/sdp", "application/sdp",
         "application/sdp"},
        {"Localmode", H("Localmode"), "False", "True", "False", "Auto"},
        {"Expires", H("Expires"), "60", "60", "60", "60"},
        {"Nattype", H("Nattype"), "3", "3", "4", "0"},
        {"OEMID", H("OEMID"), "<absent>", "<absent>", "<absent>", "0"},
        {"User-Authorization", H("User-Authorization"), "<absent>", "<absent>", "<absent>", "Basic YWRtaW46c2VjcmV0"},
        {"Userext", H("Userext"), "<absent>", "<absent>", "<absent>", "Reserved"},
        {"auth user", P("authusername"), "alice", "alice", "alice", "admin"},
        {"auth password", P("authpassword"), "pw", "pw", "pw", "secret"},
        {"auth realm", P("authrealm"), "proxy", "proxy", "proxy", "proxy"},
        {"hash method", P("authhashmethod"), "md5", "md5", "md5", "md5"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.get(normal), r.normal) << r.item;
        EXPECT_EQ(r.get(nearby), r.nearby) << r.item;
        EXPECT_EQ(r.get(relay), r.relay) << r.item;
        EXPECT_EQ(r.get(b2b), r.b2b) << r.item;
    }

    // The offers, read back through the answer accessors: header and SDP agree.
    struct Sdp {
        SipCmdMsgRef m;
        const char *netmode, *localmode, *nat, *audioIp, *audioPort, *videoIp, *videoPort, *linkId, *sec;
    };
    // Localmode and Nattype repeat the header values from the rows above, because the other side
    // can read them from either place and they must not contradict each other. Netmode is "B2B"
    // for the LAN variant and "Normal" for the rest.
    const Sdp sdps[] = {
        {normal, "Normal", "False", "3", "198.51.100.7", "10002", "198.51.100.8", "10006", "n@10.0.0.2", "1&aa"},
        {nearby, "Normal", "True", "3", "10.0.0.2", "12000", "10.0.0.2", "12002", "l@10.0.0.2", "1&bb"},
        {relay, "Normal", "False", "4", "10.0.0.2", "15000", "10.0.0.2", "16000", "r@10.0.0.2", "1&cc"},
        {b2b, "B2B", "Auto", "0", "192.168.1.5", "12000", "192.168.1.5", "12002", "b@10.0.0.2", "1&dd"},
    };
    for (const auto& s : sdps) {
        SipRespMsg r;
        // The offer goes through the reader meant for a camera's answer, so both sides are held to
        // one format.
        r.setSdpMsgStr(p(s.m, "invitecontentbody"));
        // -1 selects the attributes ahead of the first media line, and the second number is their
        // position counted from 0: Link-ID, Netmode, Localmode, Nattype. Moving one of these lines
        // in the offer would change what is read here.
        EXPECT_EQ(r.attributeValueInMedia(-1, 1), s.netmode);
        EXPECT_EQ(r.attributeValueInMedia(-1, 2), s.localmode);
        EXPECT_EQ(r.attributeValueInMedia(-1, 3), s.nat);
        EXPECT_EQ(r.audioIp(), s.audioIp);
        EXPECT_EQ(r.audioPort(), s.audioPort);
        EXPECT_EQ(r.videoIp(), s.videoIp);
        EXPECT_EQ(r.videoPort(), s.videoPort);
        EXPECT_EQ(r.linkId(), s.linkId);
        EXPECT_EQ(r.securityInfo(), s.sec);
        EXPECT_EQ(r.rtpSesionId(), "0");
        // Both sizes come from the one attribute "framesize:320-240", split at the hyphen.
        EXPECT_EQ(r.videoWidth(), "320");
        EXPECT_EQ(r.videoHeight(), "240");
    }
    // The accessors above do not cover the payload type, so the two places where 98 has to agree
    // are searched in the text.
    EXPECT_NE(p(normal, "invitecontentbody").find("a=rtpmap:98 MPEG-4/90000\r\n"), std::string::npos);
    EXPECT_NE(p(normal, "invitecontentbody").find("m=video 10006 RTP/AVP 98\r\n"), std::string::npos);
}

TEST(SipDialect, InfoAndMessage) {
    // Without a LAN camera an INFO is just call-id, type and body, sent within the call that the
    // id names.
    auto serverInfo = makeInfoCmd("call@h", "text/xml", "<x/>");
    EXPECT_EQ(serverInfo->cmdType(), kSipCmdInfo);
    EXPECT_EQ(*serverInfo->paramDict(),
              (Dict{{"callid", "call@h"}, {"infocontenttype", "text/xml"}, {"infocontentbody", "<x/>"}}));
    EXPECT_TRUE(serverInfo->headDict()->empty());
    // Passing the LAN camera adds four headers, among them the authorization, which carries the
    // camera's user and password again.
    auto lanInfo = makeInfoCmd("call@h", "text/xml", "<x/>", &kLan);
    EXPECT_EQ(*lanInfo->headDict(), (Dict{{"Nattype", "0"},
                                          {"OEMID", "0"},
                                          {"User-Authorization", "Basic YWRtaW46c2VjcmV0"},
                                          {"Userext", "Reserved"}}));

    // Here To already holds the numeric address, unlike the To of an INVITE, and there is no
    // Route.
    auto sm = makeServerMessageCmd(kServer, "cam01", "alice", "pw", "m@h", "text/xml", "<b/>");
    EXPECT_EQ(sm->cmdType(), kSipCmdRequest);
    expectParams(sm, {
                         {"requestmethod", "MESSAGE"},
                         {"requestto", "sip:cam01@192.0.2.10:5060"},
                         {"requestfrom", "sip:alice@cloud.example.com:5060"},
                         {"requestroute", "<absent>"},
                         {"requestcontenttype", "text/xml"},
                         {"requestcontentbody", "<b/>"},
                         {"callid", "m@h"},
                         {"authusername", "alice"},
                     });
    EXPECT_TRUE(sm->headDict()->empty());

    // Addressed like the LAN INVITE: serial number at the camera's address, and the camera's own
    // user for the login.
    auto lm = makeLocalMessageCmd(kLan, "m2@h", "text/xml", "<b/>");
    expectParams(lm, {
                         {"requestto", "sip:SN123@192.168.1.20:5062"},
                         {"requestfrom", "sip:admin@192.168.1.5:5062"},
                         {"authusername", "admin"},
                         {"authpassword", "secret"},
                     });
    // The same number of extra headers as the LAN INFO has; Localmode and Expires belong to the
    // INVITE and are not added.
    EXPECT_EQ(lm->headDict()->size(), 4u);
    EXPECT_EQ(h(lm, "Userext"), "Reserved");
}

TEST(SipDialect, ConfigEnvelope) {
    // IDs count from 1 and tie each entry to its value, which is how the reader of a configuration
    // answer pairs them. An empty text is still written as an empty value element, so clearing a
    // setting is possible. Markup characters are escaped inside the values.
    EXPECT_EQ(configSetBodyInOrder({{"CONFIG_A", "1"}, {"CONFIG_B", "x<y&z"}, {"CONFIG_C", ""}}),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ipcam>\n<operation>\n<method>set</method>\n"
              "<name>config</name>\n<params>\n"
              "<entry ID=\"1\">CONFIG_A</entry>\n<value ID=\"1\">1</value>\n"
              "<entry ID=\"2\">CONFIG_B</entry>\n<value ID=\"2\">x&lt;y&amp;z</value>\n"
              "<entry ID=\"3\">CONFIG_C</entry>\n<value ID=\"3\"></value>\n"
              "</params>\n</operation>\n</ipcam>\n");
    // A read lists entries without values and stands on one line, while the set body is laid out
    // on several. Quotes in a name are escaped as well.
    EXPECT_EQ(configGetBody({"CONFIG_A", "CONFIG_\"B\""}),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><ipcam><operation><method>get</method><name>config</name>"
              "<params><entry ID=\"1\">CONFIG_A</entry><entry ID=\"2\">CONFIG_&quot;B&quot;</entry></params>"
              "</operation></ipcam>");
}

TEST(SipDialect, ConfigValuesAreWrittenAsGivenOrRefused) {
    // Numbers travel as their decimal text; texts as given, a tab included, a CR as its reference.
    EXPECT_EQ(configSetBody(Dict{{"K", "v"}, {"N", 3}, {"R", 2.5}, {"T", "a\tb\r\nc"}}),
              configSetBodyInOrder({{"K", "v"}, {"N", "3"}, {"R", "2.5"}, {"T", "a\tb\r\nc"}}));
    // An XML reader turns a bare CR into a line feed, so it has to be written as "&#13;" to arrive
    // unchanged. The tab survives as it is. The result is an optional, and this dereference relies
    // on the dictionary being acceptable.
    EXPECT_NE(configSetBody(Dict{{"T", "a\tb\rc"}})->find("<value ID=\"1\">a\tb&#13;c</value>"), std::string::npos);
    // Any other kind, or a text XML cannot carry, gives no body at all.
    const Dict refused[] = {
        {{"K", "v"}, {"B", true}},
        {{"D", Dict{{"x", "y"}}}},
        {{"L", List{Value("a")}}},
        {{"Z", Value()}},
        {{"C", std::string("a\x01"
                           "b")}},
        {{"U", "bad\xc3("}},
        {{std::string("K\x02"), "v"}},
    };
    // One bad pair is enough to refuse everything: the first dictionary has a good "K" beside a
    // boolean. The last three fail on their text: a control character in a value, a 0xC3 byte with
    // no continuation byte after it, and a control character in a key.
    for (const auto& d : refused)
        EXPECT_FALSE(configSetBody(d)) << d.begin()->first;
    // The explicit length 5 keeps the NUL and the "x" behind it in the string; built from the
    // literal alone it would end at "nul" and be acceptable. Names in a read request follow the
    // same rule as those in a set.
    EXPECT_FALSE(configGetBody({"CONFIG_A", std::string("nul\0x", 5)}));
}
