// The camera commands on the wire: kamailio as the SIP server (it logs every REGISTER, INVITE and
// MESSAGE and hands INVITE, INFO and MESSAGE to the camera), sipp as the camera, checking every
// body it is sent against its golden text with a regular expression and answering as each step
// says. Peers run on free loopback ports and are stopped by their pids.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "DeviceTestUtil.h"
#include "SippPeer.h"
#include "foundation/NetInterfaces.h"
#include "foundation/RunLoop.h"
#include "session/SipAdapter.h"
#include "session/XmlText.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Wait.h"

using namespace vq::sdk;
using Cam = devicetest::Camera;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The golden bodies, as the camera expects them.
std::string pan(const std::string& action, const std::string& value, const std::string& speed) {
    return kDecl + "\n<ipcam>\n<operation>\n<method>set</method>\n<name>pan</name>\n<params>\n<action>" + action +
           "</action>\n<value>" + value + "</value>\n<speed>" + speed + "</speed>\n</params>\n</operation>\n</ipcam>";
}
std::string get(const std::string& name) {
    return kDecl + "<ipcam><operation><method>get</method><name>" + name + "</name></operation></ipcam>";
}
std::string set(const std::string& name, const std::string& params) {
    return kDecl + "<ipcam><operation><method>set</method><name>" + name + "</name><params>" + params +
           "</params></operation></ipcam>";
}
// A camera's answer to a read: its operation, with the given params.
std::string answer(const std::string& name, const std::string& params) {
    return kDecl + "<ipcam><operation><method>get</method><name>" + name + "</name><params>" + params +
           "</params></operation></ipcam>";
}

// A POSIX extended expression matching exactly the text, written as an XML attribute value.
std::string exactly(const std::string& text) {
    std::string re = "^";
    for (char ch : text) {
        if (ch == '\n') {
            re += "\\n";
            continue;
        }
        if (std::strchr(".[]()*+?{}|^$\\", ch)) re += '\\';
        re += ch;
    }
    re += "$";
    return *xmlEscape(re);
}

// One request the camera takes: its body checked against the golden text, then the answer.
struct Exchange {
    std::string golden;
    int status = 200;
    std::string answer = {}; // body of the answer, none when empty
};

// sipp's steps for the exchanges, and the variables their checks store.
std::pair<std::string, std::string> steps(const std::string& method, const std::vector<Exchange>& exchanges) {
    std::string xml, refs;
    for (size_t i = 0; i < exchanges.size(); ++i) {
        const Exchange& x = exchanges[i];
        const std::string var = "b" + std::to_string(i);
        const char* reason = x.status == 200 ? "OK" : x.status == 408 ? "Request Timeout" : "Busy Here";
        xml += "  <recv request=\"" + method + "\">\n    <action>\n      <ereg regexp=\"" + exactly(x.golden) +
               "\" search_in=\"body\" check_it=\"true\" assign_to=\"" + var + "\"/>\n    </action>\n  </recv>\n";
        xml += "  <send>\n    <![CDATA[\nSIP/2.0 " + std::to_string(x.status) + " " + reason +
               "\n[last_Via:]\n[last_From:]\n" +
               (method == "MESSAGE" ? "[last_To:];tag=[pid]m[call_number]\n" : "[last_To:]\n") +
               "[last_Call-ID:]\n[last_CSeq:]\n";
        xml += x.answer.empty() ? "Content-Length: 0\n\n"
                                : "Content-Type: text/xml\nContent-Length: [len]\n\n" + x.answer + "\n";
        xml += "]]>\n  </send>\n";
        refs += (refs.empty() ? "" : ",") + var;
    }
    return {xml, refs};
}

class CommandPeers : public ::testing::Test {
protected:
    void SetUp() override {
        // No interface the LAN probe may use: its broadcasts belong in the network lab.
        vq::net::setLanInterfaceNames("vq-none");
    }
    void TearDown() override {
        cams.clear();
        adapter.reset();
        SipAdapter::destroyEverything();
        if (kamailio) {
            ::kill(-kamailio->pid(), SIGCONT); // in case a test left it stopped
            kamailio->stop();
        }
        camera.stop();
        vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
    }
    void startAdapter() {
        SipOperation::Settings s;
        s.listenAddress = "127.0.0.1";
        SipAdapter::setOperationSettings(s);
        adapter = SipAdapter::adapter();
        ASSERT_TRUE(waitFor([&] { return adapter->operation().localPort() != 0; }, 5));
    }
    // kamailio handing the camera's requests to sipp's port, and the adapter.
    void startServer() {
        kamailio = std::make_unique<vq::test::Kamailio>(
            "mac/sdk/session/tests/adapter/kamailio.cfg.in", std::vector<std::string>{"@PORT1@", "@PORT2@"},
            vq::test::Substitutions{{"@CAMPORT@", std::to_string(camera.port())}});
        ASSERT_TRUE(kamailio->start()) << kamailio->log();
        startAdapter();
    }
    // sipp as the camera, taking the exchanges in turn ("camera_commands": inside a call).
    void startCamera(const std::string& scenario, const std::string& method, const std::vector<Exchange>& exchanges) {
        const auto [xml, refs] = steps(method, exchanges);
        camera.stop(); // the camera of an earlier exchange has ended: its runner takes the next
        ASSERT_TRUE(camera.start(scenario, {{"STEPS", xml}, {"REFS", refs}}, "", 60)) << camera.log();
    }
    // A cloud camera of the server, online.
    Cam cloudCamera(const std::string& account) {
        cams.push_back(devicetest::cloudCamera(account, kamailio ? kamailio->port(0) : 9));
        return cams.back();
    }
    bool waitFor(const std::function<bool()>& pred, double sec = 15) {
        auto loop = vq::test::loopClock(vq::RunLoop::main());
        return vq::test::WaitUntil(loop, std::chrono::milliseconds(static_cast<int64_t>(sec * 1000)),
                                   std::chrono::milliseconds(5), pred);
    }
    // Runs a command that must be accepted and returns the callback it leads to.
    std::string outcome(const Cam& c, const std::function<bool(TermDevice&, SdkError*)>& command) {
        const size_t before = c.events().size();
        SdkError err = 0;
        if (!command(*c.dev, &err)) return "refused " + std::to_string(err);
        if (!waitFor([&] { return c.events().size() > before; })) return "no callback";
        return c.events().back();
    }
    // The call-ids of the requests of one kind the server logged ("VQ-MESSAGE"), each once: a
    // request sent again is the same request.
    std::set<std::string> serverLogged(const std::string& kind) const {
        std::set<std::string> ids;
        for (const std::string& line : kamailio->logLines(kind + " ")) {
            const size_t at = line.find("callid=");
            if (at != std::string::npos) ids.insert(line.substr(at + 7, line.find(' ', at) - at - 7));
        }
        return ids;
    }

    vq::test::SippPeer camera;
    std::unique_ptr<vq::test::Kamailio> kamailio;
    std::shared_ptr<SipAdapter> adapter;
    std::vector<Cam> cams;
};

} // namespace

// Every INFO command in a call through the server: its body as sipp checks it against the golden
// text, and its answer as the application gets it: leaves read by the leaf rule with params
// overriding, the visual effect read from its one value, the camera's refusal as -50 and a 408
// as -1.
TEST_F(CommandPeers, InfoCommandsOnTheWireAndTheirAnswers) {
    using Command = std::function<bool(TermDevice&, SdkError*)>;
    struct Step {
        Command command;
        Exchange exchange;
        std::string event;
        std::optional<Dict> attributes = {}; // for a read
    };
    const Value tag("t");
    const std::string nested = "<value>op</value><nested><a>1</a><b>2</b></nested><empty></empty>";
    const Step script[] = {
        {[&](TermDevice& d, SdkError* e) { return d.operatePTZ(7, 1, 2, 5, tag, e); },
         {pan("reset", "1", "2")},
         "operatePTZ ok t"},
        {[&](TermDevice& d, SdkError* e) { return d.operatePTZ(11, 0, 0, 5, tag, e); },
         {pan("reset", "0", "0")},
         "operatePTZ ok t"},
        {[&](TermDevice& d, SdkError* e) { return d.operatePTZ(8, 0, 5, 5, tag, e); },
         {pan("accelerate", "0", "5")},
         "operatePTZ ok t"},
        {[&](TermDevice& d, SdkError* e) { return d.operatePTZ(9, 128, 3, 5, tag, e); },
         {pan("SetAsPreset", "128", "3")},
         "operatePTZ ok t"},
        {[&](TermDevice& d, SdkError* e) { return d.setFramerate(0, 1, 5, tag, e); },
         {set("framerate", "<step>1</step>")},
         "setFramerate ok t"},
        {[&](TermDevice& d, SdkError* e) { return d.setFramerate(1, 25, 5, tag, e); },
         {set("framerate", "<value>25</value>")},
         "setFramerate ok t"},
        {[&](TermDevice& d, SdkError* e) { return d.setImageQuality(0, -1, 5, tag, e); },
         {set("image quality", "<step>-1</step>")},
         "setImageQuality ok t"},
        {[&](TermDevice& d, SdkError* e) { return d.setImageQuality(1, 4, 5, tag, e); },
         {set("image quality", "<value>4</value>")},
         "setImageQuality ok t"},
        {[&](TermDevice& d, SdkError* e) { return d.setFrameSize(2, 5, tag, e); },
         {set("framesize", "<value>2</value>")},
         "setFramesize ok t"},
        {[&](TermDevice& d, SdkError* e) { return d.setBitrate(1024, 5, tag, e); },
         {set("bitrate", "<value>1024</value>")},
         "setBitrate ok t"},
        {[&](TermDevice& d, SdkError* e) { return d.setVisualEffect(2, 3, 256, 5, tag, e); },
         {set("visual effect", "<value>R=2#Q=3#B=256</value>")},
         "setVisualEffect ok t"},
        {[&](TermDevice& d, SdkError* e) { return d.getFramesize(5, tag, e); },
         {get("framesize"), 200,
          kDecl + "<ipcam><operation><method>get</method><name>framesize</name>" + nested +
              "<params><value>2</value><width>640</width></params></operation></ipcam>"},
         "getFramesize ok t",
         Dict{{"method", "get"}, {"name", "framesize"}, {"value", "2"}, {"width", "640"}}},
        {[&](TermDevice& d, SdkError* e) { return d.getPTZAbility(5, tag, e); },
         {get("pan"), 200, answer("pan", "<speed>5</speed><preset>128</preset>")},
         "getPTZAbility ok t",
         Dict{{"method", "get"}, {"name", "pan"}, {"speed", "5"}, {"preset", "128"}}},
        {[&](TermDevice& d, SdkError* e) { return d.getFramerate(5, tag, e); },
         {get("framerate"), 200, answer("framerate", "<value>25</value><max>30</max>")},
         "getFramerate ok t",
         Dict{{"method", "get"}, {"name", "framerate"}, {"value", "25"}, {"max", "30"}}},
        {[&](TermDevice& d, SdkError* e) { return d.getImageQuality(5, tag, e); },
         {get("image quality"), 200, answer("image quality", "<value>4</value><max>5</max>")},
         "getImageQuality ok t",
         Dict{{"method", "get"}, {"name", "image quality"}, {"value", "4"}, {"max", "5"}}},
        {[&](TermDevice& d, SdkError* e) { return d.getVisualEffect(5, tag, e); },
         {get("visual effect"), 200, answer("visual effect", "<value>R=2#Q=3#B=256#</value>")},
         "getVisualEffect ok t",
         Dict{{"resolution", "2"}, {"quality", "3"}, {"bitrate", "256"}}},
        {[&](TermDevice& d, SdkError* e) { return d.getVisualEffect(5, tag, e); },
         {get("visual effect"), 200, answer("visual effect", "<value>R=2#Q=3#B=256</value>")},
         "getVisualEffect ok t",
         Dict{}},
        {[&](TermDevice& d, SdkError* e) { return d.setBitrate(512, 5, tag, e); },
         {set("bitrate", "<value>512</value>"), 486},
         "setBitrate fail t -50"},
        {[&](TermDevice& d, SdkError* e) { return d.getBitrate(5, tag, e); },
         {get("bitrate"), 408},
         "getBitrate fail t -1"},
    };
    std::vector<Exchange> exchanges;
    for (const Step& s : script)
        exchanges.push_back(s.exchange);
    startCamera("camera_commands", "INFO", exchanges);
    startServer();

    Cam c = cloudCamera("cam-cmd");
    SdkError err = 0;
    ASSERT_TRUE(c.dev->open(10, &err)) << err;
    ASSERT_TRUE(waitFor([&] { return !c.events().empty(); })) << kamailio->log();
    ASSERT_EQ(c.events().back(), "open ok") << camera.log();
    for (size_t i = 0; i < std::size(script); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        ASSERT_EQ(outcome(c, script[i].command), script[i].event) << camera.log();
        if (script[i].attributes) {
            EXPECT_EQ(c.delegate->attributes, *script[i].attributes);
        }
    }
    ASSERT_EQ(outcome(c, [](TermDevice& d, SdkError* e) { return d.close(10, e); }), "close ok") << camera.log();
    EXPECT_EQ(camera.wait(10), 0) << camera.log();
}

// Configuration commands of a camera whose server is not registered yet: REGISTER, then MESSAGE,
// then exactly one callback; three keys numbered 1 to 3 with values holding "<" and "&"; a read
// pairing entries and values by ID; the camera's refusal as -50 and a 408 as -1.
TEST_F(CommandPeers, ConfigurationThroughTheServer) {
    startServer();
    Cam c = cloudCamera("cam-cfg");
    const Dict config{{"CONFIG_USER_EXT1", "a<b"}, {"CONFIG_USER_EXT2", "x&y"}, {"CONFIG_VIDEO_FPS", "25"}};
    const std::string setBody = kDecl + "\n<ipcam>\n<operation>\n<method>set</method>\n<name>config</name>\n"
                                        "<params>\n<entry ID=\"1\">CONFIG_USER_EXT1</entry>\n"
                                        "<value ID=\"1\">a&lt;b</value>\n<entry ID=\"2\">CONFIG_USER_EXT2</entry>\n"
                                        "<value ID=\"2\">x&amp;y</value>\n<entry ID=\"3\">CONFIG_VIDEO_FPS</entry>\n"
                                        "<value ID=\"3\">25</value>\n</params>\n</operation>\n</ipcam>\n";
    startCamera("camera_takes_request", "MESSAGE", {{setBody}});
    EXPECT_EQ(outcome(c, [&](TermDevice& d, SdkError* e) { return d.setGeneralConfig(&config, 10, Value("s"), e); }),
              "setGeneralConfig ok s");
    EXPECT_EQ(camera.wait(10), 0) << camera.log();
    std::vector<std::string> order;
    for (const std::string& line : kamailio->logLines("VQ-"))
        order.push_back(line.find("VQ-REGISTER") != std::string::npos  ? "REGISTER"
                        : line.find("VQ-MESSAGE") != std::string::npos ? "MESSAGE"
                                                                       : "other");
    order.erase(std::unique(order.begin(), order.end()), order.end()); // a request sent again
    EXPECT_EQ(order, (std::vector<std::string>{"REGISTER", "MESSAGE"})) << kamailio->log();

    const std::vector<std::string> names{"CONFIG_VIDEO_FPS", "CONFIG_VIDEO_QUALITY", "CONFIG_AUDIO_ENABLE"};
    const std::string getBody = kDecl + "<ipcam><operation><method>get</method><name>config</name><params>"
                                        "<entry ID=\"1\">CONFIG_VIDEO_FPS</entry>"
                                        "<entry ID=\"2\">CONFIG_VIDEO_QUALITY</entry>"
                                        "<entry ID=\"3\">CONFIG_AUDIO_ENABLE</entry></params></operation></ipcam>";
    const std::string values = answer("config", "<entry ID=\"1\">CONFIG_VIDEO_FPS</entry>"
                                                "<entry ID=\"2\">CONFIG_VIDEO_QUALITY</entry>"
                                                "<entry ID=\"3\">CONFIG_AUDIO_ENABLE</entry>"
                                                "<value ID=\"1\">25</value><value ID=\"3\">1</value>");
    startCamera("camera_takes_request", "MESSAGE", {{getBody, 200, values}});
    EXPECT_EQ(outcome(c, [&](TermDevice& d, SdkError* e) { return d.getGeneralConfig(&names, 10, Value("g"), e); }),
              "getGeneralConfig ok g");
    EXPECT_EQ(c.delegate->attributes,
              (Dict{{"method", "get"}, {"name", "config"}, {"CONFIG_VIDEO_FPS", "25"}, {"CONFIG_AUDIO_ENABLE", "1"}}));
    EXPECT_EQ(camera.wait(10), 0) << camera.log();

    const Dict one{{"CONFIG_VIDEO_FPS", "10"}};
    const std::string oneBody = kDecl + "\n<ipcam>\n<operation>\n<method>set</method>\n<name>config</name>\n"
                                        "<params>\n<entry ID=\"1\">CONFIG_VIDEO_FPS</entry>\n"
                                        "<value ID=\"1\">10</value>\n</params>\n</operation>\n</ipcam>\n";
    for (const auto& [status, event] :
         {std::pair{486, "setGeneralConfig fail f -50"}, std::pair{408, "setGeneralConfig fail f -1"}}) {
        SCOPED_TRACE(status);
        startCamera("camera_takes_request", "MESSAGE", {{oneBody, status}});
        EXPECT_EQ(outcome(c, [&](TermDevice& d, SdkError* e) { return d.setGeneralConfig(&one, 10, Value("f"), e); }),
                  event);
        EXPECT_EQ(camera.wait(10), 0) << camera.log();
    }
    EXPECT_EQ(serverLogged("VQ-REGISTER").size(), 1u);
    EXPECT_EQ(serverLogged("VQ-MESSAGE").size(), 4u);
}

// The registrar stays silent: one -1 and no MESSAGE after it, even once the server answers; the
// next command registers anew and its MESSAGE is the only one the camera gets.
TEST_F(CommandPeers, SilentRegistrarGivesOneTimeOutAndNoLateMessage) {
    startServer();
    ASSERT_EQ(::kill(-kamailio->pid(), SIGSTOP), 0);
    Cam c = cloudCamera("cam-late");
    const Dict late{{"CONFIG_USER_EXT1", "late"}};
    EXPECT_EQ(outcome(c, [&](TermDevice& d, SdkError* e) { return d.setGeneralConfig(&late, 2, Value("l"), e); }),
              "setGeneralConfig fail l -1");
    ASSERT_EQ(::kill(-kamailio->pid(), SIGCONT), 0);

    const Dict next{{"CONFIG_USER_EXT1", "next"}};
    startCamera("camera_takes_request", "MESSAGE",
                {{kDecl + "\n<ipcam>\n<operation>\n<method>set</method>\n<name>config</name>\n<params>\n"
                          "<entry ID=\"1\">CONFIG_USER_EXT1</entry>\n<value ID=\"1\">next</value>\n</params>\n"
                          "</operation>\n</ipcam>\n"}});
    EXPECT_EQ(outcome(c, [&](TermDevice& d, SdkError* e) { return d.setGeneralConfig(&next, 10, Value("n"), e); }),
              "setGeneralConfig ok n");
    EXPECT_EQ(camera.wait(10), 0) << camera.log();
    EXPECT_EQ(c.events(), (std::vector<std::string>{"setGeneralConfig fail l -1", "setGeneralConfig ok n"}));
    EXPECT_EQ(serverLogged("VQ-MESSAGE").size(), 1u) << kamailio->log();
}

// A camera's own MESSAGE: sipp gets its 200, and the camera object of its From user ("cam") is
// notified with the body read; another camera hears nothing.
TEST_F(CommandPeers, CameraNotificationReachesItsCamera) {
    startAdapter();
    Cam cam = cloudCamera("cam"), other = cloudCamera("cam-other");
    ASSERT_TRUE(camera.start("camera_notifies", {}, "127.0.0.1:" + std::to_string(adapter->operation().localPort())))
        << camera.log();
    ASSERT_TRUE(waitFor([&] { return !cam.events().empty(); })) << camera.log();
    EXPECT_EQ(cam.events(), std::vector<std::string>{"notified"});
    EXPECT_EQ(cam.delegate->notification, (Dict{{"method", "set"}, {"name", "alarm"}}));
    EXPECT_EQ(camera.wait(10), 0) << camera.log();
    EXPECT_TRUE(other.events().empty());
}
