// The RemoteConfig family against a transport that plays the camera: it reads every message with
// a parser of its own, answers queries with the values it holds (method "return"), stores what a
// commit sends, and follows a script per message (a transport status, an omitted entry, another
// name, another method, its own return value). Also the handle checks, the typed calls for the
// callbacks and the items refused to Add, Remove and Export.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DevSetup/DevSetup.h"
#include "DevSetup/RemoteConfig.h"
#include "testsupport/TestData.h"

namespace {

// What the camera does with one message.
struct Step {
    int32_t status = 0;                           // handed to the reply handler with the answer
    std::optional<int32_t> returns{};             // the transport's result; unset: the handler's, as the control does
    std::vector<std::string> omit{};              // names answered without a value
    std::map<std::string, std::string> renamed{}; // names answered under another name
    std::string method = "return";
    std::optional<std::string> answer{}; // this text instead of the answer built
};

// Session fills in the handle, the time-out and the reply handler; the test supplies the values
// and the script. The number of recorded messages also serves as the position in the script.
struct Camera {
    std::map<std::string, std::string> values;
    std::vector<Step> script; // by message, from the first; beyond it: a plain answer
    std::vector<std::string> messages;
    std::vector<std::string> faults; // broken parts of the transport contract
    RemoteConfigHandle handle = nullptr;
    int32_t timeoutMs = 0;
    // Taken when the object is built, so the camera must be created on the thread that later runs
    // the query or commit.
    std::thread::id caller = std::this_thread::get_id();
    RemoteConfigReplyHandler handler = nullptr;
    std::function<void()> during; // run inside the first call
};

// The (ID, name, value) lines of a message, by a reading of its own.
struct Line {
    std::string id, name, value;
    // Tells an entry sent without a value line from one whose value is empty.
    bool hasValue = false;
};

// The text of a line "\t\t<element ID="k">text</element>": false for any other line.
bool lineOf(const std::string& line, const std::string& element, std::string* id, std::string* text) {
    // The match is strict about tabs and attribute, so a change in the library's layout makes
    // lines vanish here instead of being quietly accepted. For an entry with ID 1 the id becomes
    // "1" and the text is what stands between the first "> and the closing element.
    const std::string open = "\t\t<" + element + " ID=\"", close = "</" + element + ">";
    // The length check comes before the subtraction below, which would otherwise wrap around for a
    // short line.
    if (line.rfind(open, 0) != 0 || line.size() < open.size() + close.size()) return false;
    if (line.compare(line.size() - close.size(), close.size(), close) != 0) return false;
    const size_t quote = line.find("\">", open.size());
    if (quote == std::string::npos) return false;
    *id = line.substr(open.size(), quote - open.size());
    *text = line.substr(quote + 2, line.size() - close.size() - quote - 2);
    return true;
}

std::vector<Line> linesOf(const std::string& text) {
    std::vector<std::string> rows;
    // Only rows ended by CR LF are collected; a last piece without that ending is dropped.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        rows.push_back(text.substr(at, end - at));
    std::vector<Line> out;
    for (size_t i = 0; i < rows.size(); ++i) {
        Line line;
        // Value rows are skipped here too, since the index does not move past a value once it has
        // been read with its entry.
        if (!lineOf(rows[i], "entry", &line.id, &line.name)) continue;
        std::string valueId;
        // A value belongs to an entry only when it stands on the very next row.
        if (i + 1 < rows.size() && lineOf(rows[i + 1], "value", &valueId, &line.value)) {
            line.hasValue = true;
            // The odd ID makes namesOf fail its numbering check, so a value with a foreign number
            // does not pass unnoticed.
            if (valueId != line.id) line.id = "mismatch";
        }
        out.push_back(line);
    }
    return out;
}

// Plays one exchange: checks the contract, records the message, picks its Step, stores what a
// commit sent, builds the answer and hands it to the reply handler before returning. The whole
// exchange therefore happens inside the library's execute call.
int32_t cameraTransport(int32_t isSet, RemoteConfigHandle handle, int32_t timeoutMs, int32_t status, const char* text,
                        int32_t length, void* userData) {
    Camera& cam = *static_cast<Camera*>(userData);
    // Breaches are collected instead of ending the call, so the exchange runs on and the test can
    // look at the list afterwards.
    if (handle != cam.handle) cam.faults.push_back("handle");
    if (timeoutMs != cam.timeoutMs) cam.faults.push_back("time-out " + std::to_string(timeoutMs));
    if (status != 0) cam.faults.push_back("status " + std::to_string(status));
    if (isSet != 0 && isSet != 1) cam.faults.push_back("isSet " + std::to_string(isSet));
    // The length must be that of the text without its terminator.
    if (!text || length < 0 || std::strlen(text) != static_cast<size_t>(length)) cam.faults.push_back("length");
    if (std::this_thread::get_id() != cam.caller) cam.faults.push_back("thread");
    if (!text) return -1;
    // The hook has to run before the message is recorded, because the empty list is what marks the
    // first call.
    if (cam.messages.empty() && cam.during) cam.during();
    cam.messages.emplace_back(text, static_cast<size_t>(length));
    // The message is already stored, so the first one has size 1 and takes script[0]. Past the end
    // of the script a default Step gives a plain answer.
    const Step step = cam.messages.size() <= cam.script.size() ? cam.script[cam.messages.size() - 1] : Step{};

    std::string answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ipcam><operation><method>" + step.method +
                         "</method><name>config</name><params>";
    for (const Line& line : linesOf(cam.messages.back())) {
        // Stored before the answer is built, so the reply to a commit already carries the new
        // values. A line without a value is stored as an empty text.
        if (isSet) cam.values[line.name] = line.value;
        const auto renamed = step.renamed.find(line.name);
        // A renamed entry keeps its ID and, since the lookup below uses the name asked for, also
        // that name's value. Only the name tells the library that the answer is not the one it
        // wanted.
        answer += "<entry ID=\"" + line.id + "\">" + (renamed != step.renamed.end() ? renamed->second : line.name) +
                  "</entry>";
        // An omitted entry is still named in the answer; just its value element is left out, as
        // for a name the camera does not hold.
        const bool omitted = std::find(step.omit.begin(), step.omit.end(), line.name) != step.omit.end();
        const auto held = cam.values.find(line.name);
        if (!omitted && held != cam.values.end())
            answer += "<value ID=\"" + line.id + "\">" + held->second + "</value>";
    }
    answer += "</params></operation></ipcam>";
    // Replaces the answer alone: values sent by a commit have been stored by now, which
    // ACommitsAnswerIsNotRead relies on.
    if (step.answer) answer = *step.answer;
    // The length is given as 0 although the text is not empty, so the handler has to go by the
    // terminator.
    const int32_t handled = cam.handler(isSet, handle, timeoutMs, step.status, answer.c_str(), 0, nullptr);
    // With returns set, the transport's result can contradict what the handler reported, which
    // lets the tests tell the two sources of failure apart.
    return step.returns ? *step.returns : handled;
}

// A handle whose transport is the camera, with the library's reply handler.
struct Session {
    // The handle keeps a bare pointer to the camera as user data, so the camera must outlive the
    // session; the tests declare it first for that reason.
    explicit Session(Camera& cam, int32_t timeoutMs = 7000) : camera(cam) {
        h = RemoteConfigInit(timeoutMs, 1);
        cam.handle = h;
        cam.timeoutMs = timeoutMs;
        EXPECT_EQ(RemoteConfigGetReplyHandler(h, &cam.handler), 0);
        EXPECT_EQ(RemoteConfigSetTransport(h, cameraTransport), 0);
        EXPECT_EQ(RemoteConfigSetUserData(h, &cam), 0);
    }
    ~Session() { RemoteConfigUninit(h); }
    // 0, or the error code of the failed call.
    int32_t run(bool commit) const {
        const int32_t rc = commit ? RemoteConfigCommitExecute(h) : RemoteConfigQueryExecute(h);
        // The error code is asked for only after a failure, so 0 here means that the call itself
        // returned 0.
        return rc == 0 ? 0 : RemoteConfigQueryErrorCode(h);
    }
    void add(uint32_t id, const char* value = nullptr, int32_t replace = 0) const {
        EXPECT_EQ(RemoteConfigAdd(h, id, value, replace), 0) << std::hex << id;
    }
    std::string exported(uint32_t id) const {
        char buffer[160];
        // A failed export turns into a text no test expects as a value, so the comparison fails
        // with the code in its message.
        if (RemoteConfigExport(h, id, buffer, sizeof buffer) != 0)
            return "<error " + std::to_string(RemoteConfigQueryErrorCode(h)) + ">";
        return buffer;
    }
    Camera& camera;
    RemoteConfigHandle h = nullptr;
};

// Nine entries of one size (at most 110 bytes each): four fit into a message.
const std::vector<std::pair<uint32_t, const char*>> kNine = {
    {0xFD00000A, "CONFIG_VIDEO_FREQ"},    {0xFD00000B, "CONFIG_VIDEO_ENABLE"},  {0xFD00000C, "CONFIG_VIDEO_FORMAT"},
    {0xFD00000D, "CONFIG_VIDEO_WIDTH"},   {0xFD00000E, "CONFIG_VIDEO_HEIGHT"},  {0xFD00000F, "CONFIG_VIDEO_FPS"},
    {0xFD000010, "CONFIG_VIDEO_QUALITY"}, {0xFD00001A, "CONFIG_VIDEO2_ENABLE"}, {0xFD00001B, "CONFIG_VIDEO2_FORMAT"},
};
const std::map<std::string, std::string> kNineValues = {
    {"CONFIG_VIDEO_FREQ", "50"},   {"CONFIG_VIDEO_ENABLE", "yes"}, {"CONFIG_VIDEO_FORMAT", "H264"},
    {"CONFIG_VIDEO_WIDTH", "640"}, {"CONFIG_VIDEO_HEIGHT", "480"}, {"CONFIG_VIDEO_FPS", "25"},
    {"CONFIG_VIDEO_QUALITY", "3"}, {"CONFIG_VIDEO2_ENABLE", "no"}, {"CONFIG_VIDEO2_FORMAT", "MPEG4"},
};

// The values of the first message's entries.
const std::map<std::string, std::string> kFirstFour = {{"CONFIG_VIDEO_FREQ", "50"},
                                                       {"CONFIG_VIDEO_ENABLE", "yes"},
                                                       {"CONFIG_VIDEO_FORMAT", "H264"},
                                                       {"CONFIG_VIDEO_WIDTH", "640"}};

// In update mode the text is written first and read back, so the comparison at the caller then
// holds by itself.
std::string golden(const std::string& name, const std::string& text) {
    const std::string path = vq::test::sourcePath("win/config/DevSetup/tests/golden/" + name);
    if (std::getenv("VQ_UPDATE_GOLDEN")) vq::test::writeFile(path, text);
    return vq::test::readFile(path);
}

// The IDs must count up from 1 and start again in each message; a gap or a mismatched value fails
// here, whatever the caller does with the names.
std::vector<std::string> namesOf(const std::string& message) {
    std::vector<std::string> names;
    size_t expected = 1;
    for (const Line& line : linesOf(message)) {
        EXPECT_EQ(line.id, std::to_string(expected++)) << message;
        names.push_back(line.name);
    }
    return names;
}

// Four entries of 110 bytes take 440 of the 600 allowed; a fifth would leave only 50 for the XML
// around them. So nine entries need three messages.
TEST(RemoteConfigMessages, NineEntriesGoOutAsFourFourAndOne) {
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "query");
        Camera cam;
        // For a commit the camera starts empty, so what it holds at the end can only have come
        // from the messages.
        if (!commit) cam.values = kNineValues;
        Session s(cam);
        for (const auto& [id, name] : kNine)
            s.add(id, commit ? kNineValues.at(name).c_str() : nullptr);
        ASSERT_EQ(s.run(commit), 0);
        ASSERT_EQ(cam.messages.size(), 3u);
        const size_t sizes[] = {4, 4, 1};
        for (size_t m = 0; m < 3; ++m) {
            const std::string& text = cam.messages[m];
            EXPECT_LE(text.size(), 600u);
            EXPECT_EQ(namesOf(text).size(), sizes[m]);
            const std::string file =
                std::string(commit ? "remote_set_" : "remote_get_") + std::to_string(m + 1) + ".xml";
            EXPECT_EQ(text, golden(file, text)) << file;
        }
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(cam.faults.empty()) << cam.faults.front();
        if (commit) {
            EXPECT_EQ(cam.values, kNineValues); // what the camera stored
        } else {
            for (const auto& [id, name] : kNine)
                EXPECT_EQ(s.exported(id), kNineValues.at(name)) << name;
        }
    }
}

// Packing goes strictly in the order of the entries. In the second case CONFIG_USER_EXT2 does not
// fit and closes the message, and the short CONFIG_VIDEO_FPS behind it goes into the next one; it
// is not used to fill up the first.
TEST(RemoteConfigMessages, EntriesAreChargedByTheirSize) {
    // Two values of this length fill a message, so the third long entry opens the second one and
    // shares it with a short entry.
    const std::string digits(127, '7');
    const struct {
        const char* what;
        bool commit;
        std::vector<std::pair<uint32_t, std::string>> entries;
        std::vector<std::vector<std::string>> messages;
    } cases[] = {
        {"two CONFIG_USER_EXT1-sized entries per message",
         false,
         {{0xFD000030, ""}, {0xFD000031, ""}, {0xFD00000B, ""}},
         {{"CONFIG_USER_EXT1", "CONFIG_USER_EXT2"}, {"CONFIG_VIDEO_ENABLE"}}},
        {"the first entry that does not fit closes the message",
         true,
         {{0xFD000030, "a"}, {0xFD00000B, "yes"}, {0xFD000031, "b"}, {0xFD00000F, "5"}},
         {{"CONFIG_USER_EXT1", "CONFIG_VIDEO_ENABLE"}, {"CONFIG_USER_EXT2", "CONFIG_VIDEO_FPS"}}},
        {"values longer than the entry's reserve are charged at their length",
         true,
         {{0xFD00002B, digits}, {0xFD00002E, digits}, {0xFD00002F, digits}, {0xFD00000B, "no"}},
         {{"CONFIG_AUDIO_INPUTGAIN", "CONFIG_AUDIO_OUTPUTGAIN"}, {"CONFIG_AUDIO_OPTIONS", "CONFIG_VIDEO_ENABLE"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam;
        Session s(cam);
        for (const auto& [id, value] : c.entries)
            s.add(id, value.c_str());
        ASSERT_EQ(s.run(c.commit), 0);
        std::vector<std::vector<std::string>> messages;
        for (const std::string& text : cam.messages) {
            EXPECT_LE(text.size(), 600u);
            messages.push_back(namesOf(text));
        }
        // Comparing the nested lists checks both where each message ends and the order inside it.
        EXPECT_EQ(messages, c.messages);
    }
}

TEST(RemoteConfigMessages, AnEmptyListSendsNothingAndSucceeds) {
    Camera cam;
    Session s(cam);
    EXPECT_EQ(s.run(false), 0);
    EXPECT_EQ(s.run(true), 0);
    EXPECT_TRUE(cam.messages.empty());
    // Shows that the list is examined before the transport is: with entries present, the same null
    // transport is an error in the next test.
    ASSERT_EQ(RemoteConfigSetTransport(s.h, nullptr), 0); // nothing to send needs no transport either
    EXPECT_EQ(s.run(false), 0);
}

TEST(RemoteConfigMessages, EntriesWithoutATransportAreErrorFive) {
    RemoteConfigHandle h = RemoteConfigInit(5000, 1);
    ASSERT_EQ(RemoteConfigAdd(h, 0xFD00000B, "yes", 0), 0);
    // Both calls must fail before touching the entries, since the value is still expected to be
    // there after the two of them.
    for (auto execute : {RemoteConfigQueryExecute, RemoteConfigCommitExecute}) {
        EXPECT_EQ(execute(h), -1);
        EXPECT_EQ(RemoteConfigQueryErrorCode(h), CONFIG_ERROR_SOCKET);
    }
    char value[8];
    ASSERT_EQ(RemoteConfigExport(h, 0xFD00000B, value, sizeof value), 0);
    EXPECT_STREQ(value, "yes"); // nothing was asked, so nothing was dropped
    EXPECT_EQ(RemoteConfigUninit(h), 0);
}

// The rows separate three sources of failure: the status given to the handler, the content of the
// answer and the transport's own result. The first message that fails ends the query, and the
// values read until then stay.
TEST(RemoteConfigMessages, TheAnswersOfTheCamera) {
    const struct {
        const char* what;
        std::vector<Step> script;
        // A status of +1 gives 4 when the transport still returns 0, but 1 when it passes the
        // handler's failure on: a failing transport result overrides the handler's finer code.
        int32_t error;                               // of the query
        // With nine entries a complete query takes three messages; a smaller number shows at which
        // one it stopped.
        size_t messages;                             // handed to the transport
        std::map<std::string, std::string> exported; // afterwards; unlisted: empty
    } cases[] = {
        {"all answered", {}, 0, 3, kNineValues},
        {"an omitted entry has no value",
         {Step{.omit = {"CONFIG_VIDEO_FPS"}}, Step{.omit = {"CONFIG_VIDEO_FPS"}}},
         0,
         3,
         [] {
             // CONFIG_VIDEO_FPS is the sixth entry and so travels in the second message, where the
             // second Step leaves out its value.
             auto v = kNineValues;
             v.erase("CONFIG_VIDEO_FPS");
             return v;
         }()},
        {"an answer under another name is passed over",
         {Step{.renamed = {{"CONFIG_VIDEO_ENABLE", "CONFIG_ALARM_ENABLE"}}}},
         0,
         3,
         [] {
             // The value did arrive, but under CONFIG_ALARM_ENABLE. Answers are matched by name,
             // so the entry asked for stays empty without failing the query.
             auto v = kNineValues;
             v.erase("CONFIG_VIDEO_ENABLE");
             return v;
         }()},
        {"status -3 inside a transport that returns 0 stops with the handler's error 1",
         {Step{}, Step{.status = -3, .returns = 0}},
         1,
         2,
         kFirstFour},
        {"status +1 inside a transport that returns 0: error 4", {Step{.status = 1, .returns = 0}}, 4, 1, {}},
        {"a transport that passes the handler's failure on: error 1", {Step{.status = 1}}, 1, 1, {}},
        {"a transport that fails after the answer was read: error 1", {Step{.returns = 2}}, 1, 1, kFirstFour},
        {"another method", {Step{.method = "get"}}, 1, 1, {}},
        {"not XML", {Step{.answer = "<ipcam><method>return</method"}}, 1, 1, {}},
        {"an empty answer", {Step{.answer = ""}}, 1, 1, {}},
        {"another name",
         {Step{.answer = "<ipcam><operation><method>return</method><name>wifi</name></operation></ipcam>"}},
         1,
         1,
         {}},
        {"no name",
         {Step{.answer = "<ipcam><operation><method>return</method><name></name></operation></ipcam>"}},
         1,
         1,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam;
        cam.values = kNineValues;
        cam.script = c.script;
        Session s(cam);
        // The "60" must not survive: the entry ends up as "50" when the first answer is read and
        // as empty when it is not.
        for (const auto& [id, name] : kNine)
            s.add(id, id == 0xFD00000A ? "60" : nullptr); // a value the query drops
        EXPECT_EQ(s.run(false), c.error);
        EXPECT_EQ(cam.messages.size(), c.messages);
        // Entries in messages that were not sent are looked at too, and must be empty after a
        // failed query.
        for (const auto& [id, name] : kNine) {
            const auto expected = c.exported.find(name);
            EXPECT_EQ(s.exported(id), expected == c.exported.end() ? "" : expected->second) << name;
        }
    }
}

// The same text would fail a query, where the answer is parsed. For a commit the transport's
// success is enough and the local value stays as it was.
TEST(RemoteConfigMessages, ACommitsAnswerIsNotRead) {
    Camera cam;
    cam.script = {Step{.answer = "garbage"}};
    Session s(cam);
    s.add(0xFD00000B, "no");
    EXPECT_EQ(s.run(true), 0);
    EXPECT_EQ(cam.values.at("CONFIG_VIDEO_ENABLE"), "no");
    EXPECT_EQ(s.exported(0xFD00000B), "no");
}

TEST(RemoteConfigMessages, TheTransportRunsOnTheCallersThreadUnderTheHandlesLock) {
    Camera cam;
    cam.values = kNineValues;
    // A time-out other than the session's default, so the camera's check shows that the handle's
    // own value reaches the transport.
    Session s(cam, 12345);
    // Declared outside the hook on purpose: the destructor of a future from std::async waits for
    // its thread, and that thread waits for the query to end. A future local to the hook would
    // lock up the test.
    std::future<int32_t> other;
    bool blocked = false;
    cam.during = [&] {
        // Only started here and waited for briefly; calling get() inside the hook would wait for a
        // lock that the surrounding query holds.
        other = std::async(std::launch::async, [&] { return RemoteConfigQueryErrorCode(s.h); });
        // Held by the query: the other thread cannot get in while the transport runs.
        blocked = other.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
    };
    for (const auto& [id, name] : kNine)
        s.add(id);
    EXPECT_EQ(s.run(false), 0);
    EXPECT_TRUE(blocked);
    ASSERT_TRUE(other.valid());
    EXPECT_EQ(other.get(), 0); // got in once the query was over
    EXPECT_TRUE(cam.faults.empty()) << cam.faults.front();
    EXPECT_EQ(cam.messages.size(), 3u);
}

TEST(RemoteConfigMessages, AFailedMessageLeavesTheRestForTheNextCall) {
    Camera cam;
    cam.values = kNineValues;
    // The script is counted over both calls, so the second query, from the third message on, is
    // past its end and gets plain answers.
    cam.script = {Step{}, Step{.returns = -1}};
    Session s(cam);
    for (const auto& [id, name] : kNine)
        s.add(id);
    EXPECT_EQ(s.run(false), 1);
    EXPECT_EQ(cam.messages.size(), 2u);
    // The next call starts from the first entry again.
    EXPECT_EQ(s.run(false), 0);
    // Two messages from the failed call and a complete round of three, so index 2 is the first
    // message of the second call.
    ASSERT_EQ(cam.messages.size(), 5u);
    EXPECT_EQ(namesOf(cam.messages[2]).front(), "CONFIG_VIDEO_FREQ");
}

TEST(RemoteConfigHandles, OnlyLiveHandlesOfTheFamilyAreServed) {
    // A live object of the test's own, shaped with a pointer, a marker number and an error field.
    // Being readable memory with a marker must not be enough to be served, and its lastError must
    // stay untouched.
    struct {
        void* mutex = nullptr;
        uint32_t magic = 0x5243534D;
        int32_t lastError = 0;
    } lookalike;
    RemoteConfigHandle released = RemoteConfigInit(5000, 1);
    ASSERT_EQ(RemoteConfigUninit(released), 0);
    // A live handle, but of the other family, so being alive is not enough either.
    LocalConfigHandle local =
        LocalConfigInit(5000, 12, "127.0.0.1", nullptr, nullptr, nullptr, "VQCAM0001", nullptr, "admin", "pw");
    RemoteConfigHandle remote = RemoteConfigInit(5000, 1);
    RemoteConfigReplyHandler own = nullptr;
    // Fetched from a live handle beforehand, because the loop calls this handler directly with the
    // refused ones.
    ASSERT_EQ(RemoteConfigGetReplyHandler(remote, &own), 0);
    char buffer[16];
    void* data = nullptr;
    RemoteConfigTransport transport = nullptr;
    for (void* h : {static_cast<void*>(nullptr), static_cast<void*>(&lookalike), released, local}) {
        EXPECT_EQ(RemoteConfigAdd(h, 0xFD00000B, "yes", 0), -1);
        EXPECT_EQ(RemoteConfigRemove(h, 0xFD00000B), -1);
        EXPECT_EQ(RemoteConfigRemoveAll(h), -1);
        EXPECT_EQ(RemoteConfigExport(h, 0xFD00000B, buffer, sizeof buffer), -1);
        EXPECT_EQ(RemoteConfigQueryExecute(h), -1);
        EXPECT_EQ(RemoteConfigCommitExecute(h), -1);
        // The -1 is the refusal itself: without a valid handle there is no stored code to return.
        EXPECT_EQ(RemoteConfigQueryErrorCode(h), -1);
        EXPECT_EQ(RemoteConfigSetTransport(h, cameraTransport), -1);
        EXPECT_EQ(RemoteConfigGetTransport(h, &transport), -1);
        EXPECT_EQ(RemoteConfigSetUserData(h, buffer), -1);
        EXPECT_EQ(RemoteConfigGetUserData(h, &data), -1);
        // The camera's transport can be passed here because transports and reply handlers have the
        // same signature.
        EXPECT_EQ(RemoteConfigSetReplyHandler(h, cameraTransport), -1);
        // The refused call must leave own as it was, since the next line calls through it.
        EXPECT_EQ(RemoteConfigGetReplyHandler(h, &own), -1);
        EXPECT_EQ(own(0, h, 0, 0, "<ipcam/>", 0, nullptr), -1); // the library's handler checks too
        EXPECT_EQ(RemoteConfigUninit(h), -1);
    }
    EXPECT_EQ(lookalike.lastError, 0);
    // A remote handle is no LocalConfig handle either.
    EXPECT_EQ(LocalConfigAdd(remote, LOCAL_CONFIG_ITEM(12, 1), "root", 0), -1);
    EXPECT_EQ(LocalConfigQueryErrorCode(remote), -1);
    // The second argument is checked at creation: 2 and 0 give no handle, while 1 is the value
    // used by the tests that need one.
    EXPECT_EQ(RemoteConfigInit(5000, 2), nullptr);
    EXPECT_EQ(RemoteConfigInit(5000, 0), nullptr);
    // Both handles lived through the refused calls and must still be released normally by their
    // own family.
    EXPECT_EQ(LocalConfigUninit(local), 0);
    EXPECT_EQ(RemoteConfigUninit(remote), 0);
}

// Does no work; it merely provides an address that differs from the library's handler.
int32_t otherHandler(int32_t, RemoteConfigHandle, int32_t, int32_t, const char*, int32_t, void*) {
    return 0;
}

// No transport, no user data and the library's own reply handler: a fresh handle's callbacks.
void expectFirstCallbacks(RemoteConfigHandle h, RemoteConfigReplyHandler own) {
    // The outputs start out non-null, so reading null proves that the getters wrote it.
    RemoteConfigTransport transport = cameraTransport;
    void* data = &transport;
    RemoteConfigReplyHandler handler = nullptr;
    // ASSERT leaves only this helper, not the test that called it, so the caller goes on after a
    // failure here.
    ASSERT_EQ(RemoteConfigGetTransport(h, &transport), 0);
    EXPECT_EQ(transport, nullptr);
    ASSERT_EQ(RemoteConfigGetUserData(h, &data), 0);
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(RemoteConfigGetReplyHandler(h, &handler), 0);
    EXPECT_EQ(handler, own);
    char buffer[24] = "x";
    ASSERT_EQ(RemoteConfigExport(h, REMOTE_CONFIG_SPARE, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(RemoteConfigHandles, CallbacksAreSetAndReadOnlyThroughTheirOwnCalls) {
    RemoteConfigHandle h = RemoteConfigInit(5000, 1);
    ASSERT_NE(h, nullptr);
    RemoteConfigReplyHandler own = nullptr, handler = nullptr;
    ASSERT_EQ(RemoteConfigGetReplyHandler(h, &own), 0);
    EXPECT_NE(own, nullptr);
    expectFirstCallbacks(h, own);

    ASSERT_EQ(RemoteConfigSetReplyHandler(h, otherHandler), 0);
    ASSERT_EQ(RemoteConfigGetReplyHandler(h, &handler), 0);
    EXPECT_EQ(handler, otherHandler);
    // Null does not remove the handler but brings back the default, so the handle is not left
    // without one.
    ASSERT_EQ(RemoteConfigSetReplyHandler(h, nullptr), 0); // the library's own again
    ASSERT_EQ(RemoteConfigGetReplyHandler(h, &handler), 0);
    EXPECT_EQ(handler, own);

    int anything = 0;
    ASSERT_EQ(RemoteConfigSetTransport(h, cameraTransport), 0);
    ASSERT_EQ(RemoteConfigSetUserData(h, &anything), 0);
    ASSERT_EQ(RemoteConfigSetReplyHandler(h, otherHandler), 0);
    RemoteConfigTransport transport = nullptr;
    void* data = nullptr;
    ASSERT_EQ(RemoteConfigGetTransport(h, &transport), 0);
    EXPECT_EQ(transport, cameraTransport);
    ASSERT_EQ(RemoteConfigGetUserData(h, &data), 0);
    EXPECT_EQ(data, &anything);
    // The spare item stores the pointer's numeric value, not the text behind it. The address is
    // made up and must not be read.
    ASSERT_EQ(RemoteConfigAdd(h, REMOTE_CONFIG_SPARE, reinterpret_cast<const char*>(uintptr_t{0xABCDEF12}), 0), 0);
    ASSERT_EQ(RemoteConfigAdd(h, 0xFD00000B, "yes", 0), 0);
    // Clears more than the entries: transport, user data, reply handler and spare word all return
    // to their first state. A caller has to set its callbacks again before the next query or
    // commit that has entries to send.
    ASSERT_EQ(RemoteConfigRemoveAll(h), 0);
    expectFirstCallbacks(h, own);

    // The unary plus turns each lambda into a plain function pointer; the loop's list needs one
    // common type, and lambdas each have their own.
    for (auto get : {+[](RemoteConfigHandle x) { return RemoteConfigGetTransport(x, nullptr); },
                     +[](RemoteConfigHandle x) { return RemoteConfigGetUserData(x, nullptr); },
                     +[](RemoteConfigHandle x) { return RemoteConfigGetReplyHandler(x, nullptr); }}) {
        EXPECT_EQ(get(h), -1);
        EXPECT_EQ(RemoteConfigQueryErrorCode(h), CONFIG_ERROR_ARGUMENT);
    }
    EXPECT_EQ(RemoteConfigUninit(h), 0);
}

TEST(RemoteConfigHandles, TheCallbackItemsAreRefusedTheSpareWordIsKept) {
    RemoteConfigHandle h = RemoteConfigInit(5000, 1);
    ASSERT_NE(h, nullptr);
    // Folds result and code into one number, with the code read right after the failing call and
    // before another call can change it.
    const auto error = [&](int32_t rc) { return rc == 0 ? 0 : RemoteConfigQueryErrorCode(h); };
    char buffer[24];
    // A script could hand any number to these as a text's address: none is taken or given away.
    const char* address = reinterpret_cast<const char*>(&otherHandler);
    for (uint32_t id :
         {REMOTE_CONFIG_TRANSPORT, REMOTE_CONFIG_USER_DATA, REMOTE_CONFIG_REPLY_HANDLER, REMOTE_CONFIG_RESERVED}) {
        EXPECT_EQ(error(RemoteConfigAdd(h, id, address, 1)), CONFIG_ERROR_ARGUMENT) << std::hex << id;
        EXPECT_EQ(error(RemoteConfigRemove(h, id)), CONFIG_ERROR_ARGUMENT) << std::hex << id;
        EXPECT_EQ(error(RemoteConfigExport(h, id, buffer, sizeof buffer)), CONFIG_ERROR_ARGUMENT) << std::hex << id;
    }
    // Starts non-null, so the null read back shows that the refused Add did not store the address
    // as a transport.
    RemoteConfigTransport transport = cameraTransport;
    ASSERT_EQ(RemoteConfigGetTransport(h, &transport), 0);
    EXPECT_EQ(transport, nullptr);
    // An ID that looks like the others by its upper digits is still refused when it names no item.
    EXPECT_EQ(error(RemoteConfigAdd(h, 0xFD000000, "1", 0)), CONFIG_ERROR_ARGUMENT);

    // The word comes back as lower-case hexadecimal without leading zeros. Zero is exported as an
    // empty text, the same as a word that was never set.
    const struct {
        uintptr_t word;
        const char* exported;
    } words[] = {{0, ""}, {0xABCDEF12, "0xabcdef12"}, {1, "0x1"}};
    for (const auto& w : words) {
        ASSERT_EQ(RemoteConfigAdd(h, REMOTE_CONFIG_SPARE, reinterpret_cast<const char*>(w.word), 0), 0);
        ASSERT_EQ(RemoteConfigExport(h, REMOTE_CONFIG_SPARE, buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, w.exported);
    }
    // The last word stored was 1, so "0x1" is cut to two characters and the terminator. Shortening
    // is not reported as an error.
    ASSERT_EQ(RemoteConfigExport(h, REMOTE_CONFIG_SPARE, buffer, 3), 0);
    EXPECT_STREQ(buffer, "0x");
    ASSERT_EQ(RemoteConfigRemove(h, REMOTE_CONFIG_SPARE), 0);
    ASSERT_EQ(RemoteConfigExport(h, REMOTE_CONFIG_SPARE, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(RemoteConfigUninit(h), 0);
}

// The handler works on the handle it is given, with no query running: the "10" added before is
// replaced by the answer's 15.
TEST(RemoteConfigHandles, TheLibrarysHandlerOutsideATransport) {
    RemoteConfigHandle h = RemoteConfigInit(5000, 1);
    RemoteConfigReplyHandler own = nullptr;
    ASSERT_EQ(RemoteConfigGetReplyHandler(h, &own), 0);
    ASSERT_EQ(RemoteConfigAdd(h, 0xFD00000F, "10", 0), 0);
    const char* answer =
        "<ipcam><operation><method>return</method><name>config</name><params>"
        "<entry ID=\"1\">CONFIG_VIDEO_FPS</entry><value ID=\"1\">15</value></params></operation></ipcam>";
    EXPECT_EQ(own(0, h, 0, 0, answer, 0, nullptr), 0);
    char value[8];
    ASSERT_EQ(RemoteConfigExport(h, 0xFD00000F, value, sizeof value), 0);
    EXPECT_STREQ(value, "15");
    // A negative status means refused and a positive one no reply, and in both cases the valid
    // text is not used. A commit with status 0 succeeds without its text being read, while a query
    // needs one.
    const struct {
        int32_t isSet, status;
        const char* text;
        int32_t result, error;
    } cases[] = {
        {0, -3, answer, -1, CONFIG_ERROR_REFUSED}, {0, 1, answer, -1, CONFIG_ERROR_NO_REPLY},
        {1, 0, "not read", 0, CONFIG_OK},          {1, -8, nullptr, -1, CONFIG_ERROR_REFUSED},
        {0, 0, nullptr, -1, CONFIG_ERROR_REFUSED},
    };
    // The rows share one handle and their order matters: the successful commit follows two
    // failures, so CONFIG_OK there shows that a success clears the earlier code.
    for (const auto& c : cases) {
        EXPECT_EQ(own(c.isSet, h, 0, c.status, c.text, 0, nullptr), c.result) << c.isSet << " " << c.status;
        EXPECT_EQ(RemoteConfigQueryErrorCode(h), c.error) << c.isSet << " " << c.status;
    }
    EXPECT_EQ(RemoteConfigUninit(h), 0);
}

} // namespace

// A malformed answer is refused by the library's handler without a word on the host's stderr
// (Mini-XML's own report would otherwise go there).
TEST(RemoteConfigHandles, AMalformedAnswerWritesNothingToStderr) {
    RemoteConfigHandle h = RemoteConfigInit(5000, 1);
    RemoteConfigReplyHandler own = nullptr;
    ASSERT_EQ(RemoteConfigGetReplyHandler(h, &own), 0);
    ASSERT_EQ(RemoteConfigAdd(h, 0xFD00000F, "10", 0), 0);
    // Three ways to be malformed: a bare less-than sign inside a text, a document that ends within
    // a tag, and a closing tag that does not match the open one.
    for (const char* text : {"<ipcam><operation><method>return</method><name>a < b</name></operation></ipcam>",
                             "<ipcam><operation><method>return</method", "<ipcam></operation>"}) {
        // The capture encloses just the handler's call. Google Test allows one stderr capture at a
        // time, so each round must end its own before the next begins.
        testing::internal::CaptureStderr();
        const int32_t result = own(0, h, 0, 0, text, 0, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -1) << text;
        EXPECT_EQ(RemoteConfigQueryErrorCode(h), CONFIG_ERROR_REFUSED) << text;
        EXPECT_EQ(err, "") << text;
    }
    EXPECT_EQ(RemoteConfigUninit(h), 0);
}
