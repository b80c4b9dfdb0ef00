// The cloud account connection against the gSOAP cloud service peer on loopback. The main run
// loop runs on a virtual clock, so the operations' time-outs fire when a test moves it; the
// peer's answers arrive as they come.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CloudService.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/UrlLoader.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"

using namespace vq;
using namespace vq::sdk;
using vq::test::CloudService;

namespace {

const std::string kNs = "http://www.example.com/UserService/";
const std::string kAccount = "alice";
const std::string kPassword = "pw";
const std::string kSerial = "CAM-1";
const std::string kVerCode = "vcode";

// Every outcome as one line: the method's name, and the code of a failure. `then` runs after each,
// as the application would go on from inside the callback.
class Recorder : public CamConnectionDelegate {
public:
#define VQ_RECORD(name)                                                                                                \
    void on##name##Success() override {                                                                                \
        note("on" #name "Success");                                                                                    \
    }                                                                                                                  \
    void on##name##Fail(int64_t e) override {                                                                          \
        note("on" #name "Fail " + std::to_string(e));                                                                  \
    }
    VQ_RECORD(Login)
    VQ_RECORD(RefreshNetworkDeviceList)
    VQ_RECORD(Logout)
    VQ_RECORD(AddDevice)
    VQ_RECORD(RemoveDevice)
    VQ_RECORD(RegisterDevice)
    VQ_RECORD(ClaimPassword)
    VQ_RECORD(ModifyLoginInfo)
    VQ_RECORD(ResetLoginInfo)
    VQ_RECORD(ConfigureDeviceInfo)
    VQ_RECORD(CheckVersion)
#undef VQ_RECORD
    void onQueryDeviceInfoSuccess(const DeviceInfo& i) override {
        info = i;
        note("onQueryDeviceInfoSuccess");
    }
    void onQueryDeviceInfoFail(int64_t e) override {
        note("onQueryDeviceInfoFail " + std::to_string(e));
    }
    void note(const std::string& e) {
        events.push_back(e);
        if (then) then(e);
    }
    std::vector<std::string> events;
    DeviceInfo info;
    std::function<void(const std::string&)> then;
};

// Counts what the cloud connection tells the cameras it owns.
class CameraEvents : public TermDeviceDelegate {
public:
    void onTermShouldClose(const TermDeviceRef&) override { ++shouldClose; }
    int shouldClose = 0;
};

// A request of another object on the same peer and loop: once its answer is here, every answer the
// peer wrote before it has been delivered or dropped.
class Sentinel : public SoapOperationDelegate {
public:
    void checkClientVersionAuthSuccess(const std::vector<uint8_t>&) override { done = true; }
    bool done = false;
};

std::string answer(const std::string& code, const std::string& extra = "") {
    return "<WSResponse><ErrorInfo><Code>" + code + "</Code><Description>d</Description></ErrorInfo>" + extra +
           "</WSResponse>";
}

enum class Login { Any, In, Out }; // the login state an operation needs

using Call = std::function<bool(CamConnection&, double, SdkError*)>;

struct Operation {
    const char* name; // the timer's user information
    const char* transaction;
    Login needs;
    Call call;
    std::vector<Call> absent; // the same call with one required argument absent
    const char* success;
    const char* failure;
};

using Text = CamConnection::Text;
const Text no = std::nullopt;

const std::vector<Operation>& operations() {
    static const std::vector<Operation> ops = {
        {"registercamera",
         "UserRegistration",
         Login::Any,
         [](CamConnection& c, double t, SdkError* e) {
             return c.registerCamera(kSerial, kVerCode, std::string("user"), std::string("secret"), std::string("attr"),
                                     std::string("m@x"), t, e);
         },
         {[](CamConnection& c, double t, SdkError* e) {
              return c.registerCamera(no, kVerCode, no, std::string("p"), no, std::string("m"), t, e);
          },
          [](CamConnection& c, double t, SdkError* e) {
              return c.registerCamera(kSerial, no, no, std::string("p"), no, std::string("m"), t, e);
          },
          [](CamConnection& c, double t, SdkError* e) {
              return c.registerCamera(kSerial, kVerCode, no, no, no, std::string("m"), t, e);
          },
          [](CamConnection& c, double t, SdkError* e) {
              return c.registerCamera(kSerial, kVerCode, no, std::string("p"), no, no, t, e);
          }},
         "onRegisterDeviceSuccess",
         "onRegisterDeviceFail"},
        {"login",
         "UserLogin",
         Login::Out,
         [](CamConnection& c, double t, SdkError* e) { return c.login(kAccount, kPassword, t, e); },
         {[](CamConnection& c, double t, SdkError* e) { return c.login(no, kPassword, t, e); },
          [](CamConnection& c, double t, SdkError* e) { return c.login(kAccount, no, t, e); }},
         "onLoginSuccess",
         "onLoginFail"},
        {"logout",
         "UserLogout",
         Login::In,
         [](CamConnection& c, double t, SdkError* e) { return c.logout(t, e); },
         {},
         "onLogoutSuccess",
         "onLogoutFail"},
        {"getdevicelist",
         "QueryUserDeviceList",
         Login::In,
         [](CamConnection& c, double t, SdkError* e) { return c.refreshNetworkDeviceList(t, e); },
         {},
         "onRefreshNetworkDeviceListSuccess",
         "onRefreshNetworkDeviceListFail"},
        {"adddevice",
         "AddDevice",
         Login::In,
         [](CamConnection& c, double t, SdkError* e) { return c.addCamera(kSerial, kVerCode, t, e); },
         {[](CamConnection& c, double t, SdkError* e) { return c.addCamera(no, kVerCode, t, e); },
          [](CamConnection& c, double t, SdkError* e) { return c.addCamera(kSerial, no, t, e); }},
         "onAddDeviceSuccess",
         "onAddDeviceFail"},
        {"removedevice",
         "RemoveDevice",
         Login::In,
         [](CamConnection& c, double t, SdkError* e) { return c.removeCamera(kSerial, t, e); },
         {[](CamConnection& c, double t, SdkError* e) { return c.removeCamera(no, t, e); }},
         "onRemoveDeviceSuccess",
         "onRemoveDeviceFail"},
        {"modifylogininfo",
         "UserInfoModification",
         Login::In,
         [](CamConnection& c, double t, SdkError* e) {
             return c.modifyLoginInfo(std::string("old"), std::string("new"), std::string("m@x"), t, e);
         },
         {[](CamConnection& c, double t, SdkError* e) {
              return c.modifyLoginInfo(no, std::string("n"), std::string("m"), t, e);
          },
          [](CamConnection& c, double t, SdkError* e) {
              return c.modifyLoginInfo(std::string("o"), no, std::string("m"), t, e);
          },
          [](CamConnection& c, double t, SdkError* e) {
              return c.modifyLoginInfo(std::string("o"), std::string("n"), no, t, e);
          }},
         "onModifyLoginInfoSuccess",
         "onModifyLoginInfoFail"},
        {"claimpassword",
         "UserPasswordClaim",
         Login::Any,
         [](CamConnection& c, double t, SdkError* e) { return c.claimPassword(kAccount, t, e); },
         {[](CamConnection& c, double t, SdkError* e) { return c.claimPassword(no, t, e); }},
         "onClaimPasswordSuccess",
         "onClaimPasswordFail"},
        {"resetlogininfo",
         "UserLoginReset",
         Login::Any,
         [](CamConnection& c, double t, SdkError* e) {
             return c.resetLoginInfo(kSerial, kVerCode, kAccount, std::string("new"), std::string("m@x"), t, e);
         },
         {[](CamConnection& c, double t, SdkError* e) {
              return c.resetLoginInfo(no, kVerCode, kAccount, std::string("n"), std::string("m"), t, e);
          },
          [](CamConnection& c, double t, SdkError* e) {
              return c.resetLoginInfo(kSerial, no, kAccount, std::string("n"), std::string("m"), t, e);
          },
          [](CamConnection& c, double t, SdkError* e) {
              return c.resetLoginInfo(kSerial, kVerCode, no, std::string("n"), std::string("m"), t, e);
          },
          [](CamConnection& c, double t, SdkError* e) {
              return c.resetLoginInfo(kSerial, kVerCode, kAccount, no, std::string("m"), t, e);
          },
          [](CamConnection& c, double t, SdkError* e) {
              return c.resetLoginInfo(kSerial, kVerCode, kAccount, std::string("n"), no, t, e);
          }},
         "onResetLoginInfoSuccess",
         "onResetLoginInfoFail"},
        {"querydeviceinfo",
         "QueryDeviceInfo",
         Login::In,
         [](CamConnection& c, double t, SdkError* e) { return c.queryDeviceInfo(kSerial, t, e); },
         {[](CamConnection& c, double t, SdkError* e) { return c.queryDeviceInfo(no, t, e); }},
         "onQueryDeviceInfoSuccess",
         "onQueryDeviceInfoFail"},
        {"configuredeviceinfo",
         "ConfigureDeviceInfo",
         Login::In,
         [](CamConnection& c, double t, SdkError* e) {
             return c.configureDeviceInfo(kSerial, std::string("Front"), std::string("attr"), t, e);
         },
         {[](CamConnection& c, double t, SdkError* e) {
             return c.configureDeviceInfo(no, std::string("n"), std::string("a"), t, e);
         }},
         "onConfigureDeviceInfoSuccess",
         "onConfigureDeviceInfoFail"},
        {"checkclientversion",
         "CheckLatestVersion",
         Login::Any,
         [](CamConnection& c, double t, SdkError* e) { return c.checkVersion(t, e); },
         {},
         "onCheckVersionSuccess",
         "onCheckVersionFail"},
    };
    return ops;
}

const Operation& op(const std::string& name) {
    for (const Operation& o : operations())
        if (name == o.name) return o;
    throw std::runtime_error("no operation " + name);
}

class CloudConnection : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().setClock(clock);
        ASSERT_TRUE(peer.running());
        saved = soapServiceSettings();
        soapServiceSettings().endpointUrl = peer.url();
        soapServiceSettings().hostHeader = "cloud.test";
        soapServiceSettings().serviceNamespace = kNs;
        SipOperation::Settings s;
        s.listenAddress = "127.0.0.1";
        SipAdapter::setOperationSettings(s);
        conn = CamConnection::init();
        conn->setDelegate(rec);
    }
    void TearDown() override {
        conn.reset();
        RunLoop::main().runUntilIdle();
        soapServiceSettings() = saved;
        RunLoop::main().setClock(SystemClock::instance());
    }

    // Puts the connection into the login state the operation needs.
    void prepare(const Operation& o) {
        if (o.needs != Login::Any) conn->setIsLoggedIn(o.needs == Login::In);
    }
    bool waitEvents(size_t n) {
        return RunLoop::main().runUntil([&] { return rec->events.size() >= n; }, 15);
    }
    // Waits without running the main loop, so that nothing the peer sends is delivered meanwhile.
    bool waitRequests(size_t n) {
        RunLoop elsewhere;
        return elsewhere.runUntil([&] { return peer.requests().size() >= n; }, 10);
    }
    // Runs the main loop until a request sent now has its answer.
    void drainPeer() {
        SoapServiceSettings s = soapServiceSettings();
        auto sentinel = std::make_shared<Sentinel>();
        auto other = SoapOperation::initWithUrl(peer.url(), s, RunLoop::main());
        other->setDelegate(sentinel);
        other->checkClientVersion();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return sentinel->done; }, 15));
        RunLoop::main().runUntilIdle();
    }
    void advance(double sec) {
        clock.advanceUs(std::llround(sec * 1e6));
        RunLoop::main().runUntilIdle();
    }
    std::string timerName() const {
        if (!conn->opTimer()) return "";
        const auto* name = std::any_cast<std::string>(&conn->opTimer()->userInfo());
        return name ? *name : "?";
    }

    VirtualClock clock;
    CloudService peer{CloudService::Options{"cloud", kNs, ""}};
    SoapServiceSettings saved;
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    std::shared_ptr<CamConnection> conn;
};

} // namespace

// Each operation's refusals in the order its checks run, and the call that is accepted: 2.0 s is
// enough, the out-parameter stays as it was, and while it is pending every later call is refused
// without disturbing it.
TEST_F(CloudConnection, RefusalsOfEveryOperationInTheirOrder) {
    peer.setAnswer(answer("0", "<SessionID>S-1</SessionID>"));
    for (const Operation& o : operations()) {
        SCOPED_TRACE(o.name);
        const bool isLogout = std::string(o.name) == "logout";
        const size_t sent = peer.requests().size(), seen = rec->events.size();
        auto refusal = [&](const Call& call, double t) {
            SdkError e = 0;
            EXPECT_FALSE(call(*conn, t, &e));
            EXPECT_FALSE(call(*conn, t, nullptr));
            return e;
        };
        if (o.needs == Login::In) {
            conn->setIsLoggedIn(false);
            EXPECT_EQ(refusal(o.call, 1.9), kSdkErrNotLoggedIn);
        } else if (o.needs == Login::Out) {
            conn->setIsLoggedIn(true);
            EXPECT_EQ(refusal(o.call, 1.9), kSdkErrLoggedIn);
        }
        prepare(o);
        EXPECT_EQ(refusal(o.call, 1.9), kSdkErrInvalidArgument);
        for (const Call& a : o.absent)
            EXPECT_EQ(refusal(a, 2.0), kSdkErrInvalidArgument);
        EXPECT_EQ(peer.requests().size(), sent); // nothing was sent
        EXPECT_FALSE(conn->opTimer());

        SdkError untouched = 12345;
        ASSERT_TRUE(o.call(*conn, 2.0, &untouched));
        EXPECT_EQ(untouched, 12345);
        EXPECT_EQ(timerName(), o.name);

        // While pending: the login check still comes first, then the pending one, for every call.
        if (o.needs == Login::In) {
            conn->setIsLoggedIn(false);
            EXPECT_EQ(refusal(o.call, 2.0), kSdkErrNotLoggedIn);
        } else if (o.needs == Login::Out) {
            conn->setIsLoggedIn(true);
            EXPECT_EQ(refusal(o.call, 2.0), kSdkErrLoggedIn);
        }
        prepare(o);
        const SdkError busy = isLogout ? kSdkErrInvalidArgument : kSdkErrPending;
        EXPECT_EQ(refusal(o.call, 2.0), busy);
        EXPECT_EQ(refusal(o.call, 1.9), busy);
        for (const Call& a : o.absent)
            EXPECT_EQ(refusal(a, 2.0), busy);
        for (const Operation& other : operations())
            if (other.needs == Login::Any) {
                EXPECT_EQ(refusal(other.call, 2.0), kSdkErrPending) << other.name;
            }
        EXPECT_EQ(timerName(), o.name);

        ASSERT_TRUE(waitEvents(seen + 1));
        EXPECT_EQ(rec->events.back(), o.success);
        EXPECT_FALSE(conn->opTimer());
        ASSERT_EQ(peer.requests().size(), sent + 1);
        EXPECT_EQ(peer.requests().back().field("TransactionName"), o.transaction);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(rec->events.size(), seen + 1);
    }
}

// The service's codes as each operation reports them, from answers gSOAP wrote: the codes the
// operation tells apart, one it does not, a positive one, an answer without ErrorInfo, one that is
// not XML at all, and a refused credential.
TEST_F(CloudConnection, ServiceCodesOfEveryOperation) {
    constexpr SdkError kOk = 0; // the success method
    struct Codes {
        const char* op;
        std::vector<std::pair<const char*, SdkError>> listed;
        SdkError zeroOrPositive, refused;
    } table[] = {
        {"registercamera", {{"-402", -3}, {"-403", -4}, {"-404", -5}, {"-405", -6}, {"-500", -7}}, kOk, -8},
        {"login", {{"-406", -9}, {"-407", -10}, {"-408", -11}}, kOk, -12},
        {"logout", {{"-401", -14}}, -42, -42},
        {"getdevicelist", {{"-401", -13}}, -42, -13},
        {"adddevice", {{"-401", -15}, {"-409", -16}, {"-410", -17}, {"-500", -18}}, -42, -15},
        {"removedevice", {{"-401", -19}, {"-415", -20}, {"-500", -21}}, -42, -19},
        {"modifylogininfo", {{"-401", -26}, {"-411", -27}, {"-412", -28}, {"-500", -29}}, -42, -26},
        {"claimpassword", {{"-413", -23}, {"-414", -24}, {"-500", -25}}, -42, -22},
        {"resetlogininfo", {{"-401", -30}, {"-402", -31}, {"-500", -32}}, -42, -30},
        {"querydeviceinfo", {{"-401", -33}, {"-415", -34}}, -42, -33},
        {"configuredeviceinfo", {{"-401", -35}, {"-415", -36}, {"-500", -37}}, -42, -35},
        {"checkclientversion", {{"-500", -38}}, -42, -42},
    };
    const std::vector<std::pair<std::string, std::string>> users = {{kAccount, urlauth::md5Hex(kPassword)},
                                                                    {kSerial, kVerCode}};
    peer.setUsers(users);
    const std::string notXml = CloudService::httpAnswer(200, {"Content-Type: text/xml"}, "<WSResponse><Code>0");
    enum Kind { Code, NoErrorInfo, NotXml, Refused };
    struct Row {
        Kind kind;
        std::string code;
        SdkError want;
    };
    for (const Codes& c : table) {
        const Operation& o = op(c.op);
        std::vector<Row> rows;
        for (const auto& [code, want] : c.listed)
            rows.push_back({Code, code, want});
        for (const char* other : {"-499", "-1", "-40"})
            rows.push_back({Code, other, -42});
        for (const char* positive : {"5", "00"})
            rows.push_back({Code, positive, c.zeroOrPositive});
        rows.push_back({NoErrorInfo, "", -42});
        rows.push_back({NotXml, "", -42});
        rows.push_back({Refused, "", c.refused});
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(c.op) + " " + r.code + " kind " + std::to_string(r.kind));
            peer.setAnswer(r.kind == NoErrorInfo ? "<WSResponse><SessionID>S-2</SessionID></WSResponse>"
                                                 : answer(r.code));
            peer.setRawAnswer(r.kind == NotXml ? notXml : "");
            if (r.kind == Refused) peer.setUsers({});
            prepare(o);
            const size_t seen = rec->events.size();
            SdkError err = 0;
            ASSERT_TRUE(o.call(*conn, 5, &err)) << err;
            ASSERT_TRUE(waitEvents(seen + 1));
            EXPECT_EQ(rec->events.back(),
                      r.want == kOk ? std::string(o.success) : std::string(o.failure) + " " + std::to_string(r.want));
            EXPECT_FALSE(conn->opTimer());
            if (std::string(c.op) == "login") {
                EXPECT_EQ(conn->isLoggedIn(), r.want == kOk);
            } else if (std::string(c.op) == "logout") {
                EXPECT_FALSE(conn->isLoggedIn());
            }
            if (r.kind == Refused) peer.setUsers(users);
        }
    }
    peer.setRawAnswer("");
}

// A peer that takes the request and never answers: the operation ends with -1 exactly when its
// time-out has passed on the clock, and the request is given up. A logout that times out still
// logs out.
TEST_F(CloudConnection, SilentPeerEndsEveryOperationWithItsTimeOut) {
    peer.setSilent(true);
    for (const Operation& o : operations()) {
        SCOPED_TRACE(o.name);
        prepare(o);
        const size_t seen = rec->events.size();
        SdkError err = 0;
        ASSERT_TRUE(o.call(*conn, 2.0, &err)) << err;
        EXPECT_TRUE(conn->soapOp().isPending());
        advance(1.9);
        EXPECT_EQ(rec->events.size(), seen);
        advance(0.1);
        ASSERT_EQ(rec->events.size(), seen + 1);
        EXPECT_EQ(rec->events.back(), std::string(o.failure) + " -1");
        EXPECT_FALSE(conn->opTimer());
        EXPECT_FALSE(conn->soapOp().isPending());
        // A login that timed out stays logged out; a logout that timed out has logged out.
        if (o.needs == Login::Out || std::string(o.name) == "logout") {
            EXPECT_FALSE(conn->isLoggedIn());
        }
    }
}

// cancel gives up the request the peer is answering: nothing of it arrives, and the timer later
// ends the operation with -1; the next operation may start from inside that callback.
TEST_F(CloudConnection, CancelWhilePendingLeavesOnlyTheTimeOut) {
    peer.setAnswer(answer("0", "<SessionID>S-1</SessionID>"));
    SdkError err = 0;
    ASSERT_TRUE(conn->login(kAccount, kPassword, 5, &err)) << err;
    ASSERT_TRUE(waitRequests(1)); // the peer has read it and is answering
    conn->cancel();
    EXPECT_FALSE(conn->soapOp().isPending());
    EXPECT_EQ(timerName(), "login");
    drainPeer();
    EXPECT_TRUE(rec->events.empty());
    EXPECT_FALSE(conn->isLoggedIn());
    // The time-out is the operation's end: from inside it the application may start the next one.
    bool retried = false;
    rec->then = [&](const std::string& e) {
        if (e == "onLoginFail -1") retried = conn->login(kAccount, kPassword, 5, &err);
    };
    advance(5);
    ASSERT_FALSE(rec->events.empty());
    EXPECT_EQ(rec->events.front(), "onLoginFail -1");
    ASSERT_TRUE(retried) << err;
    // The retry's answer may already have come while the loop ran on: only the order is fixed,
    // and nothing more arrives.
    ASSERT_TRUE(waitEvents(2));
    drainPeer();
    EXPECT_EQ(rec->events, (std::vector<std::string>{"onLoginFail -1", "onLoginSuccess"}));
    rec->then = nullptr;
}

// Login builds the account's cameras in the answer's order, with their SIP and STUN data, the
// account as SIP credentials, the platform text, and the stream the client's platform asks for.
TEST_F(CloudConnection, LoginBuildsTheCamerasInAnswerOrder) {
    peer.setAnswer(answer("0", "<SessionID>S-77</SessionID>"
                               "<UserConfigInfo><SipServer><Name>acct-sip</Name><Domain>acct.example</Domain>"
                               "<IP>10.0.0.1</IP><Port>5060</Port></SipServer></UserConfigInfo>"
                               "<UserDeviceList>"
                               "<Item><EquipNo>CAM-B</EquipNo><Name>Back</Name><Account>sip-b</Account>"
                               "<Online>1</Online><Platform>ZEP6930</Platform>"
                               "<SipServer><Name>b-sip</Name><Domain>b.example</Domain><IP>10.2.2.2</IP>"
                               "<Port>5070</Port></SipServer>"
                               "<StunServer><Server>10.2.2.3</Server><Port>3479</Port></StunServer></Item>"
                               "<Item><EquipNo>CAM-A</EquipNo><Name>Front</Name><Online>0</Online>"
                               "<Platform>2</Platform></Item>"
                               "</UserDeviceList>"));
    struct Expect {
        std::string serial;
        Text name, platform, sipName, sipDomain, sipIp, account, stunIp;
        uint64_t sipPort, stunPort;
        bool online;
    } want[] = {
        {"CAM-B", "Back", "ZEP6930", "b-sip", "b.example", "10.2.2.2", "sip-b", "10.2.2.3", 5070, 3479, true},
        // Without its own server data: the account's SIP server, no STUN server.
        {"CAM-A", "Front", "2", "acct-sip", "acct.example", "10.0.0.1", no, no, 5060, 0, false},
    };
    for (int32_t platform : {0, 1, 7}) {
        SCOPED_TRACE(platform);
        conn->setIsLoggedIn(false);
        conn->setPlatform(platform);
        const size_t seen = rec->events.size();
        SdkError err = 0;
        ASSERT_TRUE(conn->login(kAccount, kPassword, 5, &err)) << err;
        ASSERT_TRUE(waitEvents(seen + 1));
        ASSERT_EQ(rec->events.back(), "onLoginSuccess");
        EXPECT_TRUE(conn->isLoggedIn());
        EXPECT_EQ(conn->soapUsername(), kAccount);
        EXPECT_EQ(conn->soapPassowrd(), kPassword);
        EXPECT_EQ(conn->soapOp().sessionId(), "S-77");
        conn->setPlatform(platform + 1); // logged in: kept as it was
        EXPECT_EQ(conn->platform(), platform);
        const auto& cams = conn->getDeviceArray();
        ASSERT_EQ(cams.size(), std::size(want));
        for (size_t i = 0; i < cams.size(); ++i) {
            const TermDevice& d = *cams[i];
            const Expect& w = want[i];
            SCOPED_TRACE(w.serial);
            EXPECT_EQ(d.deviceNumber, w.serial);
            EXPECT_EQ(d.deviceName, w.name);
            EXPECT_EQ(d.platform, w.platform);
            EXPECT_EQ(d.platformPC, platform != 1);
            EXPECT_EQ(d.sipServerName, w.sipName);
            EXPECT_EQ(d.sipServerDomain, w.sipDomain);
            EXPECT_EQ(d.sipServerIp, w.sipIp);
            EXPECT_EQ(d.sipServerPort, w.sipPort);
            EXPECT_EQ(d.sipAccount, w.account);
            EXPECT_EQ(d.stunServerIp, w.stunIp);
            EXPECT_EQ(d.stunServerPort, w.stunPort);
            EXPECT_EQ(d.isOnline, w.online);
            EXPECT_EQ(d.username, kAccount);
            EXPECT_EQ(d.password, kPassword);
        }
    }
    // The session goes with every later request; logout keeps the cameras.
    const std::vector<TermDeviceRef> before = conn->getDeviceArray();
    SdkError err = 0;
    ASSERT_TRUE(conn->logout(5, &err)) << err;
    ASSERT_TRUE(waitEvents(4));
    EXPECT_EQ(rec->events.back(), "onLogoutSuccess");
    EXPECT_EQ(peer.requests().back().field("SessionID"), "S-77");
    EXPECT_FALSE(conn->isLoggedIn());
    EXPECT_EQ(conn->getDeviceArray(), before);
}

// A refresh merges into the objects there are: a changed server address updates the object and
// tells it to close; a changed name only renames (the online state stays); a camera without server
// data is updated and told on every refresh; a missing camera goes and a new one comes last.
TEST_F(CloudConnection, RefreshMergesInPlace) {
    auto item = [](const std::string& serial, const std::string& name, const std::string& online,
                   const std::string& sipIp) {
        std::string s = "<Item><EquipNo>" + serial + "</EquipNo><Name>" + name + "</Name><Account>acc-" + serial +
                        "</Account><Online>" + online + "</Online>";
        if (!sipIp.empty())
            s += "<SipServer><Name>sip</Name><Domain>d.example</Domain><IP>" + sipIp +
                 "</IP><Port>5060</Port></SipServer><StunServer><Server>10.9.9.9</Server><Port>3478</Port>"
                 "</StunServer>";
        return s + "</Item>";
    };
    auto list = [](const std::string& items) {
        return answer("0", "<SessionID>S-1</SessionID><UserDeviceList>" + items + "</UserDeviceList>");
    };
    peer.setAnswer(list(item("A", "a", "1", "10.0.0.1") + item("B", "b", "1", "10.0.0.1") + item("C", "c", "1", "") +
                        item("D", "d", "1", "10.0.0.1")));
    SdkError err = 0;
    ASSERT_TRUE(conn->login(kAccount, kPassword, 5, &err)) << err;
    ASSERT_TRUE(waitEvents(1));
    ASSERT_EQ(rec->events.back(), "onLoginSuccess");
    const std::vector<TermDeviceRef> cams = conn->getDeviceArray();
    ASSERT_EQ(cams.size(), 4u);
    std::vector<std::shared_ptr<CameraEvents>> told;
    for (const TermDeviceRef& c : cams) {
        told.push_back(std::make_shared<CameraEvents>());
        c->setDelegate(told.back());
    }
    const TermDeviceRef a = cams[0], b = cams[1], c = cams[2];

    peer.setAnswer(list(item("E", "e", "1", "10.0.0.5") + item("A", "a", "0", "10.0.0.2") +
                        item("B", "b2", "0", "10.0.0.1") + item("C", "c2", "0", "")));
    for (int refresh = 1; refresh <= 2; ++refresh) {
        SCOPED_TRACE(refresh);
        ASSERT_TRUE(conn->refreshNetworkDeviceList(5, &err)) << err;
        ASSERT_TRUE(waitEvents(1 + refresh));
        ASSERT_EQ(rec->events.back(), "onRefreshNetworkDeviceListSuccess");
        const auto& now = conn->getDeviceArray();
        ASSERT_EQ(now.size(), 4u);
        EXPECT_EQ(now[0], a);
        EXPECT_EQ(now[1], b);
        EXPECT_EQ(now[2], c);
        EXPECT_EQ(now[3]->deviceNumber, "E");
        EXPECT_EQ(now[3]->sipServerIp, "10.0.0.5");
        EXPECT_FALSE(now[3]->username); // only login gives the account
        EXPECT_EQ(a->sipServerIp, "10.0.0.2");
        EXPECT_FALSE(a->isOnline);
        EXPECT_EQ(a->username, kAccount);
        EXPECT_EQ(told[0]->shouldClose, 1); // the second refresh changes nothing for it
        EXPECT_EQ(b->deviceName, "b2");
        EXPECT_TRUE(b->isOnline);
        EXPECT_EQ(told[1]->shouldClose, 0);
        EXPECT_EQ(c->deviceName, "c2");
        EXPECT_FALSE(c->isOnline);
        EXPECT_EQ(told[2]->shouldClose, refresh);
        EXPECT_EQ(told[3]->shouldClose, 0);
    }
}

// A camera query hands over every leaf element of the answer, and nothing below them.
TEST_F(CloudConnection, QueryGivesEveryLeafOfTheAnswer) {
    peer.setAnswer("<WSResponse><Version>1.0.0</Version><ErrorInfo><Code>0</Code><Description>ok</Description>"
                   "</ErrorInfo><SessionID>S-1</SessionID><Name>Front &amp; back</Name><DevAttr>x</DevAttr>"
                   "<Platform>2</Platform><HwCaps>7</HwCaps><OEMID>9</OEMID><Manufacturer>m</Manufacturer>"
                   "<Model>M1</Model><CurrentFirmwareVersion>1.0</CurrentFirmwareVersion>"
                   "<LatestFirmwareVersion>2.0</LatestFirmwareVersion>"
                   "<DeviceInfo><EquipNo>CAM-1</EquipNo><Name>inner</Name></DeviceInfo></WSResponse>");
    conn->setIsLoggedIn(true);
    SdkError err = 0;
    ASSERT_TRUE(conn->queryDeviceInfo(kSerial, 5, &err)) << err;
    ASSERT_TRUE(waitEvents(1));
    ASSERT_EQ(rec->events.back(), "onQueryDeviceInfoSuccess");
    EXPECT_EQ(rec->info, (CamConnectionDelegate::DeviceInfo{{"Version", "1.0.0"},
                                                            {"SessionID", "S-1"},
                                                            {"Name", "Front & back"},
                                                            {"DevAttr", "x"},
                                                            {"Platform", "2"},
                                                            {"HwCaps", "7"},
                                                            {"OEMID", "9"},
                                                            {"Manufacturer", "m"},
                                                            {"Model", "M1"},
                                                            {"CurrentFirmwareVersion", "1.0"},
                                                            {"LatestFirmwareVersion", "2.0"}}));
}

// The settings reach the requests: the filter, the vendor code, and registration's empty user
// name for an absent one; absent values change nothing.
TEST_F(CloudConnection, SettersReachTheRequests) {
    peer.setAnswer(answer("0"));
    conn->setSID(std::string("filter-1"));
    conn->setSID(std::nullopt);
    conn->setOEMID(std::string("oem-7"));
    conn->setOEMID(std::nullopt);
    SdkError err = 0;
    ASSERT_TRUE(conn->login(kAccount, kPassword, 5, &err)) << err;
    ASSERT_TRUE(waitEvents(1));
    auto r = peer.requests().back();
    EXPECT_EQ(r.field("FilterContent"), "filter-1");
    EXPECT_EQ(r.field("OEMID"), "oem-7");
    ASSERT_TRUE(conn->registerCamera(kSerial, kVerCode, no, std::string("p"), no, std::string("m"), 5, &err)) << err;
    ASSERT_TRUE(waitEvents(2));
    r = peer.requests().back();
    EXPECT_EQ(r.field("UserName"), "");
    EXPECT_EQ(r.field("OEMID"), "oem-7");
    conn->setIsLoggedIn(true);
    ASSERT_TRUE(conn->configureDeviceInfo(kSerial, no, no, 5, &err)) << err;
    ASSERT_TRUE(waitEvents(3));
    r = peer.requests().back();
    EXPECT_EQ(r.field("Name"), "");
    EXPECT_EQ(r.field("DevAttr"), "");
    // A text XML cannot carry is refused before anything is sent.
    const size_t sent = peer.requests().size();
    EXPECT_FALSE(conn->removeCamera(std::string("bad\x01"), 5, &err));
    EXPECT_EQ(err, kSdkErrInvalidArgument);
    EXPECT_FALSE(conn->opTimer());
    EXPECT_EQ(peer.requests().size(), sent);
}

// Releasing the connection with a time-out due and an answer on its way: neither reaches the
// released connection, and the adapter singleton is gone with it.
TEST_F(CloudConnection, ReleaseWithQueuedTimerAndAnswerRunsNothing) {
    std::weak_ptr<SipAdapter> adapter = SipAdapter::adapter();
    ASSERT_FALSE(adapter.expired());
    ASSERT_TRUE(TermDevice::adapter());
    peer.setSilent(true);
    SdkError err = 0;
    ASSERT_TRUE(conn->login(kAccount, kPassword, 2, &err)) << err;
    clock.advanceSec(3); // due, not yet run
    conn.reset();
    EXPECT_TRUE(adapter.expired());
    EXPECT_FALSE(TermDevice::adapter());
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(rec->events.empty());
    EXPECT_EQ(RunLoop::main().pendingTimers(), 0u);

    peer.setSilent(false);
    peer.setAnswer(answer("0", "<SessionID>S-1</SessionID>"));
    conn = CamConnection::init();
    conn->setDelegate(rec);
    ASSERT_TRUE(conn->login(kAccount, kPassword, 5, &err)) << err;
    ASSERT_TRUE(waitRequests(1)); // answered or being answered, not yet delivered
    conn.reset();
    drainPeer();
    advance(10);
    EXPECT_TRUE(rec->events.empty());
}
