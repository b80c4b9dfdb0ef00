// The production control host on the real control module, registered by vq_regsvr in a registry
// of the test's own, without network: every member answers in the control's own terms, the
// engine's notification reaches the dialog's sink entry, a released control gives the failure
// forms, and the start-up check follows the class's registration.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "PostBox/PostBox.h"
#include "afx/WinApp.h"
#include "com/Bstr.h"
#include "com/Registry.h"
#include "comhost/Host.h"
#include "engine/EngineMessages.h"
#include "engine/EngineRecords.h"
#include "shell/ControlCodes.h"
#include "shell/CtlQORVIpcam.h"
#include "shell/SkinWindows.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

using app::ControlArg;
using vq::com::RegistryTree;
using vq::com::host::UiThread;

namespace {

// Hosts the registered control in a dialog and checks what callers and the dialog's event handlers
// get from it. Registration runs in a child process that shares a temporary registry folder with
// the test, and the tree is reloaded after each run. Windows and the control are created, called
// and destroyed on the UI thread through ui.Call, while the test's own thread waits. Every test
// starts with the module registered and must leave it so, because the tear-down unregisters it and
// expects success.
class App : public CWinApp {
public:
    App() : CWinApp("control host test") { SetResources(&SkinDialogTemplates); }
};

// A dialog from the production template whose sink handlers store what they receive, so that a
// test can compare it later on the UI thread.
class VideoWindow : public CDialog {
public:
    VideoWindow() : CDialog(app::kShowVideoTemplate) {}
    // The control goes first and its event sinks after it, both before the vectors the handlers
    // write to are destroyed.
    ~VideoWindow() override {
        m_ctl.DestroyControl();
        DetachEventSinks();
    }
    CCtlQORVIpcam m_ctl;
    std::vector<std::vector<std::string>> alarms;
    std::vector<std::string> exceptions;

protected:
    // The control is bound during data exchange, so a control that cannot be created shows up as a
    // failing UpdateData.
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, app::kShowVideoControlId, m_ctl); }
    BOOL OnExceptionNotify(LONG code, LONG status, BSTR, BSTR, BSTR, BSTR) {
        exceptions.push_back(std::to_string(code) + " " + std::to_string(status));
        return TRUE;
    }
    // The texts are turned back into ANSI bytes in argument order, so index 3 of an entry is a4.
    BOOL OnAlarmNotify(BSTR a1, BSTR a2, BSTR a3, BSTR a4, BSTR a5, BSTR a6, BSTR a7, BSTR a8, BSTR a9, BSTR a10,
                       BSTR a11, BSTR a12) {
        std::vector<std::string> texts;
        for (BSTR b : {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12})
            texts.push_back(vq::com::AnsiFromBstr(b));
        alarms.push_back(texts);
        return TRUE;
    }
    DECLARE_EVENTSINK_MAP()
};

// Each argument list has to match its handler's parameters in number, order and type: two longs
// and four strings for 201, twelve strings for 202.
BEGIN_EVENTSINK_MAP(VideoWindow, CDialog)
ON_EVENT(VideoWindow, app::kShowVideoControlId, 201, OnExceptionNotify,
         VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
ON_EVENT(VideoWindow, app::kShowVideoControlId, 202, OnAlarmNotify,
         VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
END_EVENTSINK_MAP()

std::string ClassKey() {
    return HKCR_ROOT "\\CLSID\\" + vq::com::GuidText(app::kControlClassId);
}

// The registry folder is shared by the whole suite, but the registration is made and removed
// around each test. Keys a test adds itself would therefore stay for the next one unless it
// deletes them.
class ProductionHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new vq::test::TempDir("vq_app_control_host");
        RegistryTree::Instance().Open(folder->path());
    }
    static void TearDownTestSuite() {
        RegistryTree::Instance().Open("");
        delete folder;
        folder = nullptr;
    }
    // vq_regsvr as the start command runs it, on the test's registry; its exit status.
    static int RegSvr(std::vector<std::string> args) {
        // The program itself becomes the first argument, so callers pass only what follows it.
        args.insert(args.begin(), VQ_REGSVR);
        vq::test::ChildProcess child;
        vq::test::ChildProcess::Options options;
        // The child gets the folder that SetUpTestSuite opened the registry on, so both processes
        // work on the same tree.
        options.environment = {"XDG_DATA_HOME=" + folder->path()};
        // -1 stands for a child that could not be started and cannot be mistaken for the statuses
        // 0, 1 and 2 the tests expect.
        if (!child.start(args, options)) return -1;
        const int status = child.wait(20000);
        // A negative status means the wait brought no exit status, so the child is stopped rather
        // than left running.
        if (status < 0) child.stop();
        // The child changed the stored tree behind this process's back. Without the reload the
        // tests would go on reading the old one.
        RegistryTree::Instance().Reload();
        return status;
    }
    void SetUp() override { ASSERT_EQ(RegSvr({CTL_MODULE}), 0); }
    void TearDown() override {
        // The window is destroyed on the thread that created it. Only then is the module out of
        // use, so it can be unloaded before it is unregistered.
        ui.Call([&] {
            window.reset();
            CoFreeUnusedLibraries();
        });
        EXPECT_EQ(RegSvr({"/u", CTL_MODULE}), 0);
    }
    // The live video window with its control, on the UI thread.
    void Open() {
        ui.Call([&] {
            window = std::make_unique<VideoWindow>();
            ASSERT_TRUE(window->Create(app::kShowVideoTemplate, nullptr));
            ASSERT_NE(window->m_ctl.Site(), nullptr);
        });
    }

    static vq::test::TempDir* folder;
    App app;
    // Declared between app and window, so destruction runs in the order window, UI thread, app.
    UiThread ui;
    std::unique_ptr<VideoWindow> window;
};
vq::test::TempDir* ProductionHost::folder = nullptr;

TEST_F(ProductionHost, EveryMemberOnAnUninitialisedControlGivesTheControlsOwnAnswer) {
    Open();
    ui.Call([&] {
        app::ControlSite* site = window->m_ctl.Site();
        EXPECT_EQ(::GetParent(site->Window()), window->GetSafeHwnd());
        EXPECT_EQ(::GetDlgCtrlID(site->Window()), static_cast<int>(app::kShowVideoControlId));
        // Init last: the rest meet the control uninitialised.
        std::vector<const app::ControlMethod*> order;
        // Members 1 and 6 are held back. 6 is then called before 1, because it must still answer
        // that the control is not initialised, and 1 is the Init that ends that state.
        for (const app::ControlMethod& m : app::ControlMethods())
            if (m.dispid != 1 && m.dispid != 6) order.push_back(&m);
        order.push_back(app::FindControlMethod(6));
        order.push_back(app::FindControlMethod(1));
        for (const app::ControlMethod* m : order) {
            SCOPED_TRACE(m->name);
            std::vector<ControlArg> args;
            // The argument string holds one letter per parameter: L gives a zero long, U a zero
            // unsigned long, and any other letter an empty text.
            for (const char* k = m->args; *k; ++k)
                args.push_back(*k == 'L'   ? ControlArg::Long(0)
                               : *k == 'U' ? ControlArg::ULong(0)
                                           : ControlArg::Text(""));
            // Init gets 5000 as its third argument in place of the zero built above.
            if (m->dispid == 1) args = {ControlArg::Long(0), ControlArg::Long(0), ControlArg::Long(5000)};
            app::ControlValue value;
            // INT_MIN lies outside the range -18 to 2 checked below, so a call that returns S_OK
            // without writing a result is caught.
            value.l = INT_MIN;
            ASSERT_EQ(site->Invoke(m->dispid, DISPATCH_METHOD, args, m->result, &value), S_OK) << "a dispatch error";
            if (m->result == app::ControlResultKind::Text) {
                EXPECT_EQ(value.text, app::kCtlNullText);
            } else {
                // 0 or one of the control's codes; the readers of a mode answer the mode.
                EXPECT_GE(value.l, -18);
                EXPECT_LE(value.l, 2);
            }
            if (m->dispid == 6) {
                EXPECT_EQ(value.l, app::kCtlNotInitialised);
            }
            // These two succeed even without Init, so they are held to the exact code and not just
            // to the range.
            if (m->dispid == app::kDispidAcquireSessionIdleStatus ||
                m->dispid == app::kDispidReleaseSessionIdleStatus) {
                EXPECT_EQ(value.l, app::kCtlOk);
            }
        }
        EXPECT_EQ(window->m_ctl.UnInit(5000), app::kCtlOk) << "the Init above took";
    });
}

TEST_F(ProductionHost, TheEnginesNotificationReachesTheDialogAs202WithItsTwelveTexts) {
    // Code page 936 covers GBK, so the name below can pass through the event's wide strings and
    // come back as the same bytes.
    vq::com::host::AnsiCodePage page(936);
    Open();
    HWND controlWindow = nullptr;
    ui.Call([&] {
        // No server answers on this port: nothing here needs one.
        ASSERT_EQ(window->m_ctl.SetDefaultConfigInfo(0, "127.0.0.1", 9, "127.0.0.1", "", "", 0, "client", "pw", ""), 0);
        ASSERT_EQ(window->m_ctl.Init(0, 0, 5000), 0);
        controlWindow = window->m_ctl.GetSafeHwnd();
    });
    // Every byte is above 0x7F, so a conversion in the wrong code page would show. The escapes
    // keep the bytes independent of the source file's encoding.
    const char* gbkName = "\xC9\xE3\xCF\xF1\xCD\xB7";
    // Zeroed memory leaves the fields not filled in below as empty strings. After the post the
    // test neither reads nor frees the record.
    auto* r = static_cast<NotificationRecord*>(calloc(1, sizeof(NotificationRecord)));
    const char* fields[] = {"m1", "VMD", "s3", gbkName, "a5", "o6", "1700000000", "8", "l9", "GBK", "t11", "x12"};
    CopyText(r->kind, "Alarm");
    // The slots stand in the order of the event's arguments, not of the record's use: fields[3]
    // goes into name and is expected as text 3 of the alarm. The kind and online fields are set
    // separately, as they are not among the twelve.
    char* slots[] = {r->msgId, r->reason, r->sn,   r->name,    r->account, r->oemId,
                     r->utc,   r->zone,   r->line, r->charSet, r->type,    r->message};
    for (size_t i = 0; i < std::size(slots); ++i)
        CopyText(slots[i], kNotifyFieldSize, fields[i]);
    CopyText(r->online, "1");
    // Posted from another thread, as the SIP thread posts it.
    ASSERT_TRUE(LocalPostMessage(controlWindow, WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(r), 0, nullptr, 0, 0, 0));
    bool heard = false;
    // Up to 250 rounds with a 20 ms pause, about five seconds. The vector is read through ui.Call
    // because the handler fills it on the UI thread.
    for (int i = 0; i < 250 && !heard; ++i) {
        ui.Call([&] { heard = !window->alarms.empty(); });
        if (!heard) Sleep(20);
    }
    ui.Call([&] {
        // Exactly one entry: a notification delivered twice would fail here.
        ASSERT_EQ(window->alarms.size(), 1u);
        EXPECT_EQ(window->alarms[0], std::vector<std::string>(std::begin(fields), std::end(fields)));
        EXPECT_EQ(window->alarms[0][3], gbkName) << "the name byte for byte";
        EXPECT_EQ(window->m_ctl.UnInit(5000), 0);
    });
}

TEST_F(ProductionHost, AReleasedControlGivesMinusOneAndNullWithoutACrash) {
    Open();
    ui.Call([&] {
        const HWND controlWindow = window->m_ctl.GetSafeHwnd();
        ASSERT_TRUE(::IsWindow(controlWindow));
        // The capture spans the release and all the calls after it, so the line count below covers
        // them together.
        testing::internal::CaptureStderr();
        window->m_ctl.Site()->Destroy(); // the control let go under the wrapper
        EXPECT_FALSE(::IsWindow(controlWindow));
        EXPECT_EQ(window->m_ctl.Init(0, 0, 0), app::kCtlFailed);
        EXPECT_EQ(window->m_ctl.Invite("cam", 60, 0), app::kCtlNullText);
        EXPECT_EQ(window->m_ctl.InvokeLong(123, {ControlArg::Text("cam"), ControlArg::Long(0)}), app::kCtlFailed);
        // The wrapper lets go of a control that is already destroyed, and calls made after that
        // must still give the failure form.
        window->m_ctl.DestroyControl();
        EXPECT_EQ(window->m_ctl.ListMediaStorage("cam", "/", 0, 0, "", 0), app::kCtlNullText);
        const std::string log = testing::internal::GetCapturedStderr();
        // Four calls fail in this test but only one line may be logged, so the failure is not
        // reported anew for each call.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_TRUE(::IsWindow(window->GetSafeHwnd()));
    });
}

TEST_F(ProductionHost, TheStartUpCheckFollowsTheClassesRegistration) {
    ui.Call([&] {
        EXPECT_TRUE(app::ComControlHost().CanCreate(app::kControlClassId));
        EXPECT_TRUE(app::CurrentControlHost().CanCreate(app::kControlClassId));
        // A class whose server is a bare name is never looked up along the library search path.
        constexpr CLSID bare = {0x5A1E0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
        const std::string bareKey = HKCR_ROOT "\\CLSID\\" + vq::com::GuidText(bare);
        // The key exists and names a server, so the refusals below come from the missing path and
        // not from a missing class.
        ASSERT_EQ(RegistryTree::Instance().SetValue(bareKey + "\\InprocServer32", "", "libCtlQORVIpcam.so"), S_OK);
        EXPECT_FALSE(app::ComControlHost().CanCreate(bare));
        // A real parent window leaves the class as the only reason for CreateSite to fail.
        CWnd parent;
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "parent", 0, 0, 0, 100, 100, nullptr, nullptr));
        std::unique_ptr<app::ControlSite> site;
        EXPECT_EQ(app::ComControlHost().CreateSite(bare, parent.m_hWnd, 1, RECT{0, 0, 8, 8}, &site),
                  REGDB_E_CLASSNOTREG);
        // The tree is shared with the suite's other tests, so the extra class must not stay in it.
        RegistryTree::Instance().DeleteTree(bareKey);
        parent.DestroyWindow();
    });
    ASSERT_EQ(RegSvr({"/u", CTL_MODULE}), 0);
    ui.Call([&] {
        CoFreeUnusedLibraries();
        EXPECT_FALSE(app::ComControlHost().CanCreate(app::kControlClassId));
        // Its window then cannot bind its control.
        VideoWindow w;
        testing::internal::CaptureStderr();
        // The result is not checked, since what matters is the missing control. The window is
        // destroyed at the end only if it was made.
        w.Create(app::kShowVideoTemplate, nullptr);
        // 0x80040154 is REGDB_E_CLASSNOTREG, the same code CreateSite gave for the class above.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("not created (0x80040154)"), std::string::npos);
        EXPECT_EQ(w.m_ctl.Site(), nullptr);
        EXPECT_FALSE(w.UpdateData(FALSE));
        if (w.GetSafeHwnd()) w.DestroyWindow();
    });
    ASSERT_EQ(RegSvr({CTL_MODULE}), 0); // for the tear-down
}

TEST_F(ProductionHost, RegSvrRegistersAndUnregistersTheModuleByAbsolutePath) {
    ASSERT_EQ(RegSvr({"/u", CTL_MODULE}), 0);
    // Taken while the module is unregistered, this copy of the tree is the yardstick for both the
    // clean removal and the refused calls below.
    const std::string before = RegistryTree::Instance().Text();
    EXPECT_FALSE(RegistryTree::Instance().KeyExists(ClassKey()));
    ASSERT_EQ(RegSvr({CTL_MODULE}), 0);
    std::string server;
    ASSERT_TRUE(RegistryTree::Instance().GetValue(ClassKey() + "\\InprocServer32", "", &server));
    // The registered server must be the resolved path, however CTL_MODULE itself is spelled.
    char real[PATH_MAX];
    ASSERT_NE(realpath(CTL_MODULE, real), nullptr);
    EXPECT_EQ(server, real);
    EXPECT_NE(RegistryTree::Instance().Text(), before);
    ASSERT_EQ(RegSvr({"/u", CTL_MODULE}), 0);
    EXPECT_EQ(RegistryTree::Instance().Text(), before) << "unregistering leaves the tree as it was";
    // A bare name, no module, a missing file: refused, the tree unchanged.
    EXPECT_EQ(RegSvr({"libCtlQORVIpcam.so"}), 1);
    EXPECT_EQ(RegSvr({}), 1);
    // An absolute path to a file that does not exist gives 2, apart from the 1 for a bare name or
    // no module at all.
    EXPECT_EQ(RegSvr({folder->path() + "/missing.so"}), 2);
    EXPECT_EQ(RegistryTree::Instance().Text(), before);
    ASSERT_EQ(RegSvr({CTL_MODULE}), 0); // for the tear-down
}

} // namespace
