// A page's call end to end: the plug-in library in the test browser, its real control, and the
// engine rig's sipp camera on loopback in the lab's client namespace (the control's engine as it
// ships probes the local link, which must not leave a namespace of the test's own). The page calls
// Init, SetBack2BackMode, SetDefaultConfigInfo, Invite and Bye on IPCAMOBJ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "NpHost.h"
#include "enginerig/EngineRig.h"
#include "netlab/LabSuite.h"
#include "npapi/npapi.h"
#include "testsupport/TempDir.h"

namespace {

using vq::nphost::Element;
using vq::nphost::NpHost;
using vq::peers::CameraScript;
using vq::peers::SippCamera;

NPVariant Number(int32_t value) {
    NPVariant v;
    INT32_TO_NPVARIANT(value, v);
    return v;
}
NPVariant Text(const std::string& text) {
    NPVariant v;
    STRINGN_TO_NPVARIANT(text.data(), static_cast<uint32_t>(text.size()), v);
    return v;
}

class PluginCall : public vq::netlab::LabSuite<> {
protected:
    void SetUp() override {
        LabSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setenv("VQ_SIP_LOCAL_IP", "127.0.0.1", 1);
        setenv("VQ_PLUGIN_MEDIA_FOLDER", media.path().c_str(), 1);
    }
    // The browser loads the plug-in library from path and starts it.
    void Load(const std::string& path) {
        std::string error;
        ASSERT_TRUE(host.Load(path, &error)) << error;
        ASSERT_TRUE(host.Start());
    }
    void TearDown() override {
        host.ClosePage();
        EXPECT_EQ(host.LiveObjects(), 0u);
        EXPECT_EQ(host.LiveAllocations(), 0u);
        unsetenv("VQ_PLUGIN_MEDIA_FOLDER");
        unsetenv("VQ_SIP_LOCAL_IP");
    }
    bool Call(NPObject* object, const char* name, const std::vector<NPVariant>& args, NPVariant* result) {
        VOID_TO_NPVARIANT(*result);
        return object->_class->invoke(object, host.BrowserTable().getstringidentifier(name), args.data(),
                                      static_cast<uint32_t>(args.size()), result);
    }
    int32_t NumberCall(NPObject* object, const char* name, const std::vector<NPVariant>& args) {
        NPVariant result;
        if (!Call(object, name, args, &result) || !NPVARIANT_IS_INT32(result)) return INT32_MIN;
        return NPVARIANT_TO_INT32(result);
    }
    // A call through IPCAMOBJ: Init, SetBack2BackMode, SetDefaultConfigInfo, Invite, Bye, UnInit.
    void PageCall();

    vq::test::TempDir media{"plugin-call-media"};
    NpHost host;
};

TEST_F(PluginCall, InitBack2BackInviteAndByeOnIpcamobjSetUpAndEndACall) {
    ASSERT_NO_FATAL_FAILURE(Load(PLUGIN_MODULE));
    PageCall();
}

// Installed under a folder that makes the library's name 260 characters or longer: the display's
// renderer goes without its module reference, and the page's call is set up and ended all the same.
TEST_F(PluginCall, APluginUnderA260CharacterPathStillCalls) {
    vq::test::TempDir folder{"plugin-long-path"};
    std::string dir = folder.path();
    const std::string name = "/npCtlQORVIpcam2.so";
    while (dir.size() + name.size() < 300) {
        const size_t n = std::min<size_t>(200, 300 - dir.size() - name.size());
        dir.append("/").append(n, 'p');
    }
    std::filesystem::create_directories(dir);
    const std::string path = dir + name;
    ASSERT_GE(path.size(), 260u);
    std::filesystem::copy_file(PLUGIN_MODULE, path);
    ASSERT_NO_FATAL_FAILURE(Load(path));
    PageCall();
}

void PluginCall::PageCall() {
    CameraScript script;
    script.acks = 3; // the engine repeats its ACK
    SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_call", script));

    Element element;
    testing::internal::CaptureStdout();
    ASSERT_EQ(host.NewInstance(element), NPERR_NO_ERROR);
    testing::internal::GetCapturedStdout();
    HWND window = host.CreateElementWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(host.SetWindow(element, window), NPERR_NO_ERROR);
    NPObject* ipcam = host.WindowPropertyObject("IPCAMOBJ");
    ASSERT_NE(ipcam, nullptr);

    const std::string loopback = "127.0.0.1", none = "", client = "client", password = "secret-a";
    const std::string account = "camera";
    EXPECT_EQ(NumberCall(ipcam, "Init", {Number(0), Number(0), Number(5000)}), 0);
    EXPECT_EQ(NumberCall(ipcam, "SetBack2BackMode", {Number(1)}), 0); // the camera is the server
    EXPECT_EQ(NumberCall(ipcam, "SetDefaultConfigInfo",
                         {Number(0), Text(loopback), Number(camera.port()), Text(loopback), Text(none), Text(none),
                          Number(0), Text(client), Text(password), Text(none)}),
              0);
    NPVariant answer;
    ASSERT_TRUE(Call(ipcam, "Invite", {Text(account), Number(60), Number(15000)}, &answer));
    ASSERT_TRUE(NPVARIANT_IS_STRING(answer));
    EXPECT_EQ(std::string(answer.value.stringValue.UTF8Characters, answer.value.stringValue.UTF8Length),
              "s=0&f=2&q=3&b=512&v=1&a=1")
        << camera.log();
    host.BrowserTable().releasevariantvalue(&answer);
    EXPECT_EQ(NumberCall(ipcam, "Bye", {Text(account), Number(5000)}), 0);
    EXPECT_EQ(camera.wait(20), 0) << "sipp saw our INVITE and BYE\n" << camera.log();
    EXPECT_GE(camera.receivedRequests("INVITE"), 1);
    EXPECT_GE(camera.receivedRequests("BYE"), 1);
    EXPECT_EQ(NumberCall(ipcam, "UnInit", {Number(5000)}), 0);
    EXPECT_EQ(host.DestroyInstance(element), NPERR_NO_ERROR);
}

} // namespace
