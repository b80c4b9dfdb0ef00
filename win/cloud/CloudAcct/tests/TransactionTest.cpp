// Executions against the gSOAP cloud service peer: what every operation sends and reads back,
// the login as the application runs it, the account password as Digest password, the checks
// before a call, the codes, and the device lists.
#include <map>
#include <optional>

#include "PeerFixture.h"
#include "crypto/Crypto.h"

using namespace cloudacct::test;
using vq::crypto::md5Hex;

namespace {

std::string sipServer(const std::string& tag, const std::string& k) {
    return "<" + tag + ">" + element("Name", "sip-" + k) + element("Domain", "dom-" + k) +
           element("IP", "10.2.0." + k) + element("Port", "506" + k) + "</" + tag + ">";
}

// Same scheme as sipServer with another port stem, so a STUN port (3477) cannot be taken for a SIP
// port (5067).
std::string stunServer(const std::string& tag, const std::string& k) {
    return "<" + tag + ">" + element("Server", "stun-" + k) + element("Port", "347" + k) + "</" + tag + ">";
}

// Device k with every element, in schema order; the further servers carry other texts.
std::string fullDevice(int n) {
    // Keep n to a single digit, since it is appended to addresses and ports. Values that are
    // exported as numbers must survive conversion: NAT is n + 1, so 1 to 3 for the devices used
    // here and inside the range that is not clamped, and SipPort is 6000 + n. Only device 0 is
    // online, so both states occur.
    const std::string k = std::to_string(n);
    return element("EquipNo", "SN-" + k) + element("Name", "cam-" + k) + element("DevAttr", "attr-" + k) +
           element("Account", "acc-" + k) + element("Online", n == 0 ? "1" : "0") + element("Platform", "plat-" + k) +
           element("HwCaps", "0x1" + k) + element("CurrentFirmwareVersion", "fw-" + k) + element("OEMID", "oem-" + k) +
           element("NAT", std::to_string(n + 1)) + element("Hairpin", "hp-" + k) + element("LocalAddrInfo", "la-" + k) +
           element("SipIpAddr", "10.1.0." + k) + element("SipPort", "600" + k) + sipServer("SipServer", k) +
           sipServer("SipServerEx1", "x" + k) + sipServer("SipServerEx2", "y" + k) + stunServer("StunServer", k) +
           stunServer("StunServerEx1", "x" + k) + stunServer("StunServerEx2", "y" + k);
}

// What field f of fullDevice(n) exports; nothing for the fields that are not exported.
std::optional<std::string> deviceFieldExport(int n, uint32_t f) {
    // The counterpart of fullDevice: a text changed there has to be changed here as well. Fields
    // 12 to 19 and 22 to 25 are missing because the further servers are not exported.
    const std::string k = std::to_string(n);
    const std::map<uint32_t, std::string> fields = {
        {0, "SN-" + k},          {1, "cam-" + k},     {2, "acc-" + k},
        {3, n == 0 ? "1" : "0"}, {4, "oem-" + k},     {5, std::to_string(n + 1)},
        {6, "10.1.0." + k},      {7, "600" + k},      {8, "sip-" + k},
        {9, "dom-" + k},         {10, "10.2.0." + k}, {11, "506" + k},
        {20, "stun-" + k},       {21, "347" + k},     {26, "attr-" + k},
        {27, "plat-" + k},       {28, "0x1" + k},     {29, "fw-" + k},
        {30, "hp-" + k},         {31, "la-" + k},
    };
    auto found = fields.find(f);
    if (found == fields.end()) return std::nullopt;
    return found->second;
}

// Every element of WSResponse, texts "r-<name>", two listed devices and one answered device.
std::string fullAnswer() {
    // Texts are chosen so that reading the wrong element shows. The account password inside
    // UserConfigInfo is r-AccountPassword, while the Password next to Server and User is
    // r-Password; login's item 36 must give the first and operation 10's item 24 the second.
    std::string a = "<WSResponse>" + element("Version", "r-Version") + element("CharSet", "r-CharSet") +
                    element("TransactionName", "r-TransactionName") + element("Random", "r-Random") +
                    "<ErrorInfo><Code>0</Code><Description>r-Description</Description></ErrorInfo>" +
                    element("SoapConfigData", "r-SoapConfigData") + element("SessionID", "r-SessionID") +
                    "<Bulletin><Type>r-Type</Type><Message>r-Message</Message></Bulletin><UserConfigInfo>" +
                    sipServer("SipServer", "7") + sipServer("SipServerEx1", "8") + sipServer("SipServerEx2", "9") +
                    stunServer("StunServer", "7") + stunServer("StunServerEx1", "8") +
                    stunServer("StunServerEx2", "9") + element("Account", "r-Account") +
                    element("Password", "r-AccountPassword") + "</UserConfigInfo>";
    // Devices 0 and 1 are listed and device 2 is the answered one, so an export that takes its
    // device from the wrong place gives the wrong number in every text.
    a += "<UserDeviceList><Item>" + fullDevice(0) + "</Item><Item>" + fullDevice(1) + "</Item></UserDeviceList>";
    a += "<DeviceInfo>" + fullDevice(2) + "</DeviceInfo>";
    for (const char* t : {"UserName", "EquipNo", "OEMID", "Name", "DevAttr", "Platform", "HwCaps", "Manufacturer",
                          "Model", "CurrentFirmwareVersion", "LatestFirmwareVersion"})
        a += element(t, std::string("r-") + t);
    // A digit and not an "r-" text, because Transport is read as a number and anything else would
    // come out as "0".
    a += element("Transport", "7");
    for (const char* t : {"Server", "User", "Password", "Filename", "CurrentVersion", "LatestVersion"})
        a += element(t, std::string("r-") + t);
    return a + "</WSResponse>";
}

// The result items of each operation and what they export after fullAnswer().
const std::map<int32_t, std::map<uint32_t, std::string>> kResults = {
    {1, {{16, "0"}, {17, "r-Description"}}},
    {2,
     {{11, "r-SessionID"},
      {13, "0"},
      {14, "r-Description"},
      {15, "r-Type"},
      {16, "r-Message"},
      {17, "sip-7"},
      {18, "dom-7"},
      {19, "10.2.0.7"},
      {20, "5067"},
      {29, "stun-7"},
      {30, "3477"},
      {35, "r-Account"},
      {36, "r-AccountPassword"},
      {37, "256"},
      {38, "2"}}},
    {3, {{12, "0"}, {13, "r-Description"}}},
    {4, {{12, "0"}, {13, "r-Description"}, {14, "256"}, {15, "2"}}},
    {5, {{14, "0"}, {15, "r-Description"}}},
    {6, {{14, "0"}, {15, "r-Description"}}},
    {7, {{16, "0"}, {17, "r-Description"}}},
    {8, {{12, "0"}, {13, "r-Description"}}},
    {9, {{17, "0"}, {18, "r-Description"}, {19, "r-UserName"}}},
    {10,
     {{12, "0"},
      {13, "r-Description"},
      {15, "r-Name"},
      {16, "r-OEMID"},
      {17, "r-Manufacturer"},
      {18, "r-Model"},
      {19, "r-CurrentFirmwareVersion"},
      {20, "r-LatestFirmwareVersion"},
      {21, "7"},
      {22, "r-Server"},
      {23, "r-User"},
      {24, "r-Password"},
      {25, "r-Filename"},
      {26, "r-DevAttr"},
      {27, "r-Platform"},
      {28, "r-HwCaps"}}},
    {11, {{12, "0"}, {13, "r-Description"}}},
    {12, {{15, "0"}, {16, "r-Description"}, {17, "r-LatestVersion"}}},
};

// The value a round trip stores under a request field; a confirmation repeats its partner's.
std::string valueFor(const OperationSpec& op, uint32_t field) {
    // A zero in confirms[0] means the operation has no confirmation. Otherwise confirms[1] takes
    // the text of confirms[0], as the two must be equal for the execution to go ahead. All other
    // fields get a text of their own, such as "v11" for 0x11 or "vF00001" for 0xF00001, so swapped
    // elements are noticed.
    if (op.confirms[0] && field == op.confirms[1]) field = op.confirms[0];
    char b[16];
    snprintf(b, sizeof b, "v%X", field);
    return b;
}

// The form of an MD5 hex text: 32 characters, with capitals refused too.
bool isLowerHex32(const std::string& s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

const char* const kAccount = "acct";
const char* const kNewAccount = "newbie";
const char* const kPassword = "s3cret";

// Each operation on a handle made without endpoint or action (so on the cloud host setting), with
// Digest users set: the account password passes the peer's check as MD5 hex (as it is for
// registration), every request item arrives as its element, every result item reads its element,
// and every other id stays refused after the answer.
TEST_F(PeerTest, EveryOperationSendsItsItemsAndReadsItsResults) {
    // The peer knows the existing account by the MD5 hex of its password and the new one by the
    // plain password. An operation that used the wrong form would fail the Digest check and end
    // with 401.
    peer.setUsers({{kAccount, md5Hex(kPassword)}, {kNewAccount, kPassword}});
    peer.setAnswer(fullAnswer());
    for (const OperationSpec& op : operationSpecs()) {
        SCOPED_TRACE(op.transactionName);
        Handle h(RemoteServiceInit(30000, op.operation, nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(h.get());
        const char* account = op.operation == 1 ? kNewAccount : kAccount;
        ASSERT_EQ(addCode(h, item(op.operation, 3), account), 0);
        ASSERT_EQ(addCode(h, item(op.operation, 4), kPassword), 0);
        // Fields 3 and 4 were given real values above because the Digest check depends on them.
        // The other request items are filled from the operation's own table, so an item added
        // there is covered without a change here.
        for (const ItemSpec& s : op.items)
            if (s.kind != Kind::Result) {
                ASSERT_EQ(addCode(h, item(op.operation, s.field), valueFor(op, s.field).c_str()), 0);
            }

        // The peer keeps the requests of all earlier operations, so only the growth in their
        // number can be checked. The handle is new in each round and is therefore challenged each
        // time.
        const size_t before = requestCount();
        ASSERT_EQ(executeCode(h), 0);
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), before + 2); // challenged, then answered with Digest
        const auto& r = requests.back();
        EXPECT_EQ(r.auth, "ok");
        EXPECT_EQ(r.user, account);
        EXPECT_EQ(r.path, op.path);
        EXPECT_EQ(r.header("SOAPAction").value_or(""), "http://" + host() + "/UserService/UserOperation");
        EXPECT_EQ(r.field("Version").value_or("-"), "1.0.0");
        EXPECT_EQ(r.field("TransactionName").value_or("-"), op.transactionName);
        EXPECT_EQ(r.field("SoapConfigData").value_or("-"), "");
        EXPECT_TRUE(isLowerHex32(r.field("Random").value_or(""))) << r.field("Random").value_or("");
        for (const ItemSpec& s : op.items) {
            if (s.kind == Kind::Result) continue;
            const std::string value = valueFor(op, s.field);
            // The EquipAuthenticationCode is the one item sent as the MD5 hex of its text; the
            // others arrive as stored. The absent marker keeps a missing element apart from an
            // empty one.
            EXPECT_EQ(r.field(s.element).value_or("(absent)"),
                      std::string(s.element) == "EquipAuthenticationCode" ? md5Hex(value) : value)
                << s.element;
        }
        // This operation has no UserName among its items, yet the element must be sent and carry
        // the account name.
        if (op.operation == 8) {
            EXPECT_EQ(r.field("UserName").value_or("-"), kAccount);
        }
        // Name and DevAttr must both be present and empty. One that was missing would leave a "-"
        // in the joined text.
        if (op.operation == 10) {
            EXPECT_EQ(r.field("Name").value_or("-") + r.field("DevAttr").value_or("-"), "");
        }
        EXPECT_FALSE(r.field("SessionID") && !findSpec(op, 5)) << "SessionID sent by an operation without it";
        // Hashing is done for the call only; the stored password still reads back in its plain
        // form.
        EXPECT_EQ(text(h, item(op.operation, 4)), kPassword); // stored as given

        // Goes over the low ids once more now that there is an answer. Device items are left to
        // the next test, and request items match neither branch because they were checked as
        // elements above.
        const auto& results = kResults.at(op.operation);
        for (uint32_t field = 0; field < 0x60; ++field) {
            const int32_t id = item(op.operation, field);
            if (isDeviceField(op, field)) continue;
            auto expected = results.find(field);
            const ItemSpec* spec = findSpec(op, field);
            if (expected != results.end()) {
                EXPECT_EQ(text(h, id), expected->second) << "field " << field;
                // A result item stays read-only after the answer has filled it.
                EXPECT_EQ(addCode(h, id, "x"), 3) << "field " << field;
            } else if (!spec) {
                EXPECT_EQ(exportCode(h, id), 3) << "field " << field;
            }
        }
        for (const ItemSpec& s : op.items)
            if (s.kind == Kind::Result) {
                // Catches a result item that was added to the operation's table but has no
                // expected text in kResults.
                EXPECT_TRUE(results.count(s.field)) << "field " << s.field;
            }
    }
}

// The three sources of devices: both lists by index and field (64 ids apart), and AddDevice's
// answered record by field.
TEST_F(PeerTest, DevicesExportByIndexAndField) {
    peer.setAnswer(fullAnswer());
    const struct {
        int32_t operation;
        uint32_t base;
        int devices; // listed devices; 0: the answered record (device 2)
    } sources[] = {{2, 0x27, 2}, {4, 0x10, 2}, {5, 0x10, 0}};
    for (const auto& s : sources) {
        SCOPED_TRACE(s.operation);
        Handle h(s.operation);
        // Stores whatever the three operations may require. Not every operation has to list all
        // five fields, so a refusal is ignored; an item that is really needed and missing would
        // show in the execution below.
        for (uint32_t f : {3u, 4u, 5u, 9u, 10u})
            RemoteServiceAdd(h, item(s.operation, f), "x", 1);
        ASSERT_EQ(executeCode(h), 0);
        // The answered record has no index, so it is walked as a single device and only over its
        // 32 fields.
        const int indexes = s.devices ? s.devices : 1;
        for (int index = 0; index < indexes; ++index) {
            for (uint32_t f = 0; f < (s.devices ? 64u : 32u); ++f) {
                // Devices lie 64 ids apart although only fields up to 31 are in use. For login,
                // device 1 starts at 0x27 + 64 = 0x67, which makes its EquipNo item 0x2000067.
                // Fields 32 to 63 of a listed device have no expected text and must give 3, not
                // run on into the next device.
                const int32_t id = item(s.operation, s.base + index * 64 + f);
                const auto expected = deviceFieldExport(s.devices ? index : 2, f);
                if (expected)
                    EXPECT_EQ(text(h, id), *expected) << "device " << index << " field " << f;
                else
                    EXPECT_EQ(exportCode(h, id), 3) << "device " << index << " field " << f;
            }
        }
        // Index 2 of a list with two devices gives 3. Code 8 is kept for a list that has no device
        // at all.
        if (s.devices) { // past the last
            EXPECT_EQ(exportCode(h, item(s.operation, s.base + 2 * 64)), 3);
        }
    }
    Handle removed(6); // RemoveDevice keeps no record
    for (uint32_t f : {5u, 9u})
        RemoteServiceAdd(removed, item(6, f), "x", 1);
    ASSERT_EQ(executeCode(removed), 0);
    EXPECT_EQ(exportCode(removed, item(6, 0x10)), 3);
}

// As the application logs in: items, Execute, SessionID into 128 bytes, the server and account
// items, the count, then each device's items; on a refusal the service's Code.
TEST_F(PeerTest, LoginAsTheApplicationRunsIt) {
    peer.setUsers({{kAccount, md5Hex(kPassword)}});
    // 127 characters plus the terminator fill the 128-byte buffer below exactly; one more
    // character would be cut.
    const std::string session(127, 's');
    peer.setAnswer(okAnswer(element("SessionID", session) + "<UserConfigInfo>" + sipServer("SipServer", "1") +
                            stunServer("StunServer", "1") + element("Account", "sip-acc") +
                            element("Password", "sip-pw") + "</UserConfigInfo>" + deviceList(3)));
    Handle h(RemoteServiceInit(30000, 2, "en_US", "ISO-8859-1", nullptr, nullptr));
    // The ids are written out as numbers on purpose, so a change in how ids are put together
    // cannot pass unseen by changing the test along with the code.
    ASSERT_EQ(RemoteServiceAdd(h, 0x2000003, kAccount, 1), 0);
    ASSERT_EQ(RemoteServiceAdd(h, 0x2000004, kPassword, 1), 0);
    ASSERT_EQ(RemoteServiceAdd(h, 0x2000009, "17", 1), 0);
    ASSERT_EQ(RemoteServiceExecute(h), 0);
    char sessionId[128];
    ASSERT_EQ(RemoteServiceExport(h, 0x200000B, sessionId, sizeof sessionId), 0);
    EXPECT_EQ(sessionId, session);
    EXPECT_EQ(text(h, 0x2000011) + " " + text(h, 0x2000012) + " " + text(h, 0x2000013) + " " + text(h, 0x2000014),
              "sip-1 dom-1 10.2.0.1 5061");
    EXPECT_EQ(text(h, 0x200001D) + " " + text(h, 0x200001E), "stun-1 3471");
    EXPECT_EQ(text(h, 0x2000023) + " " + text(h, 0x2000024), "sip-acc sip-pw");
    // Item 0x26 is the number of devices received. Item 0x25 next to it gives the limit of 256
    // however many came, so it cannot serve as the bound of the loop.
    const int count = std::stoi(text(h, 0x2000026));
    ASSERT_EQ(count, 3);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(text(h, REMOTE_SERVICE_LOGIN_DEVICE(i, DEVICE_FIELD_EQUIP_NO)), "dev-" + std::to_string(i));
    const auto last = peer.requests().back();
    EXPECT_EQ(last.auth, "ok");
    EXPECT_EQ(last.field("OEMID").value_or(""), "17");
    // The character set given to RemoteServiceInit goes out with the request although no item was
    // stored for it.
    EXPECT_EQ(last.field("CharSet").value_or(""), "ISO-8859-1");

    peer.setAnswer(
        "<WSResponse><ErrorInfo><Code>1012</Code><Description>locked</Description></ErrorInfo></WSResponse>");
    // The same handle is executed again with its stored items. A refusal by the service gives the
    // handle code 1; the service's own code is read from item 0x0D.
    ASSERT_EQ(RemoteServiceExecute(h), -1);
    // Has to come before the exports below, since a successful export sets the handle's code back
    // to 0.
    ASSERT_EQ(RemoteServiceQueryErrorCode(h), 1);
    EXPECT_EQ(text(h, 0x200000D), "1012");
    EXPECT_EQ(text(h, 0x200000E), "locked");
}

// Without endpoint and SOAP action (all items removed) the call falls back on WsAgent's defaults.
TEST_F(PeerTest, RemovedEndpointLeavesWsAgentsDefault) {
    peer.setAnswer(okAnswer());
    // The handle starts with an endpoint of its own, so the path seen at the peer shows that
    // RemoveAll really dropped it. The host still comes from the cloud host setting.
    Handle h(3, peer.url("/elsewhere").c_str());
    ASSERT_EQ(RemoteServiceRemoveAll(h), 0);
    ASSERT_EQ(addCode(h, item(3, 5), "sess"), 0);
    ASSERT_EQ(executeCode(h), 0);
    const auto r = peer.requests().back();
    EXPECT_EQ(r.path, "/useradmin/soapservice");
    EXPECT_EQ(r.header("SOAPAction").value_or(""), "http://" + host() + "/UserService/UserOperation");
}

// One handle is used for all three executions, so a value made once in RemoteServiceInit and sent
// again would fail the comparisons.
TEST_F(PeerTest, EveryExecutionSendsANewRandom) {
    peer.setAnswer(okAnswer());
    Handle h(3);
    ASSERT_EQ(addCode(h, item(3, 5), "sess"), 0);
    std::vector<std::string> randoms;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(executeCode(h), 0);
        randoms.push_back(peer.requests().back().field("Random").value_or(""));
        EXPECT_TRUE(isLowerHex32(randoms.back())) << randoms.back();
    }
    EXPECT_NE(randoms[0], randoms[1]);
    EXPECT_NE(randoms[1], randoms[2]);
    EXPECT_NE(randoms[0], randoms[2]);
}

// A missing required item or an unequal confirmation stops the execution before any request:
// code 3, no request at the peer, and result items give 3 as before an answer.
TEST_F(PeerTest, RequiredItemsAndConfirmationsAreCheckedBeforeTheCall) {
    peer.setAnswer(okAnswer());
    for (const OperationSpec& op : operationSpecs()) {
        SCOPED_TRACE(op.transactionName);
        Handle h(op.operation);
        // Fields 3 and 4 are stored for every operation, so each run begins with a complete set of
        // items.
        for (uint32_t field = 3; field <= 4; ++field)
            ASSERT_EQ(addCode(h, item(op.operation, field), "x"), 0);
        for (const ItemSpec& s : op.items)
            if (s.kind != Kind::Result) {
                ASSERT_EQ(addCode(h, item(op.operation, s.field), valueFor(op, s.field).c_str()), 0);
            }
        // The lowest result item of the operation. For login that is 11, the SessionID, and for
        // the others the answer's Code; either will do, as it only serves to see whether results
        // can be read.
        const int32_t codeItem = item(op.operation, kResults.at(op.operation).begin()->first);
        size_t before = requestCount();
        // A complete set must pass first, or the refusals below could have another cause. No users
        // are set at the peer, so there is no challenge and a call is a single request.
        ASSERT_EQ(executeCode(h), 0);
        ASSERT_EQ(requestCount(), before + 1);

        std::vector<uint32_t> optional; // request items whose absence is no reason to stop
        // Steps through 1 to 0x40, then jumps to 0xF00001 and ends after 0xF00002, which skips the
        // millions of ids in between.
        for (uint32_t field = 1; field <= 0xF00002; field = field == 0x40 ? 0xF00001 : field + 1) {
            const ItemSpec* spec = findSpec(op, field);
            // Endpoint and action are left out because a call without them is not stopped; it goes
            // to a default address instead.
            if (!spec || spec->kind == Kind::Result || field <= 2) continue;
            const bool required = std::find(op.required.begin(), op.required.end(), field) != op.required.end();
            // The text is put back at the end of each round, so exactly one item is missing at a
            // time.
            const std::string kept = text(h, item(op.operation, field));
            ASSERT_EQ(RemoteServiceRemove(h, item(op.operation, field)), 0);
            before = requestCount();
            EXPECT_EQ(executeCode(h), required ? 3 : 0) << "without field " << field;
            EXPECT_EQ(requestCount(), before + (required ? 0 : 1)) << "without field " << field;
            if (required) {
                // Earlier rounds did get an answer. Code 3 here shows that a stopped execution
                // also drops those results, so they cannot be taken for results of the new
                // attempt.
                EXPECT_EQ(exportCode(h, codeItem), 3);
            }
            ASSERT_EQ(addCode(h, item(op.operation, field), kept.c_str()), 0);
        }
        if (op.confirms[0]) {
            // "vX" cannot equal the partner's text, because valueFor writes only hex digits after
            // the v.
            ASSERT_EQ(addCode(h, item(op.operation, op.confirms[1]), "vX"), 0);
            before = requestCount();
            EXPECT_EQ(executeCode(h), 3);
            EXPECT_EQ(requestCount(), before);
            EXPECT_EQ(exportCode(h, codeItem), 3);
        }
    }
}

// The service's Code is compared as text, not as a number: "00" and " 0" are failures although
// both would convert to zero, and so are an empty and a missing Code. All of them give the handle
// code 1, and the text is still exported exactly as it came.
TEST_F(PeerTest, OnlyCodeZeroIsSuccess) {
    const struct {
        const char* answer;
        int32_t code;
        const char* exportedCode;
    } cases[] = {
        {"<WSResponse><ErrorInfo><Code>0</Code><Description>ok</Description></ErrorInfo></WSResponse>", 0, "0"},
        {"<WSResponse><ErrorInfo><Code>00</Code><Description>ok</Description></ErrorInfo></WSResponse>", 1, "00"},
        {"<WSResponse><ErrorInfo><Code></Code><Description>ok</Description></ErrorInfo></WSResponse>", 1, ""},
        {"<WSResponse><ErrorInfo><Code> 0</Code><Description>ok</Description></ErrorInfo></WSResponse>", 1, " 0"},
        {"<WSResponse><ErrorInfo><Code>-1</Code><Description>ok</Description></ErrorInfo></WSResponse>", 1, "-1"},
        {"<WSResponse></WSResponse>", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        peer.setAnswer(c.answer);
        Handle h(8);
        ASSERT_EQ(addCode(h, item(8, 3), kAccount), 0);
        EXPECT_EQ(executeCode(h), c.code);
        EXPECT_EQ(text(h, item(8, 12)), c.exportedCode);
    }
}

// A failed call: its result is the code, the results read empty, and the code stays until the
// handle's next export.
TEST_F(PeerTest, AFailedCallPassesItsResultOn) {
    peer.setUsers({{kAccount, md5Hex(kPassword)}});
    peer.setAnswer(fullAnswer());
    Handle h(4);
    ASSERT_EQ(addCode(h, item(4, 3), kAccount), 0);
    ASSERT_EQ(addCode(h, item(4, 4), "wrong"), 0);
    ASSERT_EQ(addCode(h, item(4, 5), "sess"), 0);
    EXPECT_EQ(RemoteServiceExecute(h), -1);
    // The HTTP status of the rejected login becomes the handle's code, and asking twice shows that
    // the query leaves it there.
    EXPECT_EQ(RemoteServiceQueryErrorCode(h), 401);
    EXPECT_EQ(RemoteServiceQueryErrorCode(h), 401);
    // This export fails for a reason of its own, so its 8 replaces the 401. The code of a failed
    // execution has to be read before any result item.
    EXPECT_EQ(exportCode(h, item(4, 16)), 8); // no device
    EXPECT_EQ(RemoteServiceQueryErrorCode(h), 8);
    // After a call that was made and failed, the results read as empty texts and the count as "0".
    // That differs from a handle that never executed or was stopped before the call, where they
    // give 3.
    for (uint32_t field : {12u, 13u})
        EXPECT_EQ(text(h, item(4, field)), "");
    EXPECT_EQ(text(h, item(4, 15)), "0");

    ASSERT_EQ(addCode(h, item(4, 4), kPassword), 0);
    // The password is right by now, so what fails is the service itself: a Server fault gives code
    // 2.
    peer.setFaultCode("SOAP-ENV:Server");
    EXPECT_EQ(executeCode(h), 2);
    // The fault is switched off first so that the plain HTTP answer is what the call meets. Its
    // status, 404, becomes the code, as 401 did.
    peer.setFault(false);
    peer.setRawAnswer(vq::test::CloudService::httpAnswer(404, {}, "gone"));
    EXPECT_EQ(executeCode(h), 404);
    EXPECT_EQ(text(h, item(4, 12)), "");
}

// An element that is missing and one that is empty must give the same defaults. Transport is read
// as a number, so "x1" falls back to "0", while an empty name simply stays empty.
TEST_F(PeerTest, DeviceInformationDefaults) {
    const struct {
        const char* answer;
        const char* platform;
        const char* hwCaps;
        const char* name;
        const char* transport;
    } cases[] = {
        {"", "ZEP6710", "0xFFFFFFFF", "", "0"},
        {"<Name></Name><Platform></Platform><HwCaps></HwCaps><Transport>x1</Transport>", "ZEP6710", "0xFFFFFFFF", "",
         "0"},
        {"<Name>Hall</Name><Platform>P2</Platform><HwCaps>0x7</HwCaps><Transport>3</Transport>", "P2", "0x7", "Hall",
         "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        peer.setAnswer(okAnswer(c.answer));
        Handle h(10);
        ASSERT_EQ(addCode(h, item(10, 5), "sess"), 0);
        ASSERT_EQ(addCode(h, item(10, 14), "SN-1"), 0);
        ASSERT_EQ(executeCode(h), 0);
        EXPECT_EQ(text(h, item(10, 27)), c.platform);
        EXPECT_EQ(text(h, item(10, 28)), c.hwCaps);
        EXPECT_EQ(text(h, item(10, 15)), c.name);
        EXPECT_EQ(text(h, item(10, 21)), c.transport);
    }
}

// The list holds up to 256 devices: index 255 is its last item and 256 is out of range; an
// answer without devices gives 8 and count "0", as does a list before any execution.
TEST_F(PeerTest, ListsHoldUpTo256Devices) {
    Handle h(2);
    ASSERT_EQ(addCode(h, item(2, 3), kAccount), 0);
    ASSERT_EQ(addCode(h, item(2, 4), kPassword), 0);
    // Before the first execution the list already answers with 8, while the plain result items of
    // such a handle give 3.
    EXPECT_EQ(exportCode(h, REMOTE_SERVICE_LOGIN_DEVICE(0, 0)), 8);

    // One device more than fits. The answer still counts as a success; dev-256 is dropped and the
    // count reads 256.
    peer.setAnswer(okAnswer(deviceList(257)));
    ASSERT_EQ(executeCode(h), 0);
    EXPECT_EQ(text(h, item(2, 37)), "256");
    EXPECT_EQ(text(h, item(2, 38)), "256");
    EXPECT_EQ(text(h, REMOTE_SERVICE_LOGIN_DEVICE(255, DEVICE_FIELD_EQUIP_NO)), "dev-255");
    // The device was sent without this element, which gives an empty text and not an error.
    EXPECT_EQ(text(h, REMOTE_SERVICE_LOGIN_DEVICE(255, DEVICE_FIELD_LOCAL_ADDR_INFO)), "");
    // Field 32 lies in the unused part of the last device's 64 ids, so it is refused although the
    // device exists.
    EXPECT_EQ(exportCode(h, REMOTE_SERVICE_LOGIN_DEVICE(255, 32)), 3);
    EXPECT_EQ(exportCode(h, REMOTE_SERVICE_LOGIN_DEVICE(256, DEVICE_FIELD_EQUIP_NO)), 3);
    EXPECT_EQ(exportCode(h, REMOTE_SERVICE_LOGIN_DEVICE(4000, DEVICE_FIELD_EQUIP_NO)), 3);

    peer.setAnswer(okAnswer());
    // Each answer replaces the list as a whole. None of the 256 devices may survive, and the code
    // for index 0 goes back to 8.
    ASSERT_EQ(executeCode(h), 0);
    EXPECT_EQ(exportCode(h, REMOTE_SERVICE_LOGIN_DEVICE(0, DEVICE_FIELD_EQUIP_NO)), 8);
    EXPECT_EQ(text(h, item(2, 38)), "0");

    Handle list(4);
    EXPECT_EQ(exportCode(list, REMOTE_SERVICE_LIST_DEVICE(0, DEVICE_FIELD_EQUIP_NO)), 8);
}

// An https endpoint works as WsAgent serves it: the certificate checked against the CA setting,
// the Digest retry inside the TLS connection.
TEST(CloudAcctHttps, LoginOverHttps) {
    // This test does not use the PeerTest fixture, so it has to start its own service and set the
    // namespace itself. The certificate is made anew in a temporary directory.
    vq::test::TempDir dir("cloudacct-tls");
    ASSERT_TRUE(vq::test::CloudService::makeCertificate(dir.path()));
    vq::test::CloudService::Options o = peerOptions();
    // A certificate file makes the service speak TLS; its url then begins with https.
    o.certFile = dir.file("server.pem");
    vq::test::CloudService service(o);
    ASSERT_TRUE(service.running());
    service.setUsers({{kAccount, md5Hex(kPassword)}});
    service.setAnswer(okAnswer(element("SessionID", "over-tls")));
    setenv("VQ_CLOUD_NAMESPACE", kServiceNamespace.c_str(), 1);
    // The client must be told to accept the certificate just made, since no public authority
    // vouches for it. This has to happen before the execution.
    setenv("VQ_CLOUD_CA_FILE", dir.file("cert.pem").c_str(), 1);
    Handle h(2, service.url().c_str());
    // Without this check the test could pass over plain HTTP and say nothing about TLS.
    ASSERT_EQ(service.url().rfind("https://", 0), 0u);
    ASSERT_EQ(addCode(h, item(2, 3), kAccount), 0);
    ASSERT_EQ(addCode(h, item(2, 4), kPassword), 0);
    EXPECT_EQ(executeCode(h), 0);
    EXPECT_EQ(text(h, item(2, 11)), "over-tls");
    // Guards the back() below, which is undefined on an empty list.
    ASSERT_FALSE(service.requests().empty());
    EXPECT_EQ(service.requests().back().auth, "ok");
    // Taken back so that tests running later in the same process do not look for a CA file in the
    // temporary directory.
    unsetenv("VQ_CLOUD_CA_FILE");
}

} // namespace
