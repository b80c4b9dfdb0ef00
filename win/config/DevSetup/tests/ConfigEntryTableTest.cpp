// The config entry table pinned by its counts and rows, the value checks of its rows, and the
// entry list both entry families share: charges, message lines and the merge of answers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/ConfigError.h"
#include "devsetup/ConfigEntryList.h"
#include "devsetup/ConfigEntryTable.h"
#include "devsetup/LanReply.h"
#include "w32/windows.h"

namespace {

using namespace devsetup;

// The row of that name in the block, by a walk of the whole table.
const ConfigEntryRow* rowNamed(const char* name, bool remote = false) {
    // The remote block fills the first kRemoteEntryRows rows and the local block the rest. Names
    // repeat across the blocks, so the flag decides which stretch is walked; for a shared name, a
    // walk over both would stop at the remote row. The pointer leads into the table itself, and
    // null means that the block has no such name.
    const auto table = configEntryTable();
    const size_t from = remote ? 0 : kRemoteEntryRows;
    const size_t to = remote ? kRemoteEntryRows : table.size();
    for (size_t i = from; i < to; ++i)
        if (std::strcmp(table[i].name, name) == 0) return &table[i];
    return nullptr;
}

TEST(ConfigEntryTable, IsPinnedByItsCounts) {
    const auto table = configEntryTable();
    // A wrong size stops the test here, because the index of the last row further down counts on
    // both blocks being complete.
    ASSERT_EQ(table.size(), 267u);
    size_t unusable = 0, long128 = 0, yesNo = 0, localText = 0, noValue = 0;
    // One set for each block: a name has to be unique within its block, while the same name in
    // both blocks is expected.
    std::set<std::string> remoteNames, localNames;
    for (size_t i = 0; i < table.size(); ++i) {
        const ConfigEntryRow& row = table[i];
        const bool remote = i < kRemoteEntryRows;
        // IDs run without gaps inside a block, so an ID is the block's first ID plus the row's
        // place in the block. The last local row, index 266, gives 0x0C00000C + (266 - 48) =
        // 0x0C0000E6, the value checked after the loop.
        EXPECT_EQ(row.id, remote ? kRemoteEntryFirstId + i : kLocalEntryFirstId + (i - kRemoteEntryRows)) << row.name;
        // Addresses are compared, not contents: a lookup that handed out a copy, or the twin from
        // the other block, would fail.
        EXPECT_EQ(remote ? remoteEntryRow(row.id) : localEntryRow(row.id), &row) << row.name;
        EXPECT_TRUE(row.maxLength == 32 || row.maxLength == 128) << row.name;
        EXPECT_EQ(std::strncmp(row.name, "CONFIG_", 7), 0) << row.name;
        EXPECT_TRUE((remote ? remoteNames : localNames).insert(row.name).second) << row.name;
        // Each condition adds 0 or 1, so these totals catch a changed flag or length in rows that
        // have no case of their own. The yes/no total leaves out the remote block.
        unusable += !(row.usage & kEntryUsable);
        noValue += (row.usage & kEntryNoValue) != 0;
        long128 += row.maxLength == 128;
        localText += (row.textFlags & kEntryLocalText) != 0;
        yesNo += !remote && row.check == EntryCheck::YesNo;
    }
    EXPECT_EQ(remoteNames.size(), 48u);
    EXPECT_EQ(localNames.size(), 219u);
    EXPECT_EQ(table[kRemoteEntryRows + kLocalEntryRows - 1].id, 0x0C0000E6u);
    EXPECT_EQ(unusable, 79u);
    EXPECT_EQ(long128, 61u);
    EXPECT_EQ(yesNo, 56u);
    EXPECT_EQ(noValue, 0u);
    EXPECT_EQ(localText, 1u);
    // The total of 1 says that a single row has the local-text flag; this line says which one, and
    // that it has no other text flag.
    EXPECT_EQ(rowNamed("CONFIG_IPCAM_NAME")->textFlags, kEntryLocalText);
    // Every name of the first block stands in the second with the same flags, length and check.
    for (size_t i = 0; i < kRemoteEntryRows; ++i) {
        // With the flag left at its default, rowNamed searches the local block, so the twin is
        // never the remote row itself.
        const ConfigEntryRow* twin = rowNamed(table[i].name);
        ASSERT_NE(twin, nullptr) << table[i].name;
        EXPECT_EQ(twin->usage, table[i].usage) << table[i].name;
        EXPECT_EQ(twin->textFlags, table[i].textFlags) << table[i].name;
        EXPECT_EQ(twin->maxLength, table[i].maxLength) << table[i].name;
        EXPECT_EQ(twin->check, table[i].check) << table[i].name;
    }
}

TEST(ConfigEntryTable, RowsByIdInTheirBlocks) {
    // The cases sit on the edges of both blocks: the ID before the first row, the first row, the
    // last one and the ID after it. No fixed offset leads from a remote ID to its local twin:
    // CONFIG_VIDEO_TYPE and CONFIG_VIDEO_MFLIP are 47 IDs apart in the remote block (0xFD000006,
    // 0xFD000035) but 132 apart in the local one (0x0C000062, 0x0C0000E6).
    const struct {
        uint32_t id;
        bool remote;
        const char* name; // null: no row
        bool usable;
        uint32_t maxLength;
    } cases[] = {
        {0xFD000005, true, nullptr, false, 0},
        {0xFD000006, true, "CONFIG_VIDEO_TYPE", false, 32},
        {0xFD00000F, true, "CONFIG_VIDEO_FPS", true, 32},
        {0xFD000020, true, "CONFIG_VIDEO2_BRIGHTNESS", false, 32},
        {0xFD000030, true, "CONFIG_USER_EXT1", true, 128},
        {0xFD000035, true, "CONFIG_VIDEO_MFLIP", true, 32},
        {0xFD000036, true, nullptr, false, 0},
        {0x0C00000C, true, nullptr, false, 0}, // a type-12 id is no remote entry
        {0x0C00000B, false, nullptr, false, 0},
        {0x0C00000C, false, "CONFIG_IPCAM_NAME", true, 128},
        {0x0C00000D, false, "CONFIG_IPCAM_CHARSET", false, 32},
        {0x0C000013, false, "CONFIG_ETHERNET_MAC_ADDR", true, 32},
        {0x0C000014, false, "CONFIG_ETHERNET_IP_STATIC", false, 32},
        {0x0C000062, false, "CONFIG_VIDEO_TYPE", false, 32},  // the first block again, from row 134 on
        {0x0C000085, false, "CONFIG_AUDIO_ENABLE", true, 32}, // its 36th name
        {0x0C000086, false, "CONFIG_AUDIO_ALLAVAILABLE", true, 32},
        {0x0C0000B8, false, "CONFIG_SNAPSHOT_INTERVAL", true, 32},
        {0x0C0000C2, false, "CONFIG_ADMIN_PASSWORD", false, 128},
        {0x0C0000D8, false, "CONFIG_PRODUCT_RESERVED2", false, 128},
        {0x0C0000E6, false, "CONFIG_VIDEO_MFLIP", true, 32},
        {0x0C0000E7, false, nullptr, false, 0},
        {0xFD00000F, false, nullptr, false, 0},
    };
    for (const auto& c : cases) {
        const ConfigEntryRow* row = c.remote ? remoteEntryRow(c.id) : localEntryRow(c.id);
        // Without a row there is nothing to compare, so usable and maxLength are mere fillers in
        // these cases.
        if (!c.name) {
            EXPECT_EQ(row, nullptr) << std::hex << c.id;
            continue;
        }
        ASSERT_NE(row, nullptr) << std::hex << c.id;
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ((row->usage & kEntryUsable) != 0, c.usable) << c.name;
        EXPECT_EQ(row->maxLength, c.maxLength) << c.name;
    }
}

TEST(ConfigEntryValueCheck, AFewRowsOfEachKindOfCheck) {
    // The local-text cases give their bytes in code page 1252, where 0xE9 is é. The page found
    // here is kept so that it can be put back after the last check.
    const UINT page = GetACP();
    ASSERT_TRUE(W32SetACP(1252));
    // Longer than the row's 128 bytes: CONFIG_USER_EXT1 accepts it and keeps the first 127, so an
    // overlong value is cut, not refused.
    const std::string ext(200, 'x');
    const struct {
        const char* name;
        bool remote;
        // The range cases tell decimal reading from its lookalikes. For CONFIG_VIDEO_FPS, 1 to 30,
        // the text 031 would pass as octal 25 but is refused as 31, and 0x1E would pass as
        // hexadecimal 30 but is no decimal number. 030 passes as 30 and is kept with its leading
        // zero.
        std::string value;
        bool accepted;
        // The text handed back can differ from the input: cut to the length limit, or turned from
        // the code page into UTF-8.
        std::string kept;         // when accepted
        // Separates a row's check from the refusal its missing usable flag brings: utf-8 for
        // CONFIG_IPCAM_CHARSET passes with this set and is refused without it.
        bool forceUsable = false; // the check of a row the table marks unusable
    } cases[] = {
        // Ranges read as one whole decimal number, beside the digits set.
        {"CONFIG_VIDEO_FPS", false, "30", true, "30"},
        {"CONFIG_VIDEO_FPS", false, "1", true, "1"},
        {"CONFIG_VIDEO_FPS", false, "31", false, ""},
        {"CONFIG_VIDEO_FPS", false, "0", false, ""},
        {"CONFIG_VIDEO_FPS", false, "0x1E", false, ""},
        {"CONFIG_VIDEO_FPS", false, "030", true, "030"},
        {"CONFIG_VIDEO_FPS", false, "031", false, ""},
        {"CONFIG_VIDEO_FPS", true, "31", false, ""},
        {"CONFIG_VIDEO_FPS", true, "30", true, "30"},
        {"CONFIG_VIDEO_BRIGHTNESS", false, "255", true, "255"},
        {"CONFIG_VIDEO_BRIGHTNESS", false, "0999", false, ""},
        {"CONFIG_VIDEO_BRIGHTNESS", false, "abc", false, ""},
        {"CONFIG_VIDEO_BRIGHTNESS", true, "99999999999999999999", false, ""},
        {"CONFIG_LOCALPORT_SIP", false, "1026", true, "1026"},
        {"CONFIG_LOCALPORT_SIP", false, "1025", false, ""},
        {"CONFIG_LOCALPORT_RTP1", false, "30001", false, ""},
        {"CONFIG_DIDO_BEGINHOUR", false, "23", true, "23"},
        {"CONFIG_DIDO_BEGINHOUR", false, "24", false, ""},
        {"CONFIG_MOTION_ENDMIN", false, "60", false, ""},
        {"CONFIG_MOTION_SENSITIVITY", false, "10", true, "10"},
        {"CONFIG_MOTION_LEFT_POS", false, "101", false, ""},
        // Lists, byte for byte.
        {"CONFIG_SNAPSHOT_INTERVAL", false, "3600", true, "3600"},
        {"CONFIG_SNAPSHOT_INTERVAL", false, "2", false, ""},
        {"CONFIG_SNAPSHOT_INTERVAL", false, "060", false, ""},
        {"CONFIG_VIDEO_ENABLE", false, "yes", true, "yes"},
        {"CONFIG_VIDEO_ENABLE", true, "YES", false, ""},
        {"CONFIG_VIDEO_FORMAT", true, "H264", true, "H264"},
        {"CONFIG_VIDEO_FORMAT", false, "h264", false, ""},
        {"CONFIG_VIDEO2_BANDWIDTH", true, "64", true, "64"},
        {"CONFIG_VIDEO_BANDWIDTH", true, "64", false, ""},
        {"CONFIG_WIFI_BITRATE", false, "5.5M", true, "5.5M", true},
        {"CONFIG_WIFI_SECURITY_OPTION", false, "WPA", false, "", true},
        // Character sets.
        {"CONFIG_ETHERNET_MAC_ADDR", false, "0a:1B:2c:3d:4e:5f", true, "0a:1B:2c:3d:4e:5f"},
        {"CONFIG_ETHERNET_MAC_ADDR", false, "0a-1b", false, ""},
        {"CONFIG_SIP_SERVERIPADDR1", false, "10.0.0.1", true, "10.0.0.1"},
        {"CONFIG_SIP_SERVERIPADDR1", false, "10.0.0.1 ", false, ""},
        {"CONFIG_DATETIME_TIMEZONE", false, "+8", true, "+8"},
        {"CONFIG_DATETIME_TIMEZONE", false, "GMT+8", false, ""},
        {"CONFIG_NET_HTTP_PORT", false, "8080", true, "8080"},
        {"CONFIG_AUDIO_INPUTGAIN", true, "-1", false, ""},
        {"CONFIG_IPCAM_CHARSET", false, "utf-8", true, "utf-8", true},
        {"CONFIG_IPCAM_CHARSET", false, "utf 8", false, "", true},
        // Free text and accounts: the forbidden set, the colon for accounts, ASCII, 127 bytes kept.
        {"CONFIG_SIP_ACCOUNT", false, "a:b", true, "a:b"},
        {"CONFIG_SIP_ACCOUNT", false, "a$b", false, ""},
        {"CONFIG_SIP_ACCOUNT", false, "caf\xE9", false, ""},
        {"CONFIG_USER_EXT1", true, ext, true, ext.substr(0, 127)},
        {"CONFIG_USER_EXT2", true, "a<b", false, ""},
        {"CONFIG_ADMIN_USERNAME", false, "root", true, "root", true},
        {"CONFIG_ADMIN_USERNAME", false, "ro:ot", false, "", true},
        // The local-text row: held as UTF-8, never cut inside a character.
        {"CONFIG_IPCAM_NAME", false, "Caf\xE9", true, "Caf\xC3\xA9"},
        {"CONFIG_IPCAM_NAME", false, "Caf\xE9&", false, ""},
        {"CONFIG_IPCAM_NAME", false, std::string(100, '\xE9'), true,
         [] {
             // A hundred é are 100 bytes in code page 1252 but 200 in UTF-8. Of the 127 bytes kept
             // at most, 63 characters take 126; the 64th would need byte 128, so it is left out
             // whole.
             std::string s;
             for (int i = 0; i < 63; ++i)
                 s += "\xC3\xA9";
             return s;
         }()},
        // Unusable rows refuse every value; an empty one is no value.
        {"CONFIG_IPCAM_CHARSET", false, "utf-8", false, ""},
        {"CONFIG_ADMIN_PASSWORD", false, "", false, ""},
        {"CONFIG_VIDEO2_BRIGHTNESS", true, "10", false, ""},
        {"CONFIG_VIDEO_FPS", true, "", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.remote ? " (remote) " : " ") + "\"" + c.value + "\"");
        const ConfigEntryRow* found = rowNamed(c.name, c.remote);
        ASSERT_NE(found, nullptr);
        // A copy, because forcing the usable flag must not touch the table's own row, which other
        // cases read.
        ConfigEntryRow row = *found;
        if (c.forceUsable) {
            // Guards the case itself: once the table marks the row usable, forcing the flag has no
            // purpose and the case needs another look.
            ASSERT_FALSE(row.usage & kEntryUsable);
            row.usage |= kEntryUsable;
        }
        // No case expects this text, so an accepted value that was never written to kept is
        // noticed, even where the expected text is empty.
        std::string kept = "untouched";
        const int32_t code = checkEntryValue(row, c.value.c_str(), &kept);
        EXPECT_EQ(code, c.accepted ? CONFIG_OK : CONFIG_ERROR_ARGUMENT);
        // What kept holds after a refusal is left open here; no case pins it.
        if (c.accepted) {
            EXPECT_EQ(kept, c.kept);
        }
    }
    // A row whose value is only asked for keeps nothing, whatever it is given.
    ConfigEntryRow askOnly = *rowNamed("CONFIG_VIDEO_FPS");
    // The no-value flag goes before the check: 99< is outside 1 to 30 and not even a number, yet
    // the answer is CONFIG_OK and kept is emptied. No row of the table has this flag, as the total
    // of 0 above pins, hence the row made by hand.
    askOnly.usage = kEntryUsable | kEntryNoValue;
    std::string kept = "untouched";
    EXPECT_EQ(checkEntryValue(askOnly, "99<", &kept), CONFIG_OK);
    EXPECT_EQ(kept, "");
    // A null pointer passes on a usable row just as the empty text does.
    EXPECT_EQ(checkEntryValue(*rowNamed("CONFIG_VIDEO_FPS"), nullptr, &kept), CONFIG_OK);
    W32SetACP(page);
}

TEST(ConfigEntryValueCheck, RangeListsReadWholeDecimalsOthersAsTheListCheck) {
    // One function reads two kinds of list. Angle brackets mean a range of whole decimals, where
    // leading zeros do not count: twenty digits ending in 1 lie within 1 to 30, while 0999 is 999
    // and lies outside 0 to 255. Other lists are alternatives between bars, compared as text, so
    // -1 can match there although a range takes no sign.
    const struct {
        const char* value;
        const char* list;
        bool matches;
    } cases[] = {
        {"0", "<0-255>", true},         {"255", "<0-255>", true}, {"256", "<0-255>", false},
        {"0999", "<0-255>", false},     {"030", "<1-30>", true},  {"00000000000000000001", "<1-30>", true},
        {"0x10", "<1-30>", false},      {"+5", "<1-30>", false},  {"5 ", "<1-30>", false},
        {"1026", "<1026-30000>", true}, {"yes", "yes|no", true},  {"YES", "yes|no", false},
        {"", "yes|no", true}, // an empty value matches every list, as CheckTextOfList has it
        {"-1", "-1|1M|2M", true},       {"x", "a||b", false},
    };
    // The gap in a||b is no wildcard: x is refused by that list, although an empty value matches
    // any list.
    for (const auto& c : cases)
        EXPECT_EQ(matchesEntryList(c.value, c.list), c.matches) << c.value << " in " << c.list;
}

// A list of remote entries by name, each with its value.
ConfigEntryList listOf(const std::vector<std::pair<const char*, std::string>>& entries) {
    ConfigEntryList list;
    for (const auto& [name, value] : entries) {
        const ConfigEntryRow* row = rowNamed(name, true);
        // The ASSERT macros of gtest need a function that returns void, so a missing row is
        // reported by EXPECT and then stepped over by hand.
        EXPECT_NE(row, nullptr) << name;
        if (row) {
            // Passing false forbids replacing, so a name given twice by mistake is reported
            // instead of quietly shortening the list.
            EXPECT_EQ(list.add(*row, value, false), CONFIG_OK) << name;
        }
    }
    return list;
}

// The entry names of each message, cut with that budget until every entry went.
std::vector<std::vector<std::string>> messagesOf(ConfigEntryList& list, long budget, bool withValues,
                                                 int32_t* code = nullptr) {
    std::vector<std::vector<std::string>> out;
    // Starts again at the first entry. The flag marks a query, and a query drops the values held
    // in the list, so after a call without values the caller's list has none left.
    list.startExecution(!withValues);
    // A message carries at least one entry, so n entries need at most n messages and one more
    // round that yields the empty text. The bound ends the loop even if nextMessage never reported
    // the end.
    for (size_t round = 0; round <= list.size(); ++round) {
        std::string lines;
        const int32_t rc = list.nextMessage(budget, withValues, &lines);
        // Ends up as the code of the last round: CONFIG_OK when the entries ran out, the error
        // when a message could not be made. Messages cut before the error are still returned.
        if (code) *code = rc;
        if (rc != CONFIG_OK || lines.empty()) break;
        std::vector<std::string> names;
        for (size_t at = lines.find("<entry ID=\""); at != std::string::npos; at = lines.find("<entry ID=\"", at + 1)) {
            // The text searched for is 11 characters long, so at + 11 is the first digit of the
            // ID. Since names starts empty for each message, the numbering has to begin at 1 in
            // each of them.
            EXPECT_EQ(lines.substr(at + 11, lines.find('"', at + 11) - at - 11), std::to_string(names.size() + 1));
            const size_t open = lines.find('>', at) + 1;
            names.push_back(lines.substr(open, lines.find('<', open) - open));
        }
        // Messages are cut by charges, not by the text itself; this checks that the charges never
        // fall short of what is written.
        EXPECT_LE(static_cast<long>(lines.size()), budget);
        out.push_back(names);
    }
    return out;
}

TEST(ConfigEntryList, CutsMessagesByTheChargeOfEachEntry) {
    using Messages = std::vector<std::vector<std::string>>;
    // With values, 127 digits exceed the 32 bytes reserved: the first two entries cost 22 + 127 +
    // 56 = 205 and 206, and the third would pass 446. As a query the four cost 110 + 111 + 108 +
    // 107 = 436 and share one message.
    const std::string longDigits(127, '7');
    const struct {
        const char* what;
        std::vector<std::pair<const char*, std::string>> entries;
        bool withValues;
        // The charges in these cases are name length + reserve + 56: 19 + 32 + 56 = 107 and 16 +
        // 128 + 56 = 200. Order goes before filling: in the third case 200 + 107 leaves room for
        // CONFIG_VIDEO_FPS at 104, but CONFIG_USER_EXT2 stands before it and closes the message.
        Messages messages;
    } cases[] = {
        {"107 bytes each: four fit into 446",
         {{"CONFIG_VIDEO_ENABLE", ""},
          {"CONFIG_VIDEO_FORMAT", ""},
          {"CONFIG_VIDEO_HEIGHT", ""},
          {"CONFIG_VIDEO2_WIDTH", ""},
          {"CONFIG_AUDIO_ENABLE", ""}},
         false,
         {{"CONFIG_VIDEO_ENABLE", "CONFIG_VIDEO_FORMAT", "CONFIG_VIDEO_HEIGHT", "CONFIG_VIDEO2_WIDTH"},
          {"CONFIG_AUDIO_ENABLE"}}},
        {"200 bytes each: two per message",
         {{"CONFIG_USER_EXT1", ""}, {"CONFIG_USER_EXT2", ""}, {"CONFIG_VIDEO_ENABLE", ""}},
         false,
         {{"CONFIG_USER_EXT1", "CONFIG_USER_EXT2"}, {"CONFIG_VIDEO_ENABLE"}}},
        {"the first that does not fit closes the message",
         {{"CONFIG_USER_EXT1", ""}, {"CONFIG_VIDEO_ENABLE", ""}, {"CONFIG_USER_EXT2", ""}, {"CONFIG_VIDEO_FPS", ""}},
         false,
         {{"CONFIG_USER_EXT1", "CONFIG_VIDEO_ENABLE"}, {"CONFIG_USER_EXT2", "CONFIG_VIDEO_FPS"}}},
        {"a value longer than its reserve is charged at its length",
         {{"CONFIG_AUDIO_INPUTGAIN", longDigits},
          {"CONFIG_AUDIO_OUTPUTGAIN", longDigits},
          {"CONFIG_AUDIO_OPTIONS", longDigits},
          {"CONFIG_VIDEO_ENABLE", "yes"}},
         true,
         {{"CONFIG_AUDIO_INPUTGAIN", "CONFIG_AUDIO_OUTPUTGAIN"}, {"CONFIG_AUDIO_OPTIONS", "CONFIG_VIDEO_ENABLE"}}},
        {"a query carries no value and reserves the maximum",
         {{"CONFIG_AUDIO_INPUTGAIN", longDigits},
          {"CONFIG_AUDIO_OUTPUTGAIN", longDigits},
          {"CONFIG_AUDIO_OPTIONS", longDigits},
          {"CONFIG_VIDEO_ENABLE", "yes"}},
         false,
         {{"CONFIG_AUDIO_INPUTGAIN", "CONFIG_AUDIO_OUTPUTGAIN", "CONFIG_AUDIO_OPTIONS", "CONFIG_VIDEO_ENABLE"}}},
        {"nothing to send", {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigEntryList list = listOf(c.entries);
        EXPECT_EQ(messagesOf(list, 446, c.withValues), c.messages);
        // The next execution starts from the first entry again.
        EXPECT_EQ(messagesOf(list, 446, c.withValues), c.messages);
    }
}

TEST(ConfigEntryList, RefusesWhatCanNeverFitOrWouldBreakOut) {
    ConfigEntryList list = listOf({{"CONFIG_VIDEO_ENABLE", "yes"}, {"CONFIG_USER_EXT1", ""}});
    int32_t code = CONFIG_OK;
    // 107 fits, 200 alone does not: the first message goes, the second cannot be made.
    EXPECT_EQ(messagesOf(list, 150, true, &code), (std::vector<std::vector<std::string>>{{"CONFIG_VIDEO_ENABLE"}}));
    EXPECT_EQ(code, CONFIG_ERROR_ARGUMENT);
    // A negative budget has to fail on the first entry; taken as an unsigned size it would be huge
    // and let the whole list through.
    EXPECT_TRUE(messagesOf(list, -1, false, &code).empty());
    EXPECT_EQ(code, CONFIG_ERROR_ARGUMENT);

    // A value the camera answered is sent back only when it cannot leave its element.
    LanReply answer;
    ASSERT_TRUE(answer.parse("<ipcam><params><entry ID=\"1\">CONFIG_VIDEO_ENABLE</entry>"
                             "<value ID=\"1\">a&lt;/value&gt;&lt;x&gt;</value></params></ipcam>"));
    list.takeAnswer(answer);
    // The parser has decoded the escaped brackets, so the list now holds a value that would close
    // its own element if written as it is.
    ASSERT_EQ(list.find(0xFD00000B)->value, "a</value><x>");
    EXPECT_TRUE(messagesOf(list, 446, true, &code).empty());
    EXPECT_EQ(code, CONFIG_ERROR_ARGUMENT);
    // The query drops that value first, so the list can be sent again: 107 + 200 = 307 fits into
    // one message.
    EXPECT_EQ(messagesOf(list, 446, false, &code).size(), 1u); // a query does not send it
}

TEST(ConfigEntryList, WritesNumberedEntryAndValueLines) {
    ConfigEntryList list = listOf({{"CONFIG_VIDEO_ENABLE", "yes"}, {"CONFIG_VIDEO_FPS", ""}});
    std::string lines;
    list.startExecution(false);
    ASSERT_EQ(list.nextMessage(446, true, &lines), CONFIG_OK);
    // An entry without a value still gets its value line, empty and with the same ID as its entry
    // line.
    EXPECT_EQ(lines, "\t\t<entry ID=\"1\">CONFIG_VIDEO_ENABLE</entry>\r\n\t\t<value ID=\"1\">yes</value>\r\n"
                     "\t\t<entry ID=\"2\">CONFIG_VIDEO_FPS</entry>\r\n\t\t<value ID=\"2\"></value>\r\n");
    // Running out of entries is no error: the code stays CONFIG_OK, and the empty text, which has
    // to replace what lines held, is the sign to stop.
    ASSERT_EQ(list.nextMessage(446, true, &lines), CONFIG_OK);
    EXPECT_EQ(lines, "");
    list.startExecution(true); // a query drops the values and sends names only
    ASSERT_EQ(list.nextMessage(446, false, &lines), CONFIG_OK);
    EXPECT_EQ(lines,
              "\t\t<entry ID=\"1\">CONFIG_VIDEO_ENABLE</entry>\r\n\t\t<entry ID=\"2\">CONFIG_VIDEO_FPS</entry>\r\n");
    EXPECT_EQ(list.find(0xFD00000B)->value, "");
}

// A CR in a value goes out as its reference and is charged as written.
TEST(ConfigEntryList, ACarriageReturnInAValueGoesOutAsItsReference) {
    LanReply answer;
    ASSERT_TRUE(answer.parse("<ipcam><params><entry ID=\"1\">CONFIG_VIDEO_ENABLE</entry>"
                             "<value ID=\"1\">a&#13;b</value></params></ipcam>"));
    ConfigEntryList list = listOf({{"CONFIG_VIDEO_ENABLE", "yes"}});
    list.takeAnswer(answer);
    ASSERT_EQ(list.find(0xFD00000B)->value, "a\rb");
    std::string lines;
    list.startExecution(false);
    ASSERT_EQ(list.nextMessage(446, true, &lines), CONFIG_OK);
    // An XML reader turns a bare CR into a line feed, so written raw the value would not come back
    // as it was.
    EXPECT_EQ(lines, "\t\t<entry ID=\"1\">CONFIG_VIDEO_ENABLE</entry>\r\n\t\t<value ID=\"1\">a&#13;b</value>\r\n");
    // Charged at its written length: 127 CRs are 635 bytes, more than a message may hold.
    ASSERT_EQ(list.add(*rowNamed("CONFIG_VIDEO_ENABLE", true), std::string(127, '\r'), true), CONFIG_OK);
    list.startExecution(false);
    EXPECT_EQ(list.nextMessage(446, true, &lines), CONFIG_ERROR_ARGUMENT);
}

TEST(ConfigEntryList, AddReplacesInPlaceOnlyWhenAsked) {
    ConfigEntryList list = listOf({{"CONFIG_VIDEO_ENABLE", "yes"}, {"CONFIG_VIDEO_FPS", "25"}});
    const ConfigEntryRow& enable = *rowNamed("CONFIG_VIDEO_ENABLE", true);
    EXPECT_EQ(list.add(enable, "no", false), CONFIG_ERROR_EXISTS);
    EXPECT_EQ(list.find(enable.id)->value, "yes");
    EXPECT_EQ(list.add(enable, "no", true), CONFIG_OK);
    ASSERT_EQ(list.size(), 2u);
    // Replacing keeps the entry's place, so the order of sending does not change, and the entry
    // still refers to the table's row.
    EXPECT_EQ(list.entries()[0].row, &enable);
    EXPECT_EQ(list.entries()[0].value, "no");
    EXPECT_EQ(list.add(enable, "", true), CONFIG_OK); // an empty value leaves it without one
    EXPECT_EQ(list.entries()[0].value, "");
    EXPECT_TRUE(list.remove(enable.id));
    // A second removal finds nothing and says so. The entry behind the removed one has moved up to
    // index 0.
    EXPECT_FALSE(list.remove(enable.id));
    EXPECT_EQ(list.find(enable.id), nullptr);
    EXPECT_STREQ(list.entries()[0].row->name, "CONFIG_VIDEO_FPS");
}

TEST(ConfigEntryList, AnswersFillEntriesByNamePairedById) {
    // The text old tells an entry the answer left alone from one it emptied: an entry named
    // without a value loses its text, one that is not named keeps it.
    const std::vector<std::pair<const char*, std::string>> held = {
        {"CONFIG_VIDEO_ENABLE", "old"}, {"CONFIG_VIDEO_FPS", "old"}, {"CONFIG_VIDEO_FORMAT", "old"}};
    using Values = std::map<std::string, std::string>;
    const struct {
        const char* what;
        const char* params;
        // The answer is walked by ID upwards from 1, whatever the order of its elements, and the
        // walk ends at the first ID that is missing or has an empty entry. With IDs 1 and 3, the 3
        // is never reached. A name the list does not hold is skipped without ending the walk.
        Values values; // afterwards
    } cases[] = {
        {"in order",
         "<entry ID=\"1\">CONFIG_VIDEO_FPS</entry><value ID=\"1\">25</value>"
         "<entry ID=\"2\">CONFIG_VIDEO_ENABLE</entry><value ID=\"2\">yes</value>",
         {{"CONFIG_VIDEO_ENABLE", "yes"}, {"CONFIG_VIDEO_FPS", "25"}, {"CONFIG_VIDEO_FORMAT", "old"}}},
        {"values before their entries, IDs out of order",
         "<value ID=\"2\">H264</value><value ID=\"1\">30</value>"
         "<entry ID=\"2\">CONFIG_VIDEO_FORMAT</entry><entry ID=\"1\">CONFIG_VIDEO_FPS</entry>",
         {{"CONFIG_VIDEO_ENABLE", "old"}, {"CONFIG_VIDEO_FPS", "30"}, {"CONFIG_VIDEO_FORMAT", "H264"}}},
        {"ID 2 missing: only 1 is read",
         "<entry ID=\"1\">CONFIG_VIDEO_FPS</entry><value ID=\"1\">25</value>"
         "<entry ID=\"3\">CONFIG_VIDEO_ENABLE</entry><value ID=\"3\">yes</value>",
         {{"CONFIG_VIDEO_ENABLE", "old"}, {"CONFIG_VIDEO_FPS", "25"}, {"CONFIG_VIDEO_FORMAT", "old"}}},
        {"an empty entry ends the list",
         "<entry ID=\"1\"></entry><value ID=\"1\">x</value>"
         "<entry ID=\"2\">CONFIG_VIDEO_FPS</entry><value ID=\"2\">25</value>",
         {{"CONFIG_VIDEO_ENABLE", "old"}, {"CONFIG_VIDEO_FPS", "old"}, {"CONFIG_VIDEO_FORMAT", "old"}}},
        {"another name is passed over, an omitted value empties",
         "<entry ID=\"1\">CONFIG_ALARM_ENABLE</entry><value ID=\"1\">yes</value>"
         "<entry ID=\"2\">CONFIG_VIDEO_FPS</entry>"
         "<entry ID=\"3\">CONFIG_VIDEO_ENABLE</entry><value ID=\"3\"></value>",
         {{"CONFIG_VIDEO_ENABLE", ""}, {"CONFIG_VIDEO_FPS", ""}, {"CONFIG_VIDEO_FORMAT", "old"}}},
        {"names match byte for byte, the first entry of an ID counts",
         "<entry ID=\"1\">config_video_fps</entry><value ID=\"1\">1</value>"
         "<entry ID=\"2\">CONFIG_VIDEO_FORMAT</entry><value ID=\"2\">MPEG4</value>"
         "<entry ID=\"2\">CONFIG_VIDEO_FPS</entry><value ID=\"2\">9</value>",
         {{"CONFIG_VIDEO_ENABLE", "old"}, {"CONFIG_VIDEO_FPS", "old"}, {"CONFIG_VIDEO_FORMAT", "MPEG4"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigEntryList list = listOf(held);
        LanReply answer;
        // Here params lies inside operation, in the tests above directly under ipcam; the entries
        // are found in both places.
        ASSERT_TRUE(answer.parse(
            (std::string("<ipcam><operation><params>") + c.params + "</params></operation></ipcam>").c_str()));
        list.takeAnswer(answer);
        Values values;
        for (const ConfigEntry& e : list.entries())
            values[e.row->name] = e.value;
        EXPECT_EQ(values, c.values);
    }
}

} // namespace
