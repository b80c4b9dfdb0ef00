// Handles before any execution: which operations and locale pairs make one, the default endpoints,
// the item ids of every operation, the text tests, the export buffer, the codes, and pointers that
// are not live handles. Also the text forms of the device fields.
#include <cstdlib>
#include <cstring>

#include "Handles.h"

using namespace cloudacct::test;

namespace {

// Both locale arguments are judged as one pair: both null, both empty, en_US with ISO-8859-1, or
// zh_CN with GBK. Half a pair is refused even when the given half is a known one, so en_US with a
// null or empty character set makes no handle. The operation is checked too: 1 and 12 are the ends
// of the range, while -1, 0 and 13 give null.
TEST(CloudAcctInit, TakesOperationsOneToTwelveAndTwoLocalePairs) {
    const struct {
        int32_t operation;
        const char* locale;
        const char* charSet;
        bool made;
    } cases[] = {
        {0, nullptr, nullptr, false},      {13, nullptr, nullptr, false},
        {-1, nullptr, nullptr, false},     {1, nullptr, nullptr, true},
        {12, nullptr, nullptr, true},      {2, "", "", true},
        {2, "en_US", "ISO-8859-1", true},  {2, "zh_CN", "GBK", true},
        {2, "en_US", "GBK", false},        {2, "zh_CN", "ISO-8859-1", false},
        {2, "en_US", nullptr, false},      {2, "en_US", "", false},
        {2, nullptr, "GBK", false},        {2, "", "GBK", false},
        {2, "EN_us", "ISO-8859-1", false}, // byte for byte
        {2, "en_US", "iso-8859-1", false}, {2, "en_US ", "ISO-8859-1", false},
    };
    for (const auto& c : cases) {
        Handle h(RemoteServiceInit(30000, c.operation, c.locale, c.charSet, nullptr, nullptr));
        EXPECT_EQ(h.get() != nullptr, c.made)
            << c.operation << " " << (c.locale ? c.locale : "null") << " " << (c.charSet ? c.charSet : "null");
    }
}

TEST(CloudAcctInit, DefaultEndpointAndActionAreOnTheCloudHostSetting) {
    // The setting has to be in place before RemoteServiceInit, since the endpoint and action read
    // back below are fixed without an execution.
    setenv("VQ_CLOUD_SERVICE_HOST", "cloud.test:8080", 1);
    for (const OperationSpec& op : operationSpecs()) {
        SCOPED_TRACE(op.transactionName);
        // The endpoint is passed as an empty text and the action as null; both count as not given,
        // so both defaults appear.
        Handle h(RemoteServiceInit(30000, op.operation, nullptr, nullptr, "", nullptr));
        ASSERT_TRUE(h.get());
        EXPECT_EQ(text(h, item(op.operation, 1)), std::string("http://cloud.test:8080") + op.path);
        EXPECT_EQ(text(h, item(op.operation, 2)), "http://cloud.test:8080/UserService/UserOperation");
    }
    // With the setting gone, the next handle must show the built-in host. This fails if the host
    // from the loop above were remembered between handles.
    unsetenv("VQ_CLOUD_SERVICE_HOST");
    Handle added(RemoteServiceInit(30000, 5, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(text(added, item(5, 1)), "http://soap.vistelo-cloud.example/ipcam/ssservice");
    // Given texts are stored as they are, without the text tests.
    Handle given(RemoteServiceInit(30000, 5, nullptr, nullptr, "http://h/x?a=1&b=2", "urn:act$"));
    // RemoteServiceAdd refuses & and $ in an account name, but these two texts come in through
    // RemoteServiceInit and must read back byte for byte.
    EXPECT_EQ(text(given, item(5, 1)), "http://h/x?a=1&b=2");
    EXPECT_EQ(text(given, item(5, 2)), "urn:act$");
}

// Every field of every operation, and the listed ids of every other operation, on each handle:
// request items are stored, removed and read back; result items cannot be stored and give 3 until
// an execution; list items give 8 (a buffer, no device yet); everything else 3 for every export.
TEST(CloudAcctItems, EveryIdIsListedOrRefusedByEveryExport) {
    std::vector<uint32_t> fields;
    // Walks 0 to 0x5F one by one, which covers the low request and result items and reaches into
    // the device items of the listing operations. The values added after it probe the high ids
    // around 0xF00001 and the largest 24-bit field.
    for (uint32_t f = 0; f < 0x60; ++f)
        fields.push_back(f);
    for (uint32_t f : {0xF00000u, 0xF00001u, 0xF00002u, 0xF00003u, 0xFFFFFFu})
        fields.push_back(f);
    for (const OperationSpec& op : operationSpecs()) {
        // Nothing in this test executes, so the endpoint is only stored and no connection is made
        // to it.
        Handle h(op.operation, "http://127.0.0.1:9/");
        ASSERT_TRUE(h.get());
        for (uint32_t field : fields) {
            SCOPED_TRACE(std::string(op.transactionName) + " field 0x" + [&] {
                char b[16];
                snprintf(b, sizeof b, "%X", field);
                return std::string(b);
            }());
            const int32_t id = item(op.operation, field);
            const ItemSpec* spec = findSpec(op, field);
            // A request item goes through its whole life here: stored, read, removed, read again.
            // After removal it reads as an empty text, not as an error; only the OEMID item turns
            // into "0".
            if (spec && spec->kind != Kind::Result) {
                EXPECT_EQ(addCode(h, id, "v-1"), 0);
                EXPECT_EQ(text(h, id), "v-1");
                EXPECT_EQ(RemoteServiceRemove(h, id), 0);
                EXPECT_EQ(text(h, id), field == op.oemIdField ? "0" : "");
                continue;
            }
            EXPECT_EQ(addCode(h, id, "v-1"), 3);
            EXPECT_EQ(RemoteServiceRemove(h, id), -1);
            EXPECT_EQ(RemoteServiceQueryErrorCode(h), 3);
            // An id at or above the list base counts as a device item however large it is. Even
            // 0xFFFFFF gives 8 on a listing operation, because an empty list is reported before
            // the index or field is looked at.
            const bool listItem = op.deviceListBase && field >= op.deviceListBase && !spec;
            EXPECT_EQ(exportCode(h, id), listItem ? 8 : 3);
        }
        for (const OperationSpec& other : operationSpecs()) {
            if (other.operation == op.operation) continue;
            // The operation number is the top byte of an id, so field 3 is 0x1000003 under
            // operation 1 and 0x2000003 under operation 2. Fields 3 and 4 exist under every
            // operation, which leaves that top byte as the only reason to refuse them here.
            for (uint32_t field : {3u, 4u, 9u, 12u, 0xF00001u}) {
                const int32_t id = item(other.operation, field);
                EXPECT_EQ(addCode(h, id, "v"), 3) << std::hex << id;
                EXPECT_EQ(RemoteServiceRemove(h, id), -1) << std::hex << id;
                EXPECT_EQ(exportCode(h, id), 3) << std::hex << id;
            }
        }
    }
    Handle login(2);
    EXPECT_EQ(addCode(login, 0x1000003, "alice"), 3); // the account name of a registration
}

TEST(CloudAcctItems, TextTestsRefuseMarkupAndLocalBytesWhereNotAllowed) {
    // Each row names an item, a text and whether the item takes it. The bytes from 0x80 up
    // separate items limited to 7 bits from those that take local text, and the markup characters
    // are refused in both kinds. "K\xFC" and "che" are separate literals because a c directly
    // after \xFC would be read as a further hex digit of the escape.
    const struct {
        int32_t operation;
        uint32_t field;
        const char* text;
        bool accepted;
    } cases[] = {
        {2, 3, "alice", true},
        {2, 3, "al&ice", false},
        {2, 3, "al'ice", false},
        {2, 3, "al\"ice", false},
        {2, 3, "<alice", false},
        {2, 3, "alice>", false},
        {2, 3, "$alice", false},
        {2, 3, "caf\x80", false},       // account name: 7-bit only
        {2, 4, "p\xE9sswort", false},   // password too
        {2, 0xF00002, "caf\x80", true}, // FilterContent takes the local code page
        {2, 0xF00002, "caf\x80&", false},
        {2, 0xF00001, "\xC4\xE3", true},
        {4, 0xF00002, "caf\x80", true},
        {11, 15,
         "K\xFC"
         "che",
         true}, // ConfigureDeviceInfo's Name
        {11, 26, "\xE9t\xE9", true},
        {11, 14, "SN\x80", false}, // its EquipNo does not
        {1, 18, "J\xF6rg", true},
        {1, 19, "\xB5", true},
        {1, 9, "J\xF6rg", false},
        {12, 11, "Fabricant \xE9", true},
        {12, 10, "Mod\xE8le", false},
        {3, 5, "sess:1/2=3;4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Handle h(c.operation);
        const int32_t id = item(c.operation, c.field);
        // A known text is stored first, so a refusal can be seen to leave the old value in place
        // instead of clearing it or storing part of the new one.
        ASSERT_EQ(addCode(h, id, "earlier"), 0);
        EXPECT_EQ(addCode(h, id, c.text), c.accepted ? 0 : 3);
        EXPECT_EQ(text(h, id), c.accepted ? c.text : "earlier");
    }
}

TEST(CloudAcctItems, AnEmptyTextRemovesTheItem) {
    // Null and "" must behave alike: the call succeeds with code 0 and the stored text is gone,
    // even for the account name, which an execution of this operation needs.
    for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
        Handle h(2);
        ASSERT_EQ(addCode(h, item(2, 9), "77"), 0);
        ASSERT_EQ(addCode(h, item(2, 3), "alice"), 0);
        EXPECT_EQ(addCode(h, item(2, 9), empty), 0);
        EXPECT_EQ(addCode(h, item(2, 3), empty), 0);
        EXPECT_EQ(text(h, item(2, 9)), "0"); // OEMID while none is stored
        EXPECT_EQ(text(h, item(2, 3)), "");
    }
}

TEST(CloudAcctItems, RemoveAllDropsEveryRequestItemEndpointIncluded) {
    Handle h(5);
    ASSERT_EQ(addCode(h, item(5, 9), "SN1"), 0);
    ASSERT_EQ(addCode(h, item(5, 11), "12"), 0);
    // Makes sure there was an endpoint to lose; otherwise the empty text expected after RemoveAll
    // would prove nothing. The default does not come back afterwards.
    ASSERT_NE(text(h, item(5, 1)), "");
    EXPECT_EQ(RemoteServiceRemoveAll(h), 0);
    EXPECT_EQ(RemoteServiceQueryErrorCode(h), 0);
    EXPECT_EQ(text(h, item(5, 1)), "");
    EXPECT_EQ(text(h, item(5, 2)), "");
    EXPECT_EQ(text(h, item(5, 9)), "");
    // Like OEMID, this item reads "0" and not "" while nothing is stored.
    EXPECT_EQ(text(h, item(5, 11)), "0");
}

// The size counts the terminator, so a buffer of n bytes takes at most n - 1 characters: 5 gives
// "0123", 10 loses the final 9, and 11 is the first to hold all ten digits. A cut text is still a
// success, so a caller gets no sign of it from the result. Zero and negative sizes are refused
// with 3.
TEST(CloudAcctItems, ExportsAreCutToTheBufferAndZeroFilled) {
    Handle h(3);
    ASSERT_EQ(addCode(h, item(3, 5), "0123456789"), 0);
    const struct {
        int32_t size;
        int32_t code;
        const char* text;
    } cases[] = {
        {1, 0, ""}, {2, 0, "0"}, {5, 0, "0123"}, {10, 0, "012345678"}, {11, 0, "0123456789"}, {64, 0, "0123456789"},
        {0, 3, ""}, {-4, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Exported e = exportItem(h, item(3, 5), c.size);
        // The code is compared only when the export failed; a successful result counts as 0.
        EXPECT_EQ(e.result == 0 ? 0 : e.code, c.code);
        if (c.size > 0) {
            EXPECT_EQ(e.text, c.text);
        }
    }
    // The buffer starts full of 'x', so bytes 10 to 31 are zero only if the export cleared
    // everything behind the ten digits and not just one terminator.
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(RemoteServiceExport(h, item(3, 5), buffer, sizeof buffer), 0);
    for (size_t i = 10; i < sizeof buffer; ++i)
        ASSERT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(RemoteServiceExport(h, item(3, 5), nullptr, 16), -1);
    EXPECT_EQ(RemoteServiceQueryErrorCode(h), 3);
    // An id that is not listed still clears the buffer it was given.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(RemoteServiceExport(h, item(3, 6), buffer, sizeof buffer), -1);
    EXPECT_EQ(buffer[0], 0);
}

TEST(CloudAcctCodes, ACodeStaysUntilTheHandlesNextExport) {
    Handle h(2);
    EXPECT_EQ(RemoteServiceQueryErrorCode(h), 0);
    EXPECT_EQ(RemoteServiceAdd(h, item(2, 3), "a&b", 1), -1);
    // Asking for the code must not reset it, so repeated queries keep giving 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RemoteServiceQueryErrorCode(h), 3);
    Handle other(2); // another handle's calls leave it alone
    EXPECT_EQ(RemoteServiceAdd(other, item(2, 3), "ok", 1), 0);
    EXPECT_EQ(RemoteServiceQueryErrorCode(h), 3);
    // A successful call sets the code back to 0, so a caller has to query it before the next Add,
    // Remove or Export on the same handle.
    EXPECT_EQ(RemoteServiceAdd(h, item(2, 3), "ok", 1), 0);
    EXPECT_EQ(RemoteServiceQueryErrorCode(h), 0);
    EXPECT_EQ(exportCode(h, item(2, 11)), 3); // no answer yet
    EXPECT_EQ(RemoteServiceRemoveAll(h), 0);
    EXPECT_EQ(RemoteServiceQueryErrorCode(h), 0);
}

// Null, a pointer never handed out (even one whose bytes look like a handle's) and a released
// handle: -1 from every export, and nothing read through them (the sanitizer would see it).
TEST(CloudAcctHandles, PointersThatAreNotLiveHandlesGetMinusOne) {
    // Lives on the stack and was never returned by RemoteServiceInit. Its values must not make it
    // pass as a handle, and lastError shows at the end whether anything was written through the
    // pointer.
    struct LookAlike {
        void* mutex = nullptr;
        uint32_t magic = 0x5253434D;
        int32_t lastError = 77;
    } lookAlike;
    Handle released(2);
    // Taken out of the wrapper so that the explicit Uninit is what ends the handle. No new handle
    // may be made between here and the loop: it could get the same address, and freed would then
    // point at a live one.
    RemoteServiceHandle freed = released.release();
    ASSERT_EQ(RemoteServiceUninit(freed), 0);
    const RemoteServiceHandle handles[] = {nullptr, &lookAlike, freed};
    for (RemoteServiceHandle h : handles) {
        char buffer[16] = "untouched";
        EXPECT_EQ(RemoteServiceAdd(h, item(2, 3), "alice", 1), -1);
        EXPECT_EQ(RemoteServiceRemove(h, item(2, 3)), -1);
        EXPECT_EQ(RemoteServiceRemoveAll(h), -1);
        EXPECT_EQ(RemoteServiceExecute(h), -1);
        EXPECT_EQ(RemoteServiceExport(h, item(2, 3), buffer, sizeof buffer), -1);
        // On a live handle even a refused id clears the buffer; with a pointer that is no handle
        // the caller's buffer must stay as it was.
        EXPECT_STREQ(buffer, "untouched");
        EXPECT_EQ(RemoteServiceQueryErrorCode(h), -1);
        EXPECT_EQ(RemoteServiceUninit(h), -1);
    }
    EXPECT_EQ(lookAlike.lastError, 77);
}

TEST(CloudAcctDevices, FieldsExportInTheirTextForms) {
    // Zeroed, so every text not set below is empty. OEMID, Platform and HwCaps are left that way
    // on purpose to bring out their defaults "0", "ZEP6710" and "0xFFFFFFFF".
    DeviceInfoRecord d{};
    std::strcpy(d.EquipNo, "SN-1");
    std::strcpy(d.Name, "Porch");
    std::strcpy(d.Account, "acc");
    d.Online = 5;
    d.NAT = 3;
    std::strcpy(d.SipIpAddr, "10.0.0.9");
    d.SipPort = 5062;
    std::strcpy(d.SipServer.Name, "sip");
    std::strcpy(d.SipServer.Domain, "sip.d");
    std::strcpy(d.SipServer.IP, "10.0.0.1");
    std::strcpy(d.SipServer.Port, "5060");
    // SipServerEx1 and StunServerEx2 get texts although no field exports them; a field in the gaps
    // 12 to 19 or 22 to 25 that did reach them would be noticed.
    std::strcpy(d.SipServerEx1.Name, "ex1");
    std::strcpy(d.StunServer.Server, "stun");
    std::strcpy(d.StunServer.Port, "3478");
    std::strcpy(d.StunServerEx2.Port, "9");
    std::strcpy(d.DevAttr, "attr");
    std::strcpy(d.CurrentFirmwareVersion, "1.2.3");
    std::strcpy(d.Hairpin, "1");
    std::memset(d.LocalAddrInfo, 'L', sizeof d.LocalAddrInfo); // no terminator: 63 are read
    // Indexed by field number. A null entry means the field is refused, except 31, which the loop
    // checks by itself because its text is the 63 L's.
    const char* const expected[32] = {
        "SN-1",  "Porch", "acc",   "1",     "0",     "3",       "10.0.0.9",   "5062",  "sip",   "sip.d", "10.0.0.1",
        "5060",  nullptr, nullptr, nullptr, nullptr, nullptr,   nullptr,      nullptr, nullptr, "stun",  "3478",
        nullptr, nullptr, nullptr, nullptr, "attr",  "ZEP6710", "0xFFFFFFFF", "1.2.3", "1",     nullptr};
    // Runs on to 39 to show that numbers past the last field, 31, are refused too.
    for (uint32_t field = 0; field < 40; ++field) {
        SCOPED_TRACE(field);
        std::string t;
        const bool exported = cloudacct::deviceFieldText(d, field, &t);
        if (field == 31) {
            EXPECT_TRUE(exported);
            EXPECT_EQ(t, std::string(63, 'L'));
        } else if (field < 32 && expected[field]) {
            EXPECT_TRUE(exported);
            EXPECT_EQ(t, expected[field]);
        } else {
            EXPECT_FALSE(exported);
        }
    }
    // Online becomes "1" for any nonzero value, negative ones included. NAT keeps 0 to 4 and turns
    // everything outside into 4, so -1 and 7 both read "4". A negative port reads "0", while 65535
    // passes unchanged.
    const struct {
        int32_t online, nat, sipPort;
        const char *onlineText, *natText, *sipPortText;
    } numbers[] = {
        {0, 0, 0, "0", "0", "0"},
        {1, 4, 1, "1", "4", "1"},
        {-3, -1, -5, "1", "4", "0"},
        {2, 7, 65535, "1", "4", "65535"},
        {INT32_MIN, INT32_MIN, INT32_MIN, "1", "4", "0"},
    };
    for (const auto& n : numbers) {
        d.Online = n.online;
        d.NAT = n.nat;
        d.SipPort = n.sipPort;
        std::string online, nat, port;
        cloudacct::deviceFieldText(d, 3, &online);
        cloudacct::deviceFieldText(d, 5, &nat);
        cloudacct::deviceFieldText(d, 7, &port);
        EXPECT_EQ(online, n.onlineText) << n.online;
        EXPECT_EQ(nat, n.natText) << n.nat;
        EXPECT_EQ(port, n.sipPortText) << n.sipPort;
    }
    // Once the record holds texts of its own they replace the three defaults and are copied as
    // they stand; "0x3" is not widened to eight digits.
    std::strcpy(d.OEMID, "42");
    std::strcpy(d.Platform, "P1");
    std::strcpy(d.HwCaps, "0x3");
    std::string oem, platform, caps;
    cloudacct::deviceFieldText(d, 4, &oem);
    cloudacct::deviceFieldText(d, 27, &platform);
    cloudacct::deviceFieldText(d, 28, &caps);
    EXPECT_EQ(oem + " " + platform + " " + caps, "42 P1 0x3");
}

} // namespace
