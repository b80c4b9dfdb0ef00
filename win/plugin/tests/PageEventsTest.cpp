// The page events: the script texts the plug-in writes for the control's events, run in the test
// browser's Duktape page, and the real control class in an instance of the plug-in, bound to an
// element window and initialised with its engine on loopback, turning the engine's messages into
// calls of the page's functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CtlQORVIpcamCtrl.h"
#include "ElementInstance.h"
#include "NpHost.h"
#include "PageEvents.h"
#include "PluginInstance.h"
#include "PostBox/PostBox.h"
#include "engine/EngineMessages.h"
#include "w32/winuser.h"

#include "LoopbackEngine.h" // last: its socket names are macros

namespace {

using vq::com::EventArg;
using vq::nphost::NpHost;

// RecordingPage gets these names and reports calls of them in PageCalls. JavaScript names are
// case-sensitive, so OnAdEvent with its capital O must match the emitted text exactly; a call
// under another spelling throws in the page and leaves no record.
const std::vector<std::string> kPageFunctions = {"onExceptionEvent", "onAlarmEvent", "onOnlineChangeEvent",
                                                 "OnAdEvent"};

// The texts of a page call's arguments (numbers as integers).
std::vector<std::string> Args(const NpHost::PageCall& call) {
    std::vector<std::string> out;
    // The cast to an integer makes a numeric argument read "-8" with no decimals, so numbers and
    // texts can be compared in one list of strings.
    for (const auto& a : call.args)
        out.push_back(a.number ? std::to_string(static_cast<long long>(a.value)) : a.text);
    return out;
}

// Switches the ANSI code page for one scope. The destructor sets 1252 whatever was active before,
// so a scope nested in another would leave 1252 behind for the rest of the outer one.
struct AcpScope {
    explicit AcpScope(UINT page) { EXPECT_TRUE(W32SetACP(page)); }
    ~AcpScope() { W32SetACP(1252); }
};

// Drives the outlet alone, with no control or window. The browser's function table is taken first,
// then the recording page defines its functions, and only then does the outlet get the instance
// and the page's window object.
class PageScripts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(np::TakeBrowserFuncs(&host.BrowserTable()), NPERR_NO_ERROR);
        ASSERT_TRUE(host.RunPageScript(NpHost::RecordingPage(kPageFunctions)));
        outlet.SetPage(&npp, host.WindowObject());
    }
    // A syntax error is counted apart from a script error: a text that parses but throws, such as
    // a call of a function the page lacks, leaves this count at zero. So the check holds for the
    // tests that provoke a throw as well.
    void TearDown() override { EXPECT_EQ(host.SyntaxErrors(), 0u) << "every text parses"; }
    // Event 204 becomes a call of OnAdEvent with seven arguments. Only the message varies, and it
    // comes last, so the tests read it back as args[6].
    void Ad(const char* message) {
        outlet.Fire(204, {EventArg::Text("7"), EventArg::Text("1700000000"), EventArg::Text("OEM"),
                          EventArg::Text("cam"), EventArg::Text("GBK"), EventArg::Text("1"), EventArg::Text(message)});
    }

    // Declared before the outlet and so destroyed after it, since the outlet is handed this host's
    // window object.
    NpHost host;
    NPP_t npp{};
    np::ScriptEventOutlet outlet;
};

TEST_F(PageScripts, TextsInTheCodePageReachThePageFunctionAsTheSameCharacters) {
    // The first case mixes a quote, a backslash, line ends and control bytes; its literals are
    // split because an f right after \x01 would be read as one more hex digit. The byte E9 in page
    // 1252 must arrive as C3 A9 in UTF-8, and in page 936 six bytes are three characters, which
    // arrive as nine bytes.
    struct Case {
        UINT page;
        std::string name; // in the code page
        std::string want; // UTF-8
    } cases[] = {
        {1252,
         "a\"b\\c\nd\re\x01"
         "f\x1fg",
         "a\"b\\c\nd\re\x01"
         "f\x1fg"},
        {1252, "caf\xe9 \"", "caf\xc3\xa9 \""},
        {1252, "\"); evil(\"", "\"); evil(\""},
        {936, "\xc9\xe3\xcf\xf1\xbb\xfa", "\xe6\x91\x84\xe5\x83\x8f\xe6\x9c\xba"},
    };
    for (const Case& c : cases) {
        AcpScope acp(c.page);
        // The record is emptied for each case, so that the size check and PageCalls()[0] below
        // concern this event alone.
        host.ClearPageCalls();
        // Event 202 becomes onAlarmEvent with twelve arguments. The text under test is the fourth,
        // with others on both sides, so a literal that ended early or ran on would also upset its
        // neighbours.
        outlet.Fire(202,
                    {EventArg::Text(""), EventArg::Text("VMD"), EventArg::Text("SN1"), EventArg::Text(c.name.c_str()),
                     EventArg::Text("cam"), EventArg::Text("OEM"), EventArg::Text("1700000000"), EventArg::Text("8"),
                     EventArg::Text("1"), EventArg::Text("GBK"), EventArg::Text("0"), EventArg::Text("m")});
        ASSERT_EQ(host.PageCalls().size(), 1u) << host.Evaluated().back();
        const auto& call = host.PageCalls()[0];
        EXPECT_EQ(call.function, "onAlarmEvent");
        EXPECT_EQ(Args(call), (std::vector<std::string>{"", "VMD", "SN1", c.want, "cam", "OEM", "1700000000", "8", "1",
                                                        "GBK", "0", "m"}))
            << "an empty first field still calls the emitter's own function";
    }
    // This settles the case that tries to close the call and start another: if its quote had ended
    // the literal, the page would have called evil, which it does not define, and that throw would
    // be counted here.
    EXPECT_EQ(host.ScriptErrors(), 0u);
}

// JavaScript before ES2019 treats U+2028 and U+2029 as line ends even inside a string literal, so
// left raw they would break the script. U+202A shares their first two bytes, E2 80, and must pass
// unchanged: the third byte has to be compared too.
TEST_F(PageScripts, LineAndParagraphSeparatorsAndControlsAreEscapedInALiteral) {
    const std::string text = "x\xe2\x80\xa8y\xe2\x80\xa9z\t\x7f\xe2\x80\xaa";
    char literal[64];
    // The returned length leaves out the terminator, and zero means that the literal did not fit.
    // The last check relies on this: a buffer of exactly that length holds the characters but not
    // the closing zero byte.
    const size_t length = np::WriteScriptLiteral(text.data(), text.size(), literal, sizeof literal);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::string(literal, length), "\"x\\u2028y\\u2029z\\u0009\x7f\xe2\x80\xaa\"");
    const std::string script = "onAlarmEvent(" + std::string(literal, length) + ");";
    ASSERT_TRUE(host.RunPageScript(script));
    ASSERT_EQ(host.PageCalls().size(), 1u);
    // The round trip through the page's own parser shows that the escapes stand for the original
    // characters, which comparing the literal's bytes alone would not.
    EXPECT_EQ(host.PageCalls()[0].args[0].text, text);
    EXPECT_EQ(np::WriteScriptLiteral(text.data(), text.size(), literal, length), 0u) << "no room for the terminator";
}

TEST_F(PageScripts, ATextThatFitsTheBufferIsEvaluatedAndOneByteMoreIsNot) {
    char probe[64];
    // The call with an empty message gives the fixed cost of all the rest: name, brackets,
    // separators, the other six texts and the message's two quotes. Here that is 59 characters,
    // which fits the 64 bytes of the probe with its terminator.
    const size_t base =
        np::WriteScriptCall("OnAdEvent",
                            {EventArg::Text("7"), EventArg::Text("1700000000"), EventArg::Text("OEM"),
                             EventArg::Text("cam"), EventArg::Text("GBK"), EventArg::Text("1"), EventArg::Text("")},
                            probe, sizeof probe);
    ASSERT_GT(base, 0u);
    const size_t room = np::kScriptTextSize - 1 - base; // the message's bytes as written, terminator kept
    // With a base of 59, room is kScriptTextSize - 60. An escaped control byte takes six bytes, so
    // room - 5 letters and one such byte need room + 1 and fail, while room - 6 letters and one
    // fill the buffer exactly. Quotes take two bytes each, hence room / 2 of them, with one byte
    // to spare when room is odd.
    struct Case {
        std::string message;
        size_t length; // of the text evaluated; 0: none
    } cases[] = {
        {std::string(room, 'a'), np::kScriptTextSize - 1},
        {std::string(room + 1, 'a'), 0},
        {std::string(room / 2, '"'), base + 2 * (room / 2)}, // each written as two bytes
        {std::string(room - 5, 'a') + "\x01", 0},            // the escape's six bytes pass the end
        {std::string(room - 6, 'a') + "\x01", np::kScriptTextSize - 1},
    };
    for (const Case& c : cases) {
        host.ClearPageCalls();
        // ClearPageCalls is relied on only for the calls, so the evaluated texts are counted
        // against their number before the event.
        const size_t before = host.Evaluated().size();
        Ad(c.message.c_str());
        ASSERT_EQ(host.Evaluated().size(), before + (c.length ? 1 : 0)) << c.message.size();
        if (c.length) {
            // The length is checked as well as the message, because it shows that the text ended
            // exactly where the size calculation says, with the buffer's last byte left for the
            // terminator.
            EXPECT_EQ(host.Evaluated().back().size(), c.length);
            ASSERT_EQ(host.PageCalls().size(), 1u);
            EXPECT_EQ(host.PageCalls()[0].args[6].text, c.message);
        } else {
            EXPECT_TRUE(host.PageCalls().empty()) << "nothing partial";
        }
        Ad("next"); // the next event goes through
        ASSERT_FALSE(host.PageCalls().empty());
        // Takes the last call and not the first: after a message that fitted the list holds two
        // calls, after a refused one only this.
        EXPECT_EQ(host.PageCalls().back().args[6].text, "next");
    }
}

TEST_F(PageScripts, APageWithoutAFunctionLosesItsEventsAndNothingElse) {
    // The text is still evaluated and still parses; calling undefined is what throws. The failure
    // thus stays in the page, and the outlet must go on to serve the exception event that follows.
    ASSERT_TRUE(host.RunPageScript("OnAdEvent = undefined;"));
    Ad("lost");
    EXPECT_TRUE(host.PageCalls().empty());
    EXPECT_EQ(host.ScriptErrors(), 1u) << "the missing function threw in the page";
    // Event 201 becomes onExceptionEvent, with two numbers ahead of four texts.
    outlet.Fire(201, {EventArg::Long(-1), EventArg::Long(-8), EventArg::Text(""), EventArg::Text(""),
                      EventArg::Text(""), EventArg::Text("")});
    ASSERT_EQ(host.PageCalls().size(), 1u);
    EXPECT_EQ(host.PageCalls()[0].function, "onExceptionEvent");
}

TEST_F(PageScripts, WithoutAPageWindowObjectOrForAnotherEventNothingIsEvaluated) {
    // The page is still set here, so it is the id 205 alone, for which no text is written, that
    // keeps this event from the page. The Ad that follows has a known id and fails only for want
    // of the window object.
    outlet.Fire(205, {EventArg::Long(1)});
    outlet.SetPage(&npp, nullptr);
    Ad("lost");
    // The list is empty although SetUp ran a script: texts run through RunPageScript do not count
    // among the evaluated ones.
    EXPECT_TRUE(host.Evaluated().empty());
}

// ---- The real control in an instance of the plug-in ----------------------------------------------

class PageEvents : public ::testing::Test {
protected:
    // Prepares the browser and the page only. The instance is left to Start, because one test must
    // first withdraw the page's window object.
    void SetUp() override {
        ASSERT_TRUE(engine.ok);
        ASSERT_EQ(np::TakeBrowserFuncs(&host.BrowserTable()), NPERR_NO_ERROR);
        ASSERT_TRUE(host.RunPageScript(NpHost::RecordingPage(kPageFunctions)));
    }
    // The instance ends before the page closes, so that the references it holds on page objects
    // are given back first; the count of live objects is meaningful only after both.
    void TearDown() override {
        placed.End();
        host.ClosePage();
        EXPECT_EQ(host.LiveObjects(), 0u);
        EXPECT_EQ(host.SyntaxErrors(), 0u);
    }
    // An instance on an element window with its control initialised (no server answers on port 9).
    void Start() {
        // An ASSERT inside Place leaves only Place, so the wrapper is needed to stop here too. The
        // connection settings then go in before Init.
        ASSERT_NO_FATAL_FAILURE(placed.Place(host));
        ASSERT_EQ(control().SetDefaultConfigInfo(0, "127.0.0.1", 9, "127.0.0.1", "", "", 0, "client", "pw", ""), 0);
        ASSERT_EQ(control().Init(0, 0, 5000), 0);
    }
    ctl::CCtlQORVIpcamCtrl& control() { return placed.control(); }
    HWND window() { return control().State().controlWindow; }
    // Puts a message in the queue of the control's own window, where it stays until
    // DeliverEngineEvents or a pumping wait takes it. For WM_CAM_NOTIFY the record goes with the
    // message: the caller must not free or reuse it afterwards.
    void post(UINT message, WPARAM w, LPARAM l) {
        ASSERT_TRUE(LocalPostMessage(window(), message, w, l, nullptr, 0, 0, 0));
    }
    // The lowest and the highest message number are the same, so only this one message is counted.
    int32_t queued(UINT message) {
        return LocalQueryMessageQueueLength(reinterpret_cast<uintptr_t>(window()), POSTBOX_TARGET_WINDOW, message,
                                            message, 0, 0);
    }
    // The evaluated texts since the last look.
    std::vector<std::string> texts() {
        // Starts at the mark the last look left and then moves the mark to the end, so each case
        // in a loop sees only its own texts, and an event that arrived twice shows as a second
        // entry.
        std::vector<std::string> out(host.Evaluated().begin() + static_cast<long>(seen), host.Evaluated().end());
        seen = host.Evaluated().size();
        return out;
    }
    // calloc zeroes the record, so a field not filled here reads as an empty text. The fields hold
    // values that mostly differ, so that swapped arguments show up, and the name contains quotes
    // so that escaping is tested on this path too. The receiver of the message has to free the
    // record.
    static NotificationRecord* Record(const char* kind) {
        auto* r = static_cast<NotificationRecord*>(calloc(1, sizeof(NotificationRecord)));
        CopyText(r->kind, kind);
        CopyText(r->msgId, "41");
        CopyText(r->reason, "VMD");
        CopyText(r->sn, "SN0001");
        CopyText(r->name, "Door \"1\"");
        CopyText(r->account, "camera");
        CopyText(r->oemId, "OEM");
        CopyText(r->utc, "1700000000");
        CopyText(r->zone, "8");
        CopyText(r->line, "2");
        CopyText(r->online, "1");
        CopyText(r->charSet, "GBK");
        CopyText(r->type, "3");
        CopyText(r->message, "moved");
        return r;
    }

    // The engine scope comes first and the placed instance after the host, so that destruction
    // runs the other way: instance, browser, engine.
    ctltest::LoopbackEngineScope engine;
    NpHost host;
    plugintest::ElementInstance placed;
    size_t seen = 0;
};

TEST_F(PageEvents, EngineMessagesBecomeTheirExactScriptTexts) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string empties = ", \"\", \"\", \"\", \"\");";
    // The second number survives for -1, but for -5 the 7 becomes 0. A WM_CAM_EXCEPTION with -4 or
    // with 7 gives no text at all; code -4 reaches the page only through WM_CAM_ENCRYPTED, whose
    // flag 1 or 0 becomes the second argument.
    struct Case {
        UINT message;
        WPARAM w;
        LPARAM l;
        std::vector<std::string> want;
    } cases[] = {
        {WM_CAM_EXCEPTION, static_cast<WPARAM>(-1), -8, {"onExceptionEvent(-1, -8" + empties}},
        {WM_CAM_EXCEPTION, static_cast<WPARAM>(-5), 7, {"onExceptionEvent(-5, 0" + empties}},
        {WM_CAM_EXCEPTION, static_cast<WPARAM>(-4), 1, {}},
        {WM_CAM_EXCEPTION, 7, 1, {}},
        {WM_CAM_ENCRYPTED, 1, 0, {"onExceptionEvent(-4, 1" + empties}},
        {WM_CAM_ENCRYPTED, 0, 0, {"onExceptionEvent(-4, 0" + empties}},
    };
    for (const Case& c : cases) {
        post(c.message, c.w, c.l);
        // The result counts messages handled, not events fired: it is 1 for the two codes that
        // produce no text as well.
        EXPECT_EQ(control().DeliverEngineEvents(8), 1);
        EXPECT_EQ(texts(), c.want) << static_cast<intptr_t>(c.w);
    }
    ASSERT_EQ(host.PageCalls().size(), 4u);
    // The code travels in an unsigned WPARAM, so -1 is posted as all ones; it must be read back as
    // a signed number to arrive as -1.
    EXPECT_EQ(Args(host.PageCalls()[0]), (std::vector<std::string>{"-1", "-8", "", "", "", ""}));
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0) << "every idle status given back";
}

// Looks at the call request when the event is fired, then hands the event to the page.
class CallWatchingOutlet final : public ctl::EventOutlet {
public:
    CallWatchingOutlet(ctl::CCtlQORVIpcamCtrl& control, np::ScriptEventOutlet& page) : control_(control), page_(page) {}
    void Fire(DISPID id, std::initializer_list<EventArg> args) override {
        {
            // The request is read under its mutex in a block of its own, so the lock is given up
            // before the page's function runs.
            ctl::HeldMutex hold(control_.State().call.head.mutex);
            accounts.emplace_back(control_.State().call.cameraAccount);
        }
        page_.Fire(id, args);
    }
    std::vector<std::string> accounts;

private:
    ctl::CCtlQORVIpcamCtrl& control_;
    np::ScriptEventOutlet& page_;
};

TEST_F(PageEvents, TheCameraEndingTheCallClearsTheCallRequestBeforeThePageHearsIt) {
    ASSERT_NO_FATAL_FAILURE(Start());
    {
        // Puts a call in place by hand, so that there is an account to clear. The mutex is held
        // because the call request is shared state.
        ctl::HeldMutex hold(control().State().call.head.mutex);
        CopyText(control().MutableState().call.cameraAccount, "camera");
        control().MutableState().call.callState = CALL_CONNECTED;
    }
    // SetEventOutlet replaces the outlet the control was using, so the watching one needs a page
    // outlet of its own for the same instance and window object to pass the event on.
    np::ScriptEventOutlet page;
    page.SetPage(&placed.element.npp, host.WindowObject());
    CallWatchingOutlet watching(control(), page);
    control().SetEventOutlet(&watching);
    post(WM_CAM_EXCEPTION, static_cast<WPARAM>(-2), 5);
    EXPECT_EQ(control().DeliverEngineEvents(8), 1);
    // Detached before the locals it refers to go out of scope; the control must not keep a pointer
    // to them.
    control().SetEventOutlet(nullptr);
    EXPECT_EQ(watching.accounts, std::vector<std::string>{""}) << "cleared before the event";
    EXPECT_EQ(texts(), std::vector<std::string>{"onExceptionEvent(-2, 0, \"\", \"\", \"\", \"\");"});
    EXPECT_EQ(control().State().call.callState, CALL_IDLE);
}

// Records the module whose state each event is fired in.
class ModuleWatchingOutlet final : public ctl::EventOutlet {
public:
    // Keeps the module's address, as it is the identity of the module that is compared, not its
    // contents.
    void Fire(DISPID, std::initializer_list<EventArg>) override { modules.push_back(&vq::com::CurrentModule()); }
    std::vector<vq::com::ComModule*> modules;
};

TEST_F(PageEvents, HandlersRunInThePluginModulesState) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ModuleWatchingOutlet watching;
    control().SetEventOutlet(&watching);
    // Three kinds of message, each firing one event, so the module is checked for the exception,
    // the notification and the encryption handler alike.
    post(WM_CAM_EXCEPTION, static_cast<WPARAM>(-1), -8);
    post(WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(Record("Alarm")), 0);
    post(WM_CAM_ENCRYPTED, 1, 0);
    // Outside a handler another module must be current. Without this check the comparison below
    // could pass even if no handler switched modules.
    ASSERT_NE(&vq::com::CurrentModule(), &np::PluginModule());
    EXPECT_EQ(control().DeliverEngineEvents(8), 3);
    control().SetEventOutlet(nullptr);
    EXPECT_EQ(watching.modules, std::vector<vq::com::ComModule*>(3, &np::PluginModule()));
}

TEST_F(PageEvents, NoVideoInBackToBackModeIsReportedWithoutARecovery) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The mode is set after Init and before the message is delivered. A single text must result,
    // so a second event after the report would fail the comparison.
    ASSERT_EQ(control().SetBack2BackMode(1), 0);
    post(WM_CAM_EXCEPTION, static_cast<WPARAM>(-3), 0);
    EXPECT_EQ(control().DeliverEngineEvents(8), 1);
    EXPECT_EQ(texts(), std::vector<std::string>{"onExceptionEvent(-3, 0, \"\", \"\", \"\", \"\");"});
}

TEST_F(PageEvents, NotificationsCallTheirPageFunctionOnlyForTheirWholeKindAndAreFreed) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // "AlarmX" and "Alar" are one character longer and shorter than a real kind: comparing only a
    // prefix would let one of them through. The limit of 16 below exceeds the seven records, so
    // one delivery empties the queue.
    for (const char* kind : {"Alarm", "StatusChange", "Ad", "AlarmX", "Alar", "Other", ""})
        post(WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(Record(kind)), 0);
    EXPECT_EQ(control().DeliverEngineEvents(16), 7);
    const auto& calls = host.PageCalls();
    ASSERT_EQ(calls.size(), 3u) << "only the three kinds, compared whole";
    EXPECT_EQ(calls[0].function, "onAlarmEvent");
    EXPECT_EQ(Args(calls[0]), (std::vector<std::string>{"41", "VMD", "SN0001", "Door \"1\"", "camera", "OEM",
                                                        "1700000000", "8", "2", "GBK", "3", "moved"}));
    // The same record gives each function its own selection and order. The online flag "1" comes
    // third here, before the time; the alarm has the zone and line instead, and the advertisement
    // omits the serial number and the account.
    EXPECT_EQ(calls[1].function, "onOnlineChangeEvent");
    EXPECT_EQ(Args(calls[1]), (std::vector<std::string>{"41", "VMD", "1", "1700000000", "SN0001", "Door \"1\"",
                                                        "camera", "OEM", "GBK", "3", "moved"}));
    EXPECT_EQ(calls[2].function, "OnAdEvent");
    EXPECT_EQ(Args(calls[2]), (std::vector<std::string>{"41", "1700000000", "OEM", "Door \"1\"", "GBK", "3", "moved"}));
    // The records are freed on every path: LeakSanitizer would name any that was not.
}

TEST_F(PageEvents, WithoutAPageWindowObjectEventsAreLostAndRecordsStillFreed) {
    // Must come before Start, since the instance is placed there and would otherwise find the
    // window object.
    host.SetOfferWindowObject(false);
    ASSERT_NO_FATAL_FAILURE(Start());
    post(WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(Record("Alarm")), 0);
    post(WM_CAM_EXCEPTION, static_cast<WPARAM>(-1), -8);
    post(WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(Record("Ad")), 0);
    // All three messages still count as handled: a missing page drops the event but does not leave
    // the message in the queue or its record unfreed.
    EXPECT_EQ(control().DeliverEngineEvents(8), 3);
    EXPECT_TRUE(host.Evaluated().empty());
}

TEST_F(PageEvents, RecordsStillQueuedWhenTheInstanceEndsAreFreed) {
    ASSERT_NO_FATAL_FAILURE(Start());
    post(WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(Record("Alarm")), 0);
    post(WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(Record("Ad")), 0);
    // Nothing has been delivered yet, so both records are still owned by their queued messages
    // when the instance goes.
    placed.instance.reset(); // as the browser destroys it: LeakSanitizer checks that both records went
    EXPECT_TRUE(host.Evaluated().empty());
}

// The page's own call waiting for its reply on the virtual clock: every pass of the wait records
// how often the exception waits in the queue and how many page calls were made by then.
std::vector<int32_t> gQueuedPerPass;
// Globals, because watchedSleep is a plain function and cannot reach the fixture's members. The
// test clears both lists first, and the index of an entry is the number of the pass.
std::vector<size_t> gCallsPerPass;
HWND gWatched = nullptr;
NpHost* gHost = nullptr;
void watchedSleep(DWORD ms) {
    // Both figures are taken before the clock moves, so they describe the state in which this pass
    // of the wait left the queue and the page.
    gQueuedPerPass.push_back(LocalQueryMessageQueueLength(reinterpret_cast<uintptr_t>(gWatched), POSTBOX_TARGET_WINDOW,
                                                          WM_CAM_EXCEPTION, WM_CAM_EXCEPTION, 0, 0));
    gCallsPerPass.push_back(gHost->PageCalls().size());
    ctltest::movedSleep(ms);
}

TEST_F(PageEvents, AnExceptionDuringAPageCallIsDeliveredAfterItWhileNotificationsGoAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Start());
    gWatched = window();
    gHost = &host;
    gQueuedPerPass.clear();
    gCallsPerPass.clear();
    post(WM_CAM_EXCEPTION, static_cast<WPARAM>(-1), -8);
    post(WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(Record("Alarm")), 0);
    // A page call: the busy status held, a reply wait of 2 s pumping the window's messages.
    ASSERT_TRUE(control().AcquireIdleStatus(0));
    // No reply to the BYE is ever posted, so the wait runs its whole 2000 ms and answers 0. On the
    // virtual clock that is quick, and the bound of 202 passes below corresponds to about 10 ms a
    // pass.
    ctl::SetCallClock({ctltest::movedTick, watchedSleep});
    EXPECT_EQ(control().WaitEngineReply(RPL_BYE, ctl::CCtlQORVIpcamCtrl::kAnySequence, 2000, true, nullptr, nullptr),
              0);
    // The usual clock comes back before the status is released, and the status before the later
    // delivery, which would otherwise find the control still busy.
    ctl::SetCallClock({});
    control().ReleaseIdleStatus(0);
    ASSERT_GE(gQueuedPerPass.size(), 150u);
    ASSERT_LE(gQueuedPerPass.size(), 202u);
    // One in every pass means the exception is neither lost nor doubled while the wait keeps
    // putting it back.
    for (size_t pass = 0; pass < gQueuedPerPass.size(); ++pass)
        ASSERT_EQ(gQueuedPerPass[pass], 1) << "re-posted once a pass, pass " << pass;
    ASSERT_EQ(host.PageCalls().size(), 1u);
    EXPECT_EQ(host.PageCalls()[0].function, "onAlarmEvent");
    // The fourth pass is early in the wait, so the alarm did not just arrive at its end. It also
    // overtook the exception, which was posted before it.
    EXPECT_EQ(gCallsPerPass[3], 1u) << "the notification went to the page during the wait";
    EXPECT_EQ(control().DeliverEngineEvents(8), 1);
    ASSERT_EQ(host.PageCalls().size(), 2u);
    EXPECT_EQ(host.Evaluated().back(), "onExceptionEvent(-1, -8, \"\", \"\", \"\", \"\");")
        << "after the call, with the status unchanged";
    EXPECT_EQ(queued(WM_CAM_EXCEPTION), 0);
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0);
}

} // namespace
