// The transaction exports against the gSOAP cloud service peer: what each one sends, where each
// one puts the answer, the Digest retry, the code page and CharSet choice, and how exchanges fail.
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "PeerFixture.h"
#include "crypto/Crypto.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "w32/windows.h"

using namespace vq::test;

namespace {

// Calls the exports through CallArgs against a local service peer, then compares the requests the
// peer recorded and the output buffers the call left behind. The export table drives the broad
// test: expectedFields turns its sent column into the expected elements, and checkOutputs reads
// its received column against fullAnswer. The later groups cover Digest retries, code pages,
// failed exchanges and https, mostly with tables of their own. Outputs start filled with Z in
// CallArgs, so an empty text or zero byte afterwards shows that the call wrote there.
struct ExportCase {
    const char* name;
    std::function<int32_t(CallArgs&)> call;
    // Elements after Version, CharSet, TransactionName and Random, in the order sent, as
    // name:position of the argument they come from ("#" before the position: its MD5 hex).
    const char* sent;
    // Outputs by kind@position: T:Element a text, E ErrorInfo, B Bulletin, S0-S2 SIP and U0-U2 STUN
    // servers, A account, D/d a device list (full/compact records), R/r one device, N Transport.
    const char* received;
};

// Expands to two initialisers, the function's name as text and a lambda that invokes it, which
// fill name and call of ExportCase. The name also selects the golden file, so renaming an export
// means renaming that file.
#define EXPORT(fn) #fn, [](CallArgs & a) { return a.invoke(&fn); }
// A text output is followed by its buffer size, which is why positions after a T entry skip one:
// SoapConfigData@17 is followed by E@19. The four time-outs at the end of the parameter list are
// not mentioned here, because CallArgs supplies them.
const ExportCase kExports[] = {
    {EXPORT(CallUserRegistrationService),
     "SoapConfigData:11 OEMID:16 UserName:12 Password:13 ConfirmPassword:14 EMailBox:15", "T:SoapConfigData@17 E@19"},
    {EXPORT(CallUserRegistrationServiceEx),
     "SoapConfigData:13 OEMID:18 UserName:14 Password:15 ConfirmPassword:16 EMailBox:17 Name:11 DevAttr:12",
     "T:SoapConfigData@19 E@21"},
    {EXPORT(CallUserLoginService), "SoapConfigData:11 OEMID:12",
     "T:SoapConfigData@13 E@15 T:SessionID@16 B@18 S0@19 S1@20 S2@21 U0@22 U1@23 U2@24 A@25 d@26"},
    {EXPORT(CallUserLoginServiceEx), "SoapConfigData:13 OEMID:14 FilterType:11 FilterContent:12",
     "T:SoapConfigData@15 E@17 T:SessionID@18 B@20 S0@21 S1@22 S2@23 U0@24 U1@25 U2@26 A@27 D@28"},
    {EXPORT(CallUserLogoutService), "SoapConfigData:11 SessionID:5 OEMID:12", "T:SoapConfigData@13 E@15"},
    {EXPORT(CallQueryUserDeviceListService), "SoapConfigData:11 SessionID:5 OEMID:12", "T:SoapConfigData@13 E@15 d@16"},
    {EXPORT(CallQueryUserDeviceListServiceEx), "SoapConfigData:13 SessionID:5 OEMID:14 FilterType:11 FilterContent:12",
     "T:SoapConfigData@15 E@17 D@18"},
    {EXPORT(CallAddOrRemoveDeviceService),
     "SoapConfigData:11 SessionID:5 EquipNo:12 EquipAuthenticationCode:#13 OEMID:14", "T:SoapConfigData@15 E@17 r@18"},
    {EXPORT(CallAddOrRemoveDeviceServiceEx),
     "SoapConfigData:11 SessionID:5 EquipNo:12 EquipAuthenticationCode:#13 OEMID:14", "T:SoapConfigData@15 E@17 R@18"},
    {EXPORT(CallUserInfoModificationService),
     "SoapConfigData:11 SessionID:5 OEMID:12 OldPassword:13 NewPassword:14 ConfirmNewPassword:15 EMailBox:16",
     "T:SoapConfigData@17 E@19"},
    {EXPORT(CallUserPasswordClaimService), "SoapConfigData:11 OEMID:12 UserName:3", "T:SoapConfigData@13 E@15"},
    {EXPORT(CallUserLoginResetService),
     "SoapConfigData:11 EquipNo:12 EquipAuthenticationCode:#13 OEMID:14 NewPassword:15 ConfirmNewPassword:16 "
     "EMailBox:17",
     "T:SoapConfigData@18 E@20 T:UserName@21"},
    {EXPORT(CallQueryOrConfigureDeviceInfoService), "SoapConfigData:11 SessionID:5 EquipNo:12 OEMID:13 Name:14",
     "T:SoapConfigData@15 E@17 T:Name@18 T:OEMID@20 T:Manufacturer@22 T:Model@24 T:CurrentFirmwareVersion@26 "
     "T:LatestFirmwareVersion@28 N@30 T:Server@31 T:User@33 T:Password@35 T:Filename@37"},
    {EXPORT(CallQueryOrConfigureDeviceInfoServiceEx),
     "SoapConfigData:11 SessionID:5 EquipNo:12 OEMID:13 Name:14 DevAttr:15",
     "T:SoapConfigData@16 E@18 T:Name@19 T:DevAttr@21 T:Platform@23 T:HwCaps@25 T:OEMID@27 T:Manufacturer@29 "
     "T:Model@31 T:CurrentFirmwareVersion@33 T:LatestFirmwareVersion@35 N@37 T:Server@38 T:User@40 T:Password@42 "
     "T:Filename@44"},
    {EXPORT(CallCheckLatestVersionService), "SoapConfigData:11 OEMID:12 Name:13 Manufacturer:14 CurrentVersion:15",
     "T:SoapConfigData@16 E@18 T:LatestVersion@19"},
};

// Split from the second list because fullAnswer writes the numeric Transport element between the
// two. A text element added here gets the value r-<name> without further work.
const char* const kResponseTexts[] = {"UserName",
                                      "EquipNo",
                                      "OEMID",
                                      "Name",
                                      "DevAttr",
                                      "Platform",
                                      "HwCaps",
                                      "Manufacturer",
                                      "Model",
                                      "CurrentFirmwareVersion",
                                      "LatestFirmwareVersion"};
const char* const kResponseTextsAfterTransport[] = {"Server",   "User",           "Password",
                                                    "Filename", "CurrentVersion", "LatestVersion"};

// The value is inserted without escaping, which lets callers nest elements but means that plain
// text containing & or < would break the XML.
std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// Domain is derived from the name, so sip1 gets sip1.d. checkOutputs rebuilds both from the digit
// in S1, and the two places must change together.
std::string sipServer(const std::string& tag, const std::string& name) {
    return "<" + tag + ">" + element("Name", name) + element("Domain", name + ".d") + element("IP", "10.0.0.1") +
           element("Port", "5060") + "</" + tag + ">";
}

std::string stunServer(const std::string& tag, const std::string& name) {
    return "<" + tag + ">" + element("Server", name) + element("Port", "3478") + "</" + tag + ">";
}

// Every element of WSResponse, each text "r-<name>".
std::string fullAnswer() {
    std::string a = "<WSResponse><Version>r-Version</Version><CharSet>r-CharSet</CharSet>"
                    "<TransactionName>r-TransactionName</TransactionName><Random>r-Random</Random>"
                    "<ErrorInfo><Code>0</Code><Description>r-Description</Description></ErrorInfo>"
                    "<SoapConfigData>r-SoapConfigData</SoapConfigData><SessionID>r-SessionID</SessionID>"
                    "<Bulletin><Type>r-Type</Type><Message>r-Message</Message></Bulletin><UserConfigInfo>";
    // Each server has a name of its own, so an answer stored in the wrong one of the three blocks
    // is noticed.
    a += sipServer("SipServer", "sip0") + sipServer("SipServerEx1", "sip1") + sipServer("SipServerEx2", "sip2");
    a +=
        stunServer("StunServer", "stun0") + stunServer("StunServerEx1", "stun1") + stunServer("StunServerEx2", "stun2");
    a += "<Account>r-Account</Account><Password>r-Password</Password></UserConfigInfo>";
    // The two list entries differ from each other and from the single device in DeviceInfo, so a
    // swapped record or a list mixed up with the single device fails the comparison.
    a += "<UserDeviceList><Item>" + device("dev-1", element("Name", "first")) + "</Item><Item>" +
         device("dev-2", element("Name", "second")) + "</Item></UserDeviceList>";
    a += "<DeviceInfo>" + device("one", element("Name", "single")) + "</DeviceInfo>";
    for (const char* t : kResponseTexts)
        a += element(t, std::string("r-") + t);
    // A number rather than an r- text, because the output at the N position is read as an integer.
    a += "<Transport>3</Transport>";
    for (const char* t : kResponseTextsAfterTransport)
        a += element(t, std::string("r-") + t);
    return a + "</WSResponse>";
}

// Holds the five characters that XML has predefined entities for. Sent as Version, it must come
// back unchanged in the parsed fields, while the golden file fixes how it is escaped on the wire.
const std::string kEscaped = "1&<2>\"'";

// Builds the list in sending order, starting with the four common elements. Version and Random
// match the values the test sets at positions 8 and 10; the others rely on the a<p> default of
// CallArgs.
std::vector<std::pair<std::string, std::string>> expectedFields(const ExportCase& c) {
    std::vector<std::pair<std::string, std::string>> out = {
        {"Version", kEscaped}, {"CharSet", "a7"}, {"TransactionName", "a9"}, {"Random", ""}};
    std::istringstream in(c.sent);
    std::string token;
    while (in >> token) {
        const auto colon = token.find(':');
        const std::string name = token.substr(0, colon);
        // For EquipAuthenticationCode:#13 the character after the colon is the mark, so the number
        // starts two places after the colon. The argument is a13, and the expected value is the
        // MD5 hex of a13.
        const bool hashed = token[colon + 1] == '#';
        const std::string given = token.substr(colon + (hashed ? 2 : 1));
        const std::string value = "a" + given;
        out.emplace_back(name, hashed ? vq::crypto::md5Hex(value) : value);
    }
    return out;
}

// Expects the call to have been answered with fullAnswer. Each token is split at @ into a kind and
// a position, and the trace names the token in a failure message. Kinds are case-sensitive: D and
// d select different record layouts.
void checkOutputs(const ExportCase& c, const CallArgs& a) {
    std::istringstream in(c.received);
    std::string token;
    while (in >> token) {
        SCOPED_TRACE(token);
        const auto at = token.find('@');
        const std::string kind = token.substr(0, at);
        const int p = std::stoi(token.substr(at + 1));
        if (kind.rfind("T:", 0) == 0) {
            EXPECT_EQ(a.text(p), "r-" + kind.substr(2));
        } else if (kind == "E") {
            EXPECT_STREQ(a.block<ErrorInfoBlock>(p).Code, "0");
            EXPECT_STREQ(a.block<ErrorInfoBlock>(p).Description, "r-Description");
        } else if (kind == "B") {
            EXPECT_STREQ(a.block<BulletinBlock>(p).Type, "r-Type");
            EXPECT_STREQ(a.block<BulletinBlock>(p).Message, "r-Message");
        } else if (kind[0] == 'S') {
            const auto& s = a.block<SipServerBlock>(p);
            // The digit of the kind picks the server: S2 expects sip2 and sip2.d.
            EXPECT_EQ(std::string(s.Name), "sip" + kind.substr(1));
            EXPECT_EQ(std::string(s.Domain), "sip" + kind.substr(1) + ".d");
            EXPECT_STREQ(s.IP, "10.0.0.1");
            EXPECT_STREQ(s.Port, "5060");
        } else if (kind[0] == 'U') {
            EXPECT_EQ(std::string(a.block<StunServerBlock>(p).Server), "stun" + kind.substr(1));
            EXPECT_STREQ(a.block<StunServerBlock>(p).Port, "3478");
        } else if (kind == "A") {
            EXPECT_STREQ(a.block<AccountBlock>(p).Account, "r-Account");
            EXPECT_STREQ(a.block<AccountBlock>(p).Password, "r-Password");
        } else if (kind == "D") {
            // A record array at p is followed by its capacity at p + 1 and the returned count at p
            // + 2. For D@28 the count is read from position 30; it is 2 although there is room for
            // four records.
            EXPECT_EQ(a.integer(p + 2), 2);
            EXPECT_STREQ(a.record<DeviceInfoRecord>(p, 0).Name, "first");
            EXPECT_STREQ(a.record<DeviceInfoRecord>(p, 1).EquipNo, "dev-2");
            EXPECT_EQ(a.record<DeviceInfoRecord>(p, 1).Online, 1);
        } else if (kind == "d") {
            EXPECT_EQ(a.integer(p + 2), 2);
            EXPECT_STREQ(a.record<CompactDeviceInfoRecord>(p, 0).Name, "first");
            EXPECT_STREQ(a.record<CompactDeviceInfoRecord>(p, 1).EquipNo, "dev-2");
            EXPECT_EQ(a.record<CompactDeviceInfoRecord>(p, 1).Online, 1);
        } else if (kind == "R") {
            EXPECT_STREQ(a.block<DeviceInfoRecord>(p).Name, "single");
        } else if (kind == "r") {
            EXPECT_STREQ(a.block<CompactDeviceInfoRecord>(p).Name, "single");
        } else if (kind == "N") {
            EXPECT_EQ(a.integer(p), 3);
        } else {
            // Makes a mistyped kind in the table fail instead of passing unchecked.
            ADD_FAILURE() << "unknown output kind";
        }
    }
}

// The peer's port is part of the host text, so the stored request holds a placeholder that is
// replaced before the comparison.
std::string golden(const std::string& name, const std::string& host) {
    return fillTemplate(readFile(sourcePath("win/cloud/WsAgent/tests/golden/" + name + ".http")), {{"@HOST@", host}});
}

constexpr int32_t kHeaderError = 22; // the runtime's code for a header it cannot write

using Exchange = PeerTest;

TEST_F(Exchange, EveryExportSendsItsElementsAndFillsItsOutputs) {
    peer.setAnswer(fullAnswer());
    const std::string host = "127.0.0.1:" + std::to_string(peer.port());
    for (const ExportCase& c : kExports) {
        SCOPED_TRACE(c.name);
        // The peer is shared by the whole loop and its request list keeps growing, so the count is
        // taken anew for each export. The call with null outputs further down adds a request too.
        const size_t before = peer.requests().size();
        CallArgs a = args();
        // Position 2 is NULL to get the default action. Position 10 is empty because
        // expectedFields expects an empty Random.
        a.set(2, std::nullopt).set(8, kEscaped).set(10, ""); // the built-in default action
        ASSERT_EQ(c.call(a), 0);
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const auto& r = requests.back();
        EXPECT_EQ(r.fields, expectedFields(c));
        // Compares the whole request byte for byte, so header order, spacing and escaping count as
        // well as the parsed fields above.
        EXPECT_EQ(r.raw, golden(c.name, host));
        checkOutputs(c, a);

        // Outputs are optional: the same export must still succeed when there is nowhere to store
        // the answer.
        CallArgs none = args();
        none.nullOutputs = true;
        EXPECT_EQ(c.call(none), 0);
    }
}

// For the session ID, NULL and empty differ: NULL drops the element, while an empty text sends an
// empty one. For OEMID both lead to the value 0, and the element is present either way.
TEST_F(Exchange, SessionIdIsLeftOutOnlyWhenNullAndOemIdDefaultsToZero) {
    struct Case {
        std::optional<std::string> sessionId, oemId;
        std::vector<std::string> names;
        std::string oemSent;
    } cases[] = {
        {std::nullopt,
         std::nullopt,
         {"Version", "CharSet", "TransactionName", "Random", "SoapConfigData", "OEMID"},
         "0"},
        {"", "", {"Version", "CharSet", "TransactionName", "Random", "SoapConfigData", "SessionID", "OEMID"}, "0"},
        {"s", "77", {"Version", "CharSet", "TransactionName", "Random", "SoapConfigData", "SessionID", "OEMID"}, "77"},
    };
    for (const auto& c : cases) {
        CallArgs a = args();
        a.set(5, c.sessionId).set(12, c.oemId);
        ASSERT_EQ(a.invoke(&CallUserLogoutService), 0);
        const auto r = peer.requests().back();
        EXPECT_EQ(r.names(), c.names);
        EXPECT_EQ(r.field("OEMID"), c.oemSent);
        // With a NULL session ID there is no element to compare; the list of names has already
        // shown its absence.
        if (c.sessionId) {
            EXPECT_EQ(r.field("SessionID"), c.sessionId);
        }
    }
}

TEST_F(Exchange, VerificationCodeTravelsAsItsMd5HexNeverItself) {
    for (const std::optional<std::string>& code :
         {std::optional<std::string>("CODE-1234"), std::optional<std::string>(""), std::optional<std::string>()}) {
        CallArgs a = args();
        a.set(13, code);
        ASSERT_EQ(a.invoke(&CallAddOrRemoveDeviceServiceEx), 0);
        const auto r = peer.requests().back();
        // An empty or NULL code is sent as an empty element, not as the MD5 of an empty text.
        EXPECT_EQ(r.field("EquipAuthenticationCode"), code && !code->empty() ? vq::crypto::md5Hex(*code) : "");
        // Searches the whole request, headers included, for the plain code.
        EXPECT_EQ(r.raw.find("CODE-1234"), std::string::npos);
    }
}

// A reader turns CR and CRLF into LF: a device name and attribute with carriage returns (and a tab
// and line feeds) are read back by libxml2 from the bytes the service received as they were given.
TEST_F(Exchange, CarriageReturnsInADeviceNameArriveUnchangedOnceParsed) {
    // The first pair mixes CRLF, a lone CR, a tab and a line feed; the second consists of line-end
    // characters alone, which would be lost if white space were trimmed.
    const std::string texts[][2] = {{"cam\r\nroom\r2\tx\ny", "attr\r"}, {"\r", "\r\n\r\n"}};
    for (const auto& [name, attr] : texts) {
        CallArgs a = args();
        a.set(14, name).set(15, attr);
        ASSERT_EQ(a.invoke(&CallQueryOrConfigureDeviceInfoServiceEx), 0);
        const auto r = peer.requests().back();
        EXPECT_EQ(r.xmlText("Name"), name);
        EXPECT_EQ(r.xmlText("DevAttr"), attr);
        // The first name contains a tab and the second does not, so the raw request must contain
        // one in the first round and none in the second.
        EXPECT_EQ(r.raw.find('\t') != std::string::npos, name.find('\t') != std::string::npos); // a tab as it is
    }
}

TEST_F(Exchange, EmptyEndpointAndActionUseTheConfiguredServiceHost) {
    const std::string host = "127.0.0.1:" + std::to_string(peer.port());
    // Has to be set before the call, since the endpoint and the action are both derived from it
    // there.
    setenv("VQ_CLOUD_SERVICE_HOST", host.c_str(), 1);
    // The braces matter: with std::string() in their place the line would declare a function
    // instead of an object.
    CallArgs a(std::string{});
    a.set(2, "");
    ASSERT_EQ(a.invoke(&CallUserLogoutService), 0);
    const auto r = peer.requests().back();
    EXPECT_EQ(r.path, "/useradmin/soapservice");
    // The line ends on both sides make this a match of the complete header line, including the
    // quotes around the action.
    EXPECT_NE(r.raw.find("\r\nSOAPAction: \"http://" + host + "/UserService/UserOperation\"\r\n"), std::string::npos);
}

TEST_F(Exchange, HeaderValuesThatWouldBreakTheRequestAreRefusedUnsent) {
    const std::string url = peer.url();
    // Covers a line break in the endpoint, a line break in the action, and a quote in the action,
    // which would end the quoted header value early.
    const std::string cases[][2] = {{url + "\r\nX-Injected: 1", "act"}, {url, "act\r\nX-Injected: 1"}, {url, "a\"b"}};
    for (const auto& c : cases) {
        CallArgs a(c[0]);
        a.set(2, c[1]);
        EXPECT_EQ(a.invoke(&CallUserLogoutService), kHeaderError);
        EXPECT_EQ(a.block<ErrorInfoBlock>(15).Code[0], '\0'); // cleared all the same
    }
    // Checked after the loop, so it covers the three cases at once: the refusal comes before
    // anything is sent.
    EXPECT_TRUE(peer.requests().empty());
}

// ---- HTTP Digest ----

struct DigestCase {
    // Shown by the trace when a row fails.
    const char* name;
    std::vector<std::pair<std::string, std::string>> users; // what the service accepts
    std::string challenge;                                  // raw WWW-Authenticate; empty: the peer's own
    std::optional<std::string> user, password;              // positions 3 and 4
    // Zero for success, otherwise the HTTP status that ended the exchange.
    int32_t result;
    // Requests the service has seen in total: 1 means no retry was made, 2 means the first attempt
    // and its single retry.
    size_t requests;
};

// In the rows for the empty password and the quoted user name the service would accept the
// credentials, so 401 after one request shows that the client did not try them. The wrong password
// and the unknown user are tried once and then given up, without a third request.
const DigestCase kDigest[] = {
    {"accepted on the retry", {{"alice", "pw"}}, "", "alice", "pw", 0, 2},
    {"refused again", {{"alice", "pw"}}, "", "alice", "wrong", 401, 2},
    {"unknown user", {{"alice", "pw"}}, "", "bob", "pw", 401, 2},
    {"empty password", {{"alice", ""}}, "", "alice", "", 401, 1},
    {"no user name", {{"alice", "pw"}}, "", std::nullopt, "pw", 401, 1},
    {"user name with a quote", {{"al\"ice", "pw"}}, "", "al\"ice", "pw", 401, 1},
    {"challenge without realm", {}, "Digest nonce=\"abc\", qop=\"auth\"", "alice", "pw", 401, 1},
    {"challenge with empty realm", {}, "Digest realm=\"\", nonce=\"abc\", qop=\"auth\"", "alice", "pw", 401, 1},
};

using Digest = PeerTest;

TEST_F(Digest, OneRetryAtMostAndOnlyWithARealmAndCredentials) {
    for (const DigestCase& c : kDigest) {
        SCOPED_TRACE(c.name);
        // Each row gets its own service, so accepted users, raw answers and recorded requests of
        // one row cannot affect the next.
        CloudService service(peerOptions());
        ASSERT_TRUE(service.running());
        if (!c.users.empty()) service.setUsers(c.users);
        // The built-in challenge is replaced only for rows that bring their own, here one with no
        // realm and one with an empty realm.
        if (!c.challenge.empty())
            service.setRawAnswer(CloudService::httpAnswer(401, {"WWW-Authenticate: " + c.challenge}, ""));
        service.setAnswer(okAnswer("<SessionID>s1</SessionID>"));
        CallArgs a(service.url());
        a.set(3, c.user).set(4, c.password);
        EXPECT_EQ(a.invoke(&CallUserLoginServiceEx), c.result);
        const auto r = service.requests();
        ASSERT_EQ(r.size(), c.requests);
        // The first request goes out without credentials even if they were given, since the digest
        // needs the service's challenge.
        EXPECT_FALSE(r[0].header("Authorization"));
        // The last request is ok when accepted, bad when a retry was refused, and none when there
        // was no retry and so no credentials.
        EXPECT_EQ(r.back().auth, c.result == 0 ? "ok" : c.requests == 2 ? "bad" : "none");
        // Position 18 is the SessionID output. After a failed call it reads as empty, not as the Z
        // filling, so it was cleared.
        EXPECT_EQ(a.text(18), c.result == 0 ? "s1" : "");
        if (c.requests == 2) {
            EXPECT_EQ(r[1].fields, r[0].fields); // the same request once more
            EXPECT_NE(r[1].header("Authorization").value_or("").find("Digest "), std::string::npos);
        }
    }
}

TEST_F(Digest, PasswordClaimWithoutAccountNameSendsAnEmptyUserNameAndNoRetry) {
    peer.setUsers({{"alice", "pw"}});
    CallArgs a = args();
    // Position 3 serves twice in this export: as the user name for Digest and as the UserName
    // element. NULL leaves the element empty and rules out the retry, although a password is
    // given.
    a.set(3, std::nullopt).set(4, "pw");
    EXPECT_EQ(a.invoke(&CallUserPasswordClaimService), 401);
    const auto r = peer.requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].field("UserName"), "");
}

TEST_F(Digest, NoPasswordReachesTheProcessOutput) {
    peer.setUsers({{"alice", "S3cret-pw"}});
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    CallArgs a = args();
    a.set(3, "alice").set(4, "S3cret-pw");
    // The result is kept and checked only after both captures have ended, because a failure
    // message printed during the capture would be swallowed with the rest of the output.
    const int32_t result = a.invoke(&CallUserLoginServiceEx);
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out.find("S3cret-pw"), std::string::npos);
    // Looks at both the first request and the authenticated retry.
    for (const auto& r : peer.requests())
        EXPECT_EQ(r.raw.find("S3cret-pw"), std::string::npos); // only its digest travels
}

// ---- Code page and CharSet ----

struct LocaleCase {
    std::optional<std::string> locale, charSet;
    // The user's default language, which decides the CharSet only when both names are NULL.
    uint16_t langId;
    // The CharSet element as the service receives it, in the caller's own spelling when one was
    // given.
    std::string sent;
    bool gbk; // texts are converted from and to code page 936
};

// Names are matched without regard to case, and they win over the language, as the en_US row with
// 0x0804 shows. Empty names are not treated like NULL: with 0x0804 they give ISO-8859-1, where
// NULL gives GBK. In that NULL row only the CharSet is GBK; the texts are still converted as 1252.
const LocaleCase kLocales[] = {
    {"zh_CN", "GBK", 0x0409, "GBK", true},
    {"ZH_cn", "gbk", 0x0409, "gbk", true},
    {"fr_FR", "UTF-8", 0x0409, "UTF-8", false},
    {"", "", 0x0804, "ISO-8859-1", false},
    {"en_US", "ISO-8859-1", 0x0804, "ISO-8859-1", false},
    {std::nullopt, std::nullopt, 0x0804, "GBK", false},
    {std::nullopt, std::nullopt, 0x0809, "ISO-8859-1", false},
    {std::nullopt, std::nullopt, 0x0409, "ISO-8859-1", false},
};

using Locale = PeerTest;

TEST_F(Locale, CharSetAndCodePageFollowTheNamesAndTheProcessLocaleStays) {
    // A locale other than the default C, so that a call which changed the process locale or reset
    // it would be noticed in the loop.
    ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
    // The language is process-wide, so it is put back at the end for the tests that follow.
    const LANGID savedLangId = GetUserDefaultLangID();
    // The same two characters in both encodings: two bytes each in GBK, three bytes each in UTF-8.
    const std::string zhongwenGbk = "\xD6\xD0\xCE\xC4", zhongwenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
    peer.setAnswer(okAnswer("<SoapConfigData>" + zhongwenUtf8 + "</SoapConfigData>"));
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.sent + " " + std::to_string(c.langId));
        W32SetUserDefaultLangID(c.langId);
        CallArgs a = args();
        a.set(6, c.locale).set(7, c.charSet).set(11, zhongwenGbk);
        ASSERT_EQ(a.invoke(&CallUserLogoutService), 0);
        const auto r = peer.requests().back();
        EXPECT_EQ(r.field("CharSet"), c.sent);
        // In 1252 the same two bytes are four Latin letters, each sent as its UTF-8.
        EXPECT_EQ(r.field("SoapConfigData"), c.gbk ? zhongwenUtf8 : "\xC3\x96\xC3\x90\xC3\x8E\xC3\x84");
        // The answer holds the two Chinese characters in every round. Code page 936 turns them
        // back into the four GBK bytes; 1252 has neither, so each becomes one question mark.
        EXPECT_EQ(a.text(13), c.gbk ? zhongwenGbk : "??");
        // A null second argument only queries the locale and changes nothing.
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
    }
    W32SetUserDefaultLangID(savedLangId);
    std::setlocale(LC_ALL, "C");
}

TEST_F(Locale, CallsOnTwoThreadsWithDifferentCodePagesStayApart) {
    // One character that only the GBK side can represent and one that both can. GBK gives D6 D0 A8
    // A6, while 1252 gives a question mark and E9, so a code page leaking between threads changes
    // the text.
    const std::string answerUtf8 = "\xE4\xB8\xAD\xC3\xA9"; // U+4E2D U+00E9
    peer.setAnswer(okAnswer("<SoapConfigData>" + answerUtf8 + "</SoapConfigData>"));
    struct Side {
        const char *locale, *charSet, *text, *expectedBack;
        // Written only by the thread that runs this side and read after the join, so it needs no
        // lock.
        int good = 0;
    } sides[] = {{"zh_CN", "GBK", "\xD6\xD0", "\xD6\xD0\xA8\xA6"}, {"en_US", "ISO-8859-1", "\xE9", "?\xE9"}};
    constexpr int kCalls = 10;
    auto run = [&](Side& side) {
        for (int i = 0; i < kCalls; ++i) {
            CallArgs a = args();
            a.set(6, side.locale).set(7, side.charSet).set(11, side.text);
            if (a.invoke(&CallUserLogoutService) == 0 && a.text(13) == side.expectedBack) ++side.good;
        }
    };
    // std::thread copies its arguments; std::ref makes the thread count in sides[1] itself, where
    // the check below reads it.
    std::thread other(run, std::ref(sides[1]));
    run(sides[0]);
    other.join();
    EXPECT_EQ(sides[0].good, kCalls);
    EXPECT_EQ(sides[1].good, kCalls);
    // The two threads' requests arrive in no fixed order, so they are counted by content. CharSet
    // and text must match within one request: GBK with E4 B8 AD, ISO-8859-1 with C3 A9.
    int gbk = 0, latin = 0;
    for (const auto& r : peer.requests()) {
        if (r.field("CharSet") == "GBK" && r.field("SoapConfigData") == "\xE4\xB8\xAD") ++gbk;
        if (r.field("CharSet") == "ISO-8859-1" && r.field("SoapConfigData") == "\xC3\xA9") ++latin;
    }
    EXPECT_EQ(gbk, kCalls);
    EXPECT_EQ(latin, kCalls);
}

// ---- Failing exchanges ----

using Failure = PeerTest;

TEST_F(Failure, RefusedConnectIs28) {
    // A bound socket that does not listen: connecting to it is refused, and no one else gets the port.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which lets the system choose a free one;
    // getsockname then reports which it was.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    CallArgs a("http://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "/ipcam/soapservice");
    EXPECT_EQ(a.invoke(&CallUserLogoutService), 28);
    // Closed only after the call, since the open socket is what keeps the port reserved.
    close(fd);
}

TEST_F(Failure, SilenceUntilTheReceiveTimeOutIsMinusOne) {
    peer.setSilent(true);
    CallArgs a = args();
    // The third time-out is the receive time-out. Lowering it from 5 to 1 shortens the wait for a
    // peer that never answers.
    a.timeouts[2] = 1;
    EXPECT_EQ(a.invoke(&CallUserLogoutService), -1);
    // A failed exchange still leaves the error block cleared.
    EXPECT_EQ(a.block<ErrorInfoBlock>(15).Code[0], '\0');
}

TEST_F(Failure, AnswerCutShortIsMinusOne) {
    const std::string whole = soapAnswer(responseBody("<ErrorInfo><Code>0</Code></ErrorInfo>"));
    // Skips the blank line that ends the headers, so the cut falls inside the body: the headers
    // stay whole and half of the body follows. Of a 400-byte body, 200 bytes are sent.
    const auto bodyAt = whole.find("\r\n\r\n") + 4;
    peer.setRawAnswer(whole.substr(0, bodyAt + (whole.size() - bodyAt) / 2));
    CallArgs a = args();
    EXPECT_EQ(a.invoke(&CallUserLogoutService), -1);
    EXPECT_EQ(a.block<ErrorInfoBlock>(15).Code[0], '\0');
}

TEST_F(Failure, HttpErrorStatusIsTheResult) {
    // The body is not SOAP, yet the result is the HTTP status and not a parsing error.
    peer.setRawAnswer(CloudService::httpAnswer(404, {"Content-Type: text/html"}, "<html>gone</html>"));
    CallArgs a = args();
    EXPECT_EQ(a.invoke(&CallUserLogoutService), 404);
}

// Counts the entries of the process's descriptor directory. The descriptor used for reading that
// directory is counted too, but equally in each call, so two results can be compared.
size_t openFiles() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

TEST_F(Failure, NothingOutlivesACall) {
    peer.setUsers({{"alice", "pw"}});
    peer.setAnswer(okAnswer());
    // One complete call comes before the first count, so anything opened once and kept for the
    // life of the process is not taken for a leak.
    CallArgs warm = args();
    warm.set(3, "alice").set(4, "pw");
    ASSERT_EQ(warm.invoke(&CallUserLogoutService), 0);
    const size_t before = openFiles();
    for (int i = 0; i < 3; ++i) {
        CallArgs a = args();
        // The middle round uses a wrong password, so the path that ends in 401 after a retry must
        // release its descriptors as well.
        a.set(3, "alice").set(4, i == 1 ? "wrong" : "pw");
        EXPECT_EQ(a.invoke(&CallUserLogoutService), i == 1 ? 401 : 0);
    }
    EXPECT_EQ(openFiles(), before);
}

// ---- https ----

// A self-signed certificate for 127.0.0.1, made for the test.
struct TlsFiles {
    TempDir dir{"wsagent-tls"};
    // Stays false if the directory or one of the commands fails; the test asserts it before using
    // the files.
    bool made = false;
    TlsFiles() {
        // The key is written without a passphrase, so the service can load it unattended. The
        // address is also given as an alternative name because the client connects to an IP
        // address. The final step joins key and certificate into server.pem.
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                dir.file("key.pem") + " -out " + dir.file("cert.pem") + " >/dev/null 2>&1 && cat " +
                                dir.file("key.pem") + " " + dir.file("cert.pem") + " > " + dir.file("server.pem");
        // An empty path means there is no directory, and the command is then not run. The shell
        // steps are joined by &&, so status 0 means that all of them succeeded.
        made = !dir.path().empty() && std::system(cmd.c_str()) == 0;
    }
};

TEST(Https, TrustedCertificateIsServedAndAnUntrustedOneIs30) {
    TlsFiles tls;
    ASSERT_TRUE(tls.made);
    CloudService::Options o = peerOptions();
    // The joined file, because this one option has to supply both the private key and the
    // certificate.
    o.certFile = tls.dir.file("server.pem");
    CloudService service(o);
    ASSERT_TRUE(service.running());
    service.setAnswer(okAnswer("<SoapConfigData>tls</SoapConfigData>"));
    // Set here because this test is a plain TEST and does not run the PeerTest fixture.
    setenv("VQ_CLOUD_NAMESPACE", kServiceNamespace.c_str(), 1);
    ASSERT_EQ(service.url().rfind("https://", 0), 0u);

    // The certificate is self-signed, so it acts as its own authority and is itself the file to
    // trust.
    setenv("VQ_CLOUD_CA_FILE", tls.dir.file("cert.pem").c_str(), 1);
    CallArgs trusted(service.url());
    EXPECT_EQ(trusted.invoke(&CallUserLogoutService), 0);
    EXPECT_EQ(trusted.text(13), "tls");

    // The second call runs in the same process and must fail, so trust granted to the first call
    // may not carry over.
    unsetenv("VQ_CLOUD_CA_FILE");
    CallArgs untrusted(service.url());
    EXPECT_EQ(untrusted.invoke(&CallUserLogoutService), 30);
    EXPECT_EQ(untrusted.text(13), "");
    // Only the trusted call got as far as sending its request; the other ended during the TLS
    // handshake.
    EXPECT_EQ(service.requests().size(), 1u);
}

} // namespace
