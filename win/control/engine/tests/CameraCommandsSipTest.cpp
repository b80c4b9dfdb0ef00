// The camera commands and notifications through the SIP thread: a test control posts MESSAGE and
// INFO blocks with the real operation tables installed, sipp plays the camera (answering with the
// body the test gives, logging what it received) and sends the notifications.
#include "SipThreadTestUtil.h"

#include <atomic>
#include <functional>
#include <memory>

#include "engine/CameraCommands.h"
#include "engine/Notifications.h"
#include "enginerig/EngineRig.h"

using namespace sipt;
using vq::peers::CameraScript;
using vq::peers::SippCamera;

namespace {

// The SIP thread is not part of the fixture: each test creates its SipThreadRun as a local. That
// run is therefore gone before TearDown takes the operation tables and handlers away, and no
// running thread sees them change.
class CameraCommandsSip : public testing::Test {
protected:
    void SetUp() override {
        InstallCameraCommands();
        InstallCameraNotifications();
    }
    void TearDown() override {
        // A null table with count 0 removes what SetUp installed. The tables and handlers are set
        // through free functions and not through an object of the test, so they would otherwise
        // stay in place for the next test in the process.
        SetSipCommandOperations(SIP_COMMAND_MESSAGE, nullptr, 0);
        SetSipCommandOperations(SIP_COMMAND_INFO, nullptr, 0);
        SetSipRequestHandler(nullptr);
        SetSipCallHandler(nullptr);
    }
    // As a fixture member it outlives the SipThreadRun locals that are given its window, so
    // replies posted late in a test still have a live target.
    TestControl control;
};

// Builds a block addressed to a loopback camera on the given port, with all parameters zero until
// the test fills them. The caller owns head.mutex and closes it after the request has ended. The
// engine works on the block through the address of its head, so the block must stay where it is
// until then.
MessageBlock messageBlock(uint16_t port, int32_t operation) {
    MessageBlock b{};
    b.head.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    b.head.sequence = 1;
    b.head.operation = operation;
    CopyText(b.cameraAccount, "camera");
    loopbackServer(b.server, port);
    return b;
}

// Builds the body of a camera's answer to a get. The name goes in unchanged, so a case can pass a
// deliberately wrong one such as CONTRASt, and inner is placed beside the operation element, not
// within it.
std::string reply(const std::string& name, const std::string& inner) {
    return "<ipcam><operation><method>get</method><name>" + name + "</name></operation>" + inner + "</ipcam>";
}

// Gives the body expected at the camera by calling WriteCameraCommandBody on the same block, then
// cutting it to the form sipp logs. Comparisons with it show that the body arrived as written, but
// do not pin its wording. Use it only for operations that have a body: without the opening tag
// find returns npos, and substr throws.
std::string bodyOf(SipCommandMethod method, RequestHead* head) {
    char body[kSipCommandBodyMax + 2];
    WriteCameraCommandBody(method, head, body, sizeof body);
    std::string s = body;
    // sipp logs the body from <ipcam> to </ipcam>, with its line ends as LF.
    s = s.substr(s.find("<ipcam>"));
    // 8 is the length of the closing tag, so the cut keeps the tag and drops whatever follows it.
    s = s.substr(0, s.rfind("</ipcam>") + 8);
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

// Brings the captured side to bare LF line ends, the form bodyOf returns, so that the two can be
// compared directly.
std::string withoutCr(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

// One SIP thread serves all cases, while each case starts its own sipp, because the answer is
// fixed in the script when the camera starts. Each case checks the result word, the reply written
// into the block, the body the camera received and, where one is given, the log line.
TEST_F(CameraCommandsSip, MessageOperationsAtTheCamera) {
    struct Case {
        const char* what;
        int32_t operation;
        // Null for operations without parameters. It runs before the expected body is built, so
        // the values it sets are part of the comparison.
        std::function<void(MessageBlock&)> fill;
        // The reply is either xml, which answers with replyBody, or a refusing status. A refusal
        // comes back as the negated status: 404 gives the result -404.
        std::string reply, replyBody;
        int32_t result;
        std::function<void(const MessageBlock&)> check; // on 1
        std::string logLine;                            // "" for none
    } cases[] = {
        {"a set is done by the 2xx, its body not read", 2,
         [](MessageBlock& b) {
             // The 40 must show up again in the log line as brightness:40. The answer to this set
             // is not XML, so the case would fail if the engine tried to parse it.
             b.params.valueStep = {40, 0};
         },
         "xml", "not xml at all", SIP_RESULT_DONE, nullptr, "SipProc-camera: >>> MESSAGE set brightness:40"},
        {"a get returns its value", 1, nullptr, "xml", reply("luminance", "<value>25</value>"), SIP_RESULT_DONE,
         [](const MessageBlock& b) {
             // The answer names the value luminance while the log calls it brightness, so the two
             // names must not be assumed equal. The 25 has to arrive both in the reply and in the
             // log line, and replyValid tells the control that the reply was filled.
             EXPECT_EQ(b.reply.value, 25);
             EXPECT_EQ(b.head.replyValid, 1);
         },
         " <<< MESSAGE get brightness:[25]"},
        {"a get returns its texts", 23,
         [](MessageBlock& b) { CopyText(b.params.firmwareQuery.manufacturer, "Acme & Co"); }, "xml",
         reply("QueryFirmware", "<value>1</value><manufacturer>Acme</manufacturer><model>C1</model>"
                                "<currentversion>1.0</currentversion>"),
         SIP_RESULT_DONE,
         [](const MessageBlock& b) {
             EXPECT_EQ(b.reply.firmware.value, 1);
             EXPECT_STREQ(b.reply.firmware.currentVersion, "1.0");
         },
         " <<< MESSAGE query firmware:[value=1,manufacturer=Acme,model=C1,currentversion=1.0]"},
        {"a get answered 2xx without body", 3, nullptr, "xml", "", SIP_RESULT_MESSAGE_FAILED, nullptr, ""},
        {"a get whose answer is rejected", 3, nullptr, "xml", reply("CONTRASt", "<value>1</value>"),
         SIP_RESULT_MESSAGE_FAILED, nullptr, ""},
        {"a dido answer without tuple", 33, nullptr, "xml", reply("dido", "<value>1</value>"),
         SIP_RESULT_MESSAGE_FAILED, nullptr, ""},
        {"refused", 4, nullptr, "404", "", -404, nullptr, ""},
        {"remote configuration get: the text as answered", 36,
         [](MessageBlock& b) {
             CopyText(b.params.config.text, "<ipcam><q>1</q></ipcam>");
             // The length is given apart from the text and does not count the terminating null: 7
             // for the opening tag, 8 for the q element and 8 for the closing tag make 23.
             b.params.config.length = 23;
         },
         "xml", "<ipcam><a>k=v</a></ipcam>", SIP_RESULT_DONE,
         [](const MessageBlock& b) { EXPECT_STREQ(b.reply.text, "<ipcam><a>k=v</a></ipcam>\r\n"); }, ""},
    };
    SipThreadRun run(control.window);
    LogReceiver log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CameraScript script;
        script.reply = c.reply;
        script.replyBody = c.replyBody;
        SippCamera camera;
        ASSERT_TRUE(camera.start("engine_camera_message", script));
        // The block can only be built once the camera has started, since each camera brings its
        // own port.
        MessageBlock b = messageBlock(camera.port(), c.operation);
        if (c.fill) c.fill(b);
        // Taken before the request, so the expectation rests on the filled parameters alone and
        // not on a block the engine has already written its reply into.
        const std::string sent = bodyOf(SIP_COMMAND_MESSAGE, &b.head);
        // The log receiver is shared by all cases; without the clear, a line from an earlier case
        // could satisfy this one.
        log.lines.clear();
        EXPECT_EQ(control.request(run.window, REQ_MESSAGE, &b.head, RPL_MESSAGE), c.result);
        if (c.result == SIP_RESULT_DONE && c.check) c.check(b);
        // Waiting for sipp to finish its scenario comes before reading the captured body, and a
        // result of 0 also shows that the exchange ran as scripted.
        ASSERT_EQ(camera.wait(10), 0) << camera.log();
        EXPECT_EQ(withoutCr(camera.captured()["message_body"]), sent);
        if (!c.logLine.empty()) {
            EXPECT_TRUE(log.any(c.logLine)) << c.logLine;
        }
        CloseHandle(b.head.mutex);
    }
}

// Covers three ways to end up without a sendable body: too long, unknown operation, and empty
// configuration text. All give the same failure result, so the camera is started in each case only
// to show that nothing arrives.
TEST_F(CameraCommandsSip, ABodyTooLongOrNoneSendsNothing) {
    SipThreadRun run(control.window);
    LogReceiver log;
    struct Case {
        const char* what;
        int32_t operation;
        std::function<void(MessageBlock&)> fill;
    } cases[] = {
        {"a firmware order of 255-character fields", 24,
         [](MessageBlock& b) {
             // Five fields of 255 characters make 1275 characters of field text before any markup,
             // which has to be refused as a whole and not sent cut short.
             const std::string t(255, 'f');
             auto& f = b.params.firmwareUpdate;
             for (char* field : {f.server, f.user, f.password, f.manufacturer, f.fileName})
                 CopyText(field, kSipTextSize, t.c_str());
         }},
        {"a number outside the table", 10, nullptr},
        {"remote configuration of length 0", 37, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SippCamera camera;
        ASSERT_TRUE(camera.start("engine_camera_message", CameraScript{}));
        MessageBlock b = messageBlock(camera.port(), c.operation);
        if (c.fill) c.fill(b);
        EXPECT_EQ(control.request(run.window, REQ_MESSAGE, &b.head, RPL_MESSAGE), SIP_RESULT_MESSAGE_FAILED);
        // The scenario waits for a MESSAGE, so -1 after half a second means it is still waiting.
        // Each case costs this time, as absence can only be shown by waiting.
        EXPECT_EQ(camera.wait(0.5), -1) << "nothing reached the camera";
        CloseHandle(b.head.mutex);
    }
    EXPECT_FALSE(log.any(">>> MESSAGE set UpdateFirmware")) << "no debug line for a body not sent";
}

TEST_F(CameraCommandsSip, SilenceIsMinus8) {
    SipThreadSettings s;
    // SIP gives up on a request other than INVITE after 64 times T1. With 20 ms that is 1.28 s,
    // where the usual 500 ms would take 32 s.
    s.transactionT1Ms = 20;
    SipThreadRun run(control.window, s);
    // The socket is bound but never answers. Datagrams queue in it, so the check after the request
    // still finds the MESSAGE that was sent earlier.
    vq::test::UdpSocket silent;
    MessageBlock b = messageBlock(silent.port(), 1);
    EXPECT_EQ(control.request(run.window, REQ_MESSAGE, &b.head, RPL_MESSAGE), SIP_RESULT_NO_ANSWER);
    EXPECT_TRUE(silent.receive(1000).has_value()) << "the MESSAGE went out";
    CloseHandle(b.head.mutex);
}

// ---- INFO in a call ------------------------------------------------------------------------------

using OneCall = sipt::OneCallHandler;

// An established call with a sipp camera, ready for INFO requests. The settings record points at
// this object's own members, so the object must not be copied or moved, and those records must
// outlive the SIP thread.
struct CallWithCamera {
    OneCall calls;
    SippCamera camera;
    std::unique_ptr<SipThreadRun> run;
    SessionStateRecord session{};
    CallCopyRecord copy{};
    NatKeepAliveRecord nat{};
    MediaSettingsRecord settings{};
    CallWithCamera(TestControl& control, const std::string& reply, const std::string& replyBody) {
        session.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        settings.controlWindow = control.window;
        settings.sessionState = &session;
        settings.callCopy = &copy;
        settings.natKeepAlive = &nat;
        CameraScript script;
        script.reply = reply;
        script.replyBody = replyBody;
        // The ASSERT macros cannot be used in a constructor, so failures are only recorded here.
        // Each test therefore checks that calls.dialog is above 0 before it goes on.
        if (!camera.start("engine_camera_info", script)) ADD_FAILURE() << "sipp did not start";
        EXPECT_TRUE(sipt::OpenCall(control, calls, camera.uri("camera"), settings, run)) << camera.log();
    }
    ~CallWithCamera() {
        // The thread must end before the session mutex is closed, because it may still lock the
        // session. Member destruction alone would come too late, after the CloseHandle below.
        run.reset();
        CloseHandle(session.mutex);
    }
    InfoBlock info(int32_t operation) const {
        InfoBlock b{};
        // The engine still unlocks the block after posting its reply: with a mutex the end of the
        // request waits for that, so the block may leave scope right after.
        b.head.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        b.head.sequence = 1;
        b.head.operation = operation;
        // The dialog number exists only once the call is up, so blocks are made after the
        // constructor has opened it.
        b.dialogId = calls.dialog;
        return b;
    }
    std::map<std::string, std::string> captured() const { return camera.captured(); }
    int32_t frameSizeCode() {
        // The session record is shared with the engine's thread, so the field is copied out under
        // the mutex.
        WaitForSingleObject(session.mutex, INFINITE);
        const int32_t v = session.frameSizeIndex;
        ReleaseMutex(session.mutex);
        return v;
    }
};

// Runs several INFO requests through one call. The camera has a single script and gives the same
// frame size answer to each of them, so the sets and the report also show that they succeed with a
// body that is not about them.
TEST_F(CameraCommandsSip, InfoGetSetAndOneAtATime) {
    CallWithCamera up(control, "xml", reply("framesize", "<value>2</value>"));
    ASSERT_GT(up.calls.dialog.load(), 0);
    LogReceiver log;
    InfoBlock get = up.info(7);
    EXPECT_EQ(control.request(up.run->window, REQ_INFO, &get.head, RPL_INFO), SIP_RESULT_DONE);
    EXPECT_EQ(get.reply.value, 2);
    // The captured info_body is that of the latest INFO, so it has to be compared before the next
    // request goes out.
    EXPECT_EQ(withoutCr(up.captured()["info_body"]), bodyOf(SIP_COMMAND_INFO, &get.head));
    EXPECT_TRUE(log.any(" <<< INFO get framesize:[2]"));

    // Set frame size: the frame-size code follows the accepted request.
    InfoBlock set = up.info(8);
    // 3 differs from the 2 the camera reports, so a frame size code of 3 can only come from the
    // accepted set and not from the earlier get.
    set.params.value = 3;
    EXPECT_EQ(control.request(up.run->window, REQ_INFO, &set.head, RPL_INFO), SIP_RESULT_DONE);
    EXPECT_EQ(up.frameSizeCode(), 3);
    EXPECT_TRUE(log.any(" >>> INFO set framesize:3"));

    // A second INFO while the first awaits its answer: -5 at once, the camera sees one.
    const int before = std::stoi(up.captured()["info_count"]);
    InfoBlock first = up.info(24), second = up.info(2);
    CopyText(first.params.pan.action, "left");
    first.params.pan.value = 1;
    first.params.pan.speed = 5;
    // request() would wait for the first reply and the two would never overlap. Both blocks are
    // posted directly instead, which means the reply queue has to be set by hand.
    first.head.replyQueue = second.head.replyQueue = control.window;
    ASSERT_TRUE(PostEngineRequest(up.run->window, REQ_INFO, &first.head));
    ASSERT_TRUE(PostEngineRequest(up.run->window, REQ_INFO, &second.head));
    LocalMessage m{};
    // The replies come in reverse order: the second request is refused without going to the
    // camera, while the first still waits for its answer.
    ASSERT_TRUE(control.await(RPL_INFO, &m));
    EXPECT_EQ(static_cast<int32_t>(m.wParam), SIP_RESULT_DIALOG_BUSY);
    ASSERT_TRUE(control.await(RPL_INFO, &m));
    EXPECT_EQ(static_cast<int32_t>(m.wParam), SIP_RESULT_DONE);
    auto got = up.captured();
    // The count is compared with the one taken before, as the get and the set above are already
    // included in it.
    EXPECT_EQ(std::stoi(got["info_count"]), before + 1);
    EXPECT_EQ(withoutCr(got["info_body"]), bodyOf(SIP_COMMAND_INFO, &first.head));

    // The link status report goes as a notification.
    InfoBlock report = up.info(23);
    CopyText(report.params.linkStatus.messageId, "m1");
    EXPECT_EQ(control.request(up.run->window, REQ_INFO, &report.head, RPL_INFO), SIP_RESULT_DONE);
    got = up.captured();
    EXPECT_EQ(got["info_ctype"], "Notify");
    EXPECT_EQ(withoutCr(got["info_body"]), bodyOf(SIP_COMMAND_INFO, &report.head));
}

// Each case opens a fresh call and fails its INFO in a different way: an empty answer, a name
// spoiled by a trailing space, or a 404. A second request then shows that the dialog is still
// usable.
TEST_F(CameraCommandsSip, InfoFailures) {
    struct Case {
        const char* what;
        std::string reply, replyBody;
        int32_t operation;
        int32_t result;
    } cases[] = {
        {"a get answered 2xx without body", "xml", "", 9, SIP_RESULT_INFO_FAILED},
        {"a get whose answer is rejected", "xml", reply("framerate ", "<value>1</value>"), 9, SIP_RESULT_INFO_FAILED},
        {"refused", "404", "", 20, -404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CallWithCamera up(control, c.reply, c.replyBody);
        ASSERT_GT(up.calls.dialog.load(), 0);
        InfoBlock b = up.info(c.operation);
        EXPECT_EQ(control.request(up.run->window, REQ_INFO, &b.head, RPL_INFO), c.result);
        WaitForSingleObject(up.session.mutex, INFINITE);
        // A failed INFO must release the dialog just as a successful one does, or later requests
        // in the call would be turned away as busy.
        EXPECT_EQ(up.session.dialogBusy, 0);
        ReleaseMutex(up.session.mutex);
        // No body: -18 and nothing sent.
        InfoBlock none = up.info(10);
        EXPECT_EQ(control.request(up.run->window, REQ_INFO, &none.head, RPL_INFO), SIP_RESULT_INFO_FAILED);
        // Only the case's own INFO is counted, which shows that the request without a body never
        // left the engine.
        EXPECT_EQ(std::stoi(up.captured()["info_count"]), 1);
    }
}

// ---- Notifications ---------------------------------------------------------------------------------

// A control the SIP thread knows through its media settings, with its notification selection.
struct NotifiedControl {
    // Each has its own control window, so the test can tell which control a notification was
    // posted to.
    TestControl control;
    SessionStateRecord session{};
    CallCopyRecord copy{};
    NatKeepAliveRecord nat{};
    MediaSettingsRecord settings{};
    // Records received through WM_CAM_NOTIFY belong to the receiver. They are kept until
    // destruction, so pointers returned by next() stay valid and their addresses can be compared.
    std::vector<NotificationRecord*> taken;
    // The selection decides which kinds of notification a control outside relay mode gets; its
    // serial does not filter them, so an alarm from SN1 also reaches the control of SN2. With b2b
    // set to 1 the serial does matter.
    NotifiedControl(const char* serial, int32_t b2b, int32_t selection) {
        session.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        CopyText(session.cameraSerial, serial);
        session.b2bMode = b2b;
        session.notifySelection = selection;
        settings.controlWindow = control.window;
        settings.sessionState = &session;
        settings.callCopy = &copy;
        settings.natKeepAlive = &nat;
    }
    ~NotifiedControl() {
        for (auto* r : taken)
            free(r);
        CloseHandle(session.mutex);
    }
    // Makes the control known to the SIP thread. Waiting for the reply ensures it is registered
    // before a notification is sent. The thread is given the address of settings, so this object
    // must outlive the run.
    void attach(HWND sip) {
        LocalMessage m{};
        LocalPostMessage(sip, REQ_MEDIA_SETTINGS, reinterpret_cast<WPARAM>(&settings), 0, nullptr, 0, 0, 0);
        EXPECT_TRUE(control.await(RPL_MEDIA_SETTINGS, &m));
    }
    // The record of the next WM_CAM_NOTIFY within bound; NULL when none came.
    NotificationRecord* next(DWORD boundMs) {
        LocalMessage m{};
        if (!control.await(WM_CAM_NOTIFY, &m, boundMs)) return nullptr;
        // The message carries the record's address in wParam. Storing it at once makes the
        // destructor free it even if a later assertion ends the test.
        taken.push_back(reinterpret_cast<NotificationRecord*>(m.wParam));
        return taken.back();
    }
};

// Wraps a notification in the event element. Empty params leave the Params element out altogether,
// which the status change case relies on.
std::string event(const std::string& notify, const std::string& params) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ipcam><event><Notify>" + notify + "</Notify>" + params +
           "</event></ipcam>";
}
// The name ends in an e with acute accent, written as its two UTF-8 bytes, so that delivery has to
// convert it. Netmode is Normal here; the relay part replaces it with B2B.
const std::string kAlarm = "<Params><Netmode>Normal</Netmode><Reason>VMD</Reason><SN>SN1</SN><OEMID>O</OEMID>"
                           "<UTC>1700000000</UTC><Zone>+8</Zone><Name>caf\xC3\xA9</Name></Params>";

TEST_F(CameraCommandsSip, NotificationsAnsweredAndDelivered) {
    // The two relay controls are created here but attached only near the end, so the table cases
    // run with just the first two known to the thread. All are declared before the run, which is
    // therefore destroyed first.
    NotifiedControl one("SN1", 0, kNotifyAlarms), two("SN2", 0, kNotifyAlarms | kNotifyAdverts),
        relayOther("SN7", 1, kNotifyAlarms), relayMine("SN1", 1, kNotifyAlarms);
    SipThreadRun run(one.control.window);
    one.attach(run.window);
    two.attach(run.window);
    const std::string remote = "127.0.0.1:" + std::to_string(run.port());
    LogReceiver log;

    struct Case {
        const char* what;
        std::string header, body;
        const char* status;
        // The controls that must each get one record; an empty list means the notification is
        // refused and delivered to nobody.
        std::vector<NotifiedControl*> receivers;
        std::function<void(const NotificationRecord&)> check;
    } cases[] = {
        {"CType Notify with Notify Ad",
         "CType: Notify",
         event("Ad", "<Params><Name>n</Name><OEMID>O</OEMID><UTC>1</UTC></Params>"),
         "400",
         {},
         nullptr},
        {"DIDO without Line",
         "CType: Notify",
         event("Alarm", "<Params><Netmode>Normal</Netmode><Reason>DIDO</Reason><SN>SN1</SN><OEMID>O</OEMID>"
                        "<UTC>1</UTC><Zone>+8</Zone></Params>"),
         "400",
         {},
         nullptr},
        {"Ad with empty Name",
         "CType: Ad",
         event("Ad", "<Params><Name></Name><OEMID>O</OEMID><UTC>1</UTC></Params>"),
         "400",
         {},
         nullptr},
        {"no CType", "X-Other: 1", event("Alarm", kAlarm), "400", {}, nullptr},
        {"another CType", "CType: notify", event("Alarm", kAlarm), "400", {}, nullptr},
        {"a status change without Params: the kind only",
         "CType: Notify",
         event("StatusChange", ""),
         "200",
         {&one, &two},
         [](const NotificationRecord& r) {
             // The comparison covers every byte of the record, so anything left unset besides the
             // kind must be zero, not merely start with a null.
             NotificationRecord only{};
             CopyText(only.kind, "StatusChange");
             EXPECT_EQ(memcmp(&r, &only, sizeof r), 0);
         }},
        {"an alarm to both controls, each its own record",
         "CType: Notify",
         event("Alarm", kAlarm),
         "200",
         {&one, &two},
         [](const NotificationRecord& r) {
             EXPECT_STREQ(r.kind, "Alarm");
             EXPECT_STREQ(r.sn, "SN1");
             // The UTF-8 name is delivered in the system's ANSI code page. The accented letter is
             // the two bytes A8 A6 in code page 936 and the single byte E9 in the Western one.
             EXPECT_STREQ(r.name, GetACP() == 936 ? "caf\xA8\xA6" : "caf\xE9");
         }},
        {"an advertisement to the control that selected them",
         "CType: Ad",
         event("Ad", "<Params><Name>n</Name><OEMID>O</OEMID><UTC>1</UTC></Params>"),
         "200",
         {&two},
         [](const NotificationRecord& r) { EXPECT_STREQ(r.kind, "Ad"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CameraScript script;
        script.notifyHeader = c.header;
        script.notifyBody = c.body;
        SippCamera sender;
        ASSERT_TRUE(sender.start("engine_camera_notice", script, remote));
        // Once sipp has ended, the answer has been sent and the posts are done, so the checks for
        // absent messages below need no waiting time.
        ASSERT_EQ(sender.wait(10), 0) << sender.log();
        EXPECT_EQ(sender.captured()["notice_status"], c.status);
        std::vector<NotificationRecord*> got;
        for (NotifiedControl* r : c.receivers) {
            NotificationRecord* rec = r->next(kReplyBoundMs);
            ASSERT_NE(rec, nullptr);
            if (c.check) c.check(*rec);
            got.push_back(rec);
        }
        if (got.size() == 2) {
            // Each control frees the record it receives, so one record shared by both would be
            // freed twice.
            EXPECT_NE(got[0], got[1]);
        }
        // Nobody else got one (the answer went out after the posts).
        EXPECT_FALSE(one.control.has(WM_CAM_NOTIFY));
        EXPECT_FALSE(two.control.has(WM_CAM_NOTIFY));
    }
    // A MESSAGE without body (sipp always sends one), from a plain socket.
    vq::test::UdpSocket raw;
    // The socket's own port goes into the Via header, so the answer comes back to it. The CType is
    // a valid one, which leaves the empty body as the reason for the 400.
    const std::string at = "127.0.0.1:" + std::to_string(raw.port());
    raw.sendText(static_cast<uint16_t>(run.port()),
                 "MESSAGE sip:client@" + remote + " SIP/2.0\r\nVia: SIP/2.0/UDP " + at +
                     ";branch=z9hG4bK-empty1\r\nFrom: <sip:camera@" + at + ">;tag=e1\r\nTo: <sip:client@" + remote +
                     ">\r\nCall-ID: empty-body-1\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\nCType: Notify\r\n"
                     "Content-Length: 0\r\n\r\n");
    const auto answer = raw.receive(static_cast<int>(kReplyBoundMs));
    ASSERT_TRUE(answer.has_value());
    // rfind with position 0 matches only at the start, so this checks the status line and not text
    // further on.
    EXPECT_EQ(answer->rfind("SIP/2.0 400", 0), 0u) << *answer;
    EXPECT_FALSE(one.control.has(WM_CAM_NOTIFY));

    // These lines gather over all the cases above, as the log is not cleared in between. The texts
    // are matched letter for letter, including the spelling of recieved.
    EXPECT_TRUE(log.any("<<< recieved EXOSIP_MESSAGE_NEW message"));
    EXPECT_TRUE(log.any("<<< MESSAGE unknown CType return 400"));
    EXPECT_TRUE(log.any("<<< MESSAGE without sdp return 400"));
    EXPECT_TRUE(log.any("<<< MESSAGE sdp err return 400"));

    // A relayed alarm reaches only the relayed control of its camera.
    relayOther.attach(run.window);
    relayMine.attach(run.window);
    CameraScript script;
    std::string relayed = kAlarm;
    // Replaces the six letters of Normal, turning the same alarm into a relayed one; its serial
    // stays SN1, which matches relayMine and not relayOther.
    relayed.replace(relayed.find("Normal"), 6, "B2B");
    script.notifyBody = event("Alarm", relayed);
    SippCamera sender;
    ASSERT_TRUE(sender.start("engine_camera_notice", script, remote));
    ASSERT_EQ(sender.wait(10), 0) << sender.log();
    NotificationRecord* mine = relayMine.next(kReplyBoundMs);
    ASSERT_NE(mine, nullptr);
    EXPECT_STREQ(mine->netmode, "B2B");
    EXPECT_FALSE(relayOther.control.has(WM_CAM_NOTIFY)) << "another camera's relayed control";
    // The controls outside relay mode went before it in the list and take it by their selection.
    EXPECT_NE(one.next(kReplyBoundMs), nullptr);
    // Two controls receiving it by selection show that finding the relayed control does not keep
    // the alarm from the others.
    EXPECT_NE(two.next(kReplyBoundMs), nullptr);
}

} // namespace
