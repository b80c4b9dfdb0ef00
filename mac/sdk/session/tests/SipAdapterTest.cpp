// The adapter's bookkeeping with a live SIP event thread on loopback and answers made as that
// thread makes them. Requests go to a loopback port where nothing listens; the real server and
// camera are in the peer tests.
#include <gtest/gtest.h>

#include "AdapterTestUtil.h"
#include "foundation/RunLoop.h"

using namespace vq::sdk;
using namespace adaptertest;

namespace {

using Adapter = AdapterTest;

} // namespace

// Each row folds a numeric error, with or without the SIP answer that came with it, into the
// adapter's own code. The answer can change the result: 6 alone stays 6, and 6 with a 486 becomes
// 19 if the CSeq is "21 INVITE" but stays 6 for "20 INVITE". Likewise 23 with a 481 gives 16 for a
// BYE and 9 for an INFO. The three 408 rows all end at 21 whatever code they start from.
TEST(SipAdapterFolding, Table) {
    struct Case {
        int64_t code;
        int status; // 0: no answer at all
        // Read when status is not 0. It holds the number and the method together, since the
        // folding depends on both.
        const char* cseq;
        int64_t expect;
    };
    const Case cases[] = {
        {0, 0, "", 0},
        {1, 0, "", 1},
        {2, 0, "", 2},
        {3, 0, "", 3},
        {4, 0, "", 4},
        {5, 0, "", 5},
        {6, 0, "", 6},
        {6, 486, "21 INVITE", 19},
        {6, 486, "20 INVITE", 6},
        {7, 0, "", 7},
        {8, 0, "", 7},
        {9, 0, "", 9},
        {10, 0, "", 10},
        {11, 0, "", 11},
        {12, 0, "", 12},
        {13, 0, "", 15},
        {14, 0, "", 14},
        {15, 0, "", 15},
        {16, 0, "", 14},
        {17, 0, "", 17},
        {18, 0, "", 17},
        {19, 0, "", 17},
        {20, 0, "", 17},
        {21, 0, "", 15},
        {22, 0, "", 20},
        {23, 0, "", 9},
        {23, 481, "5 BYE", 16},
        {23, 481, "5 INFO", 9},
        {24, 0, "", 24},
        {99, 0, "", 99},
        {3, 408, "1 REGISTER", 21},
        {24, 408, "3 MESSAGE", 21},
        {6, 408, "21 INVITE", 21},
    };
    for (const Case& c : cases) {
        // The trace names the row by its inputs, because several rows share a code and differ in
        // status or CSeq alone.
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.status) + " " + c.cseq);
        if (c.status == 0) {
            // Status 0 passes a null answer, so the folding has to work from the code alone.
            EXPECT_EQ(SipAdapter::respErroToAdapterError(c.code, nullptr), c.expect);
        } else {
            // A new message for each row keeps the status and text of one row out of the next.
            SipRespMsg r;
            r.setSipCode(c.status);
            r.setSipMsgStr(sipAnswer(c.status, "f@127.0.0.1", c.cseq));
            EXPECT_EQ(SipAdapter::respErroToAdapterError(c.code, &r), c.expect);
        }
    }
}

TEST(SipAdapterRecords, AdaptedToDevice) {
    SipRegisterObj rec("127.0.0.1", 5060);
    EXPECT_TRUE(rec.adaptedToDevice(TestCamera::make("a", "127.0.0.1", 5060)));
    EXPECT_FALSE(rec.adaptedToDevice(TestCamera::make("a", "127.0.0.1", 5062)));
    EXPECT_FALSE(rec.adaptedToDevice(TestCamera::make("a", "127.0.0.10", 5060)));
    EXPECT_FALSE(rec.adaptedToDevice(TestCamera::make("a", "127.0.0.15", 60)));
    EXPECT_FALSE(rec.adaptedToDevice(nullptr));
    // Asking about a match leaves the record as built: no camera follows it and it is still new.
    EXPECT_TRUE(rec.followedDevice.empty());
    EXPECT_EQ(rec.state, kRegisterNew);
}

TEST_F(Adapter, CallIdsAreNewAndHeld) {
    std::string a = adapter->generateRandomCallId();
    std::string b = adapter->generateRandomCallId();
    EXPECT_NE(a, b);
    // An id is in the set from the moment it is generated, before a request uses it.
    EXPECT_EQ(adapter->callIdSet().count(a), 1u);
    EXPECT_EQ(adapter->callIdSet().count(b), 1u);
    // The suffix is built from the same local address the adapter reports, so the test does not
    // depend on the machine's network.
    const std::string host = "@" + adapter->operation().localIp().value_or("");
    // The random part is four groups of 8 hex digits joined by 3 hyphens: 4 * 8 + 3 = 35
    // characters before the "@".
    EXPECT_EQ(a.size(), 35 + host.size());
    EXPECT_EQ(a.substr(35), host);
}

// Two cameras of one server share its registration: the second waits for the REGISTER's answer
// and is invited by it; a camera of another port registers on its own.
TEST_F(Adapter, OneRegistrationPerServerAndTheAnswerInvitesTheQueue) {
    // a and b have the same address and port and so the same server; c differs in the port alone,
    // which is enough for a second registration.
    auto a = TestCamera::make("cam-a", "127.0.0.1", 9);
    auto b = TestCamera::make("cam-b", "127.0.0.1", 9);
    auto c = TestCamera::make("cam-c", "127.0.0.1", 11);
    // Starts at a value that shows whether a successful open writes to it.
    int64_t err = -1;
    ASSERT_TRUE(adapter->openDevice(a, Dict{{"who", "a"}}, &err));
    EXPECT_EQ(err, -1); // untouched on success
    EXPECT_EQ(a->connectionState, 1);
    ASSERT_TRUE(a->registerCallID);
    ASSERT_TRUE(adapter->openDevice(b, std::nullopt, &err));
    ASSERT_TRUE(adapter->openDevice(c, std::nullopt, &err));
    // Three opens give two REGISTERs, as b finds the one a has started.
    EXPECT_EQ(adapter->stats().registersQueued, 2);
    ASSERT_EQ(adapter->registerClientSet().size(), 2u);
    EXPECT_EQ(adapter->registerClientSet()[0]->state, kRegistering);
    // The queue keeps the order of opening and includes the cameras whose own open sent the
    // REGISTER, not just those that came second.
    EXPECT_EQ(adapter->deviceToInviteSet(), (std::vector<TermDeviceRef>{a, b, c}));
    // b gets its register call-id later, from the answer to the REGISTER that a sent.
    EXPECT_FALSE(b->registerCallID);
    ASSERT_TRUE(adapter->responderFor(*a->registerCallID));
    EXPECT_EQ(adapter->responderFor(*a->registerCallID)->method, "register");

    // A failed REGISTER answer leaves the record registering and the queue as it was.
    adapter->onReceiveSipMsg(answer(kSipCmdRegister, *a->registerCallID, 3));
    EXPECT_EQ(adapter->registerClientSet()[0]->state, kRegistering);
    EXPECT_EQ(adapter->deviceToInviteSet().size(), 3u);

    // Copied because the id is compared below after the answer has been handled, both with the
    // record and with what b receives.
    const std::string regId = *a->registerCallID;
    // The same call-id is answered a second time, now with success. This works because the failed
    // answer above did not use up the responder.
    adapter->onReceiveSipMsg(answer(kSipCmdRegister, regId));
    SipRegisterObjRef rec = adapter->findCurrentRegisterObjByDevice(a);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->state, kRegistered);
    EXPECT_EQ(rec->callId, regId);
    EXPECT_EQ(adapter->findCurrentRegisterObjByCallId(regId), rec);
    EXPECT_EQ(adapter->stats().invitesQueued, 2);
    // c stays queued: its own registration, on port 11, has had no answer yet.
    EXPECT_EQ(adapter->deviceToInviteSet(), (std::vector<TermDeviceRef>{c}));
    for (const auto& cam : {a, b}) {
        EXPECT_EQ(cam->connectionState, 4);
        // Both cameras now carry the one registration's id, although a alone sent the request.
        EXPECT_EQ(cam->registerCallID, regId);
        ASSERT_TRUE(cam->inviteCallID);
        ASSERT_TRUE(adapter->responderFor(*cam->inviteCallID));
        EXPECT_EQ(adapter->responderFor(*cam->inviteCallID)->method, "invite");
        EXPECT_EQ(cam->audioNatType, 4u); // the STUN server does not resolve
        EXPECT_TRUE(cam->stunFlag);
    }
    // The successful answer consumes the REGISTER's responder; from here on the INVITE responders
    // are the ones waiting.
    EXPECT_FALSE(adapter->responderFor(regId));

    // The INVITE answers: a success with the camera's SDP, a failure with CSeq 21.
    auto ok = answer(kSipCmdInvite, *a->inviteCallID, 0,
                     sipAnswer(200, *a->inviteCallID, "20 INVITE", "Forward-Flags: True\r\n"));
    // The SDP is set apart from the SIP text. Addresses, ports and sizes in the dictionary below
    // come from the SDP, while Forward-Flags comes from the extra header line of the answer.
    ok->setSdpMsgStr(std::string(kAnswerSdp));
    adapter->onReceiveSipMsg(ok);
    EXPECT_EQ(a->opened, 1);
    EXPECT_EQ(a->connectionState, 5);
    // The camera is entered as a follower of the registration once its INVITE has succeeded.
    EXPECT_EQ(rec->followedDevice.count(a), 1u);
    const Dict want{{"audioip", "127.0.0.1"},  {"audioport", "20000"},   {"videoip", "127.0.0.1"},
                    {"videoport", "20002"},    {"width", "640"},         {"height", "480"},
                    {"Forward-Flags", "True"}, {"rtpsessionid", "7788"}, {"framerate", "15"},
                    {"securityinfo", "0&"},    {"linkid", "L1"},         {"audioenable", "1"},
                    {"quality", "3"},          {"bitrate", "512"},       {"fres", "2"}};
    // Whole dictionaries are compared, so a surplus key fails as well as a missing one. All values
    // are texts, the numbers included.
    EXPECT_EQ(a->openAnswer, want);
    adapter->onReceiveSipMsg(answer(kSipCmdInvite, *b->inviteCallID, 6, sipAnswer(486, *b->inviteCallID, "21 INVITE")));
    // Code 6 with status 486 and "21 INVITE" folds to 19 as in the table above, and the camera is
    // told once.
    EXPECT_EQ(b->openFails, (std::vector<int64_t>{19}));
    EXPECT_EQ(b->connectionState, 2);

    // Opened again once registered, a camera is invited at once.
    auto d = TestCamera::make("cam-d", "127.0.0.1", 9);
    ASSERT_TRUE(adapter->openDevice(d, std::nullopt, &err));
    // The count is still 2: the registered record for port 9 is reused, so d goes straight to
    // state 4 without waiting in the queue.
    EXPECT_EQ(adapter->stats().registersQueued, 2);
    EXPECT_EQ(d->connectionState, 4);
    EXPECT_TRUE(d->inviteCallID);
}

// The REGISTER's STUN wait turns the run loop; a camera of the same server opened by a timer in
// that wait queues behind the registration under way instead of registering a second time.
TEST_F(Adapter, OpenDuringTheRegisterStunWaitQueues) {
    auto x = TestCamera::make("cam-x", "127.0.0.1", 9);
    auto y = TestCamera::make("cam-y", "127.0.0.1", 9);
    bool ran = false, yOpened = false;
    // Fires after 0.1 s, while openDevice(x) below is still inside its wait. The lambda holds
    // references to this test's locals, which live until the end of the test.
    vq::RunLoop::main().scheduleTimer(0.1, [&](vq::Timer&) {
        ran = true;
        int64_t e = 0;
        yOpened = adapter->openDevice(y, std::nullopt, &e);
    });
    int64_t err = 0;
    ASSERT_TRUE(adapter->openDevice(x, std::nullopt, &err));
    // Shows that the timer really fired within the wait; without it the checks below would prove
    // nothing about the nested open.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(yOpened);
    EXPECT_EQ(adapter->stats().registersQueued, 1);
    EXPECT_EQ(adapter->registerClientSet().size(), 1u);
    // y comes first although x was opened first: y is queued during the wait, and x joins the
    // queue when its own open goes on after it.
    EXPECT_EQ(adapter->deviceToInviteSet(), (std::vector<TermDeviceRef>{y, x}));
    // One answer invites both cameras, since both queued behind the same record.
    adapter->onReceiveSipMsg(answer(kSipCmdRegister, *x->registerCallID));
    EXPECT_EQ(adapter->stats().invitesQueued, 2);
    EXPECT_TRUE(x->inviteCallID && y->inviteCallID);
}

TEST_F(Adapter, RegistrationEndsAndAnswersWithoutRequest) {
    auto a = TestCamera::make("cam-a", "127.0.0.1", 9);
    // Never opened in this test. It is there to show that a closed call is reported to cameras
    // without a request of their own.
    auto other = TestCamera::make("cam-x", "127.0.0.1", 13);
    int64_t err = 0;
    ASSERT_TRUE(adapter->openDevice(a, std::nullopt, &err));
    // Copied, because the end of the registration clears the camera's own field and the id is
    // still needed to check the set.
    const std::string regId = *a->registerCallID;

    // An answer nobody waits for changes nothing.
    adapter->onReceiveSipMsg(answer(kSipCmdRegister, "nobody@127.0.0.1"));
    EXPECT_EQ(adapter->registerClientSet().size(), 1u);
    EXPECT_EQ(a->connectionState, 1);

    // "Expires: 30" is the end of the registration.
    adapter->onReceiveSipMsg(answer(kSipCmdRegister, regId, 0, sipAnswer(200, regId, "2 REGISTER", "Expires: 30\r\n")));
    EXPECT_TRUE(adapter->registerClientSet().empty());
    EXPECT_EQ(a->closed, 1);
    // This close is reported without a dictionary.
    EXPECT_FALSE(a->closeHadDict);
    EXPECT_FALSE(a->registerCallID);
    EXPECT_EQ(adapter->callIdSet().count(regId), 0u);

    // The next open registers anew; its un-REGISTER answer drops record, responder and call-id.
    ASSERT_TRUE(adapter->openDevice(a, std::nullopt, &err));
    // The second registration has its own call-id, as the first one was dropped with its record.
    const std::string regId2 = *a->registerCallID;
    adapter->onReceiveSipMsg(answer(kSipCmdRegister, regId2));
    ASSERT_EQ(adapter->registerClientSet().size(), 1u);
    EXPECT_TRUE(adapter->cancelRegister(a, &err));
    // State 6 lasts while the un-REGISTER is under way; its answer, delivered next, is what
    // removes the record.
    EXPECT_EQ(a->connectionState, 6);
    adapter->onReceiveSipMsg(event(kSipCmdUnregister, regId2, 0));
    EXPECT_TRUE(adapter->registerClientSet().empty());
    EXPECT_EQ(adapter->callIdSet().count(regId2), 0u);

    // A call closed by the camera reaches every live camera object; other errors reach none.
    adapter->onReceiveSipMsg(event(kSipCmdCallEvent, "gone@127.0.0.1", 22));
    adapter->onReceiveSipMsg(event(kSipCmdCallEvent, "other@127.0.0.1", 6));
    // One entry proves two things: code 22 got through and code 6 did not.
    EXPECT_EQ(a->callsClosed, (std::vector<std::string>{"gone@127.0.0.1"}));
    EXPECT_EQ(other->callsClosed, (std::vector<std::string>{"gone@127.0.0.1"}));

    // A camera's own MESSAGE lets its call-id go; an unknown type is ignored.
    std::string mid = adapter->generateRandomCallId();
    adapter->onReceiveSipMsg(event(kSipCmdIncoming, mid, 0));
    EXPECT_EQ(adapter->callIdSet().count(mid), 0u);
    // Read just before the event, so that answers ignored earlier in the test do not disturb the
    // comparison.
    const int ignored = adapter->stats().answersIgnored;
    adapter->onReceiveSipMsg(event(42, mid, 0));
    EXPECT_EQ(adapter->stats().answersIgnored, ignored + 1);
}

TEST_F(Adapter, MessagesWaitForTheRegistration) {
    auto a = TestCamera::make("cam-a", "127.0.0.1", 9);
    int64_t err = 0;
    ASSERT_TRUE(adapter->openDevice(a, std::nullopt, &err));
    auto set = std::make_shared<SipMessageObj>();
    set->type = "text/xml";
    set->body = "<ipcam><operation><method>set</method></operation></ipcam>";
    set->dev = a;
    set->userParam = Dict{{"tag", "1"}};
    // Copies camera, type and user parameters from the first message, so the body is the one
    // difference between the two.
    auto get = std::make_shared<SipMessageObj>(*set);
    get->body = "<ipcam><operation><method>get</method></operation></ipcam>";
    auto elsewhere = std::make_shared<SipMessageObj>(*set);
    // Another port means another server, whose registration nobody has started here.
    elsewhere->dev = TestCamera::make("cam-b", "127.0.0.1", 13);
    adapter->queueMessage(set);
    adapter->queueMessage(get);
    adapter->queueMessage(elsewhere);
    adapter->onReceiveSipMsg(answer(kSipCmdRegister, *a->registerCallID));
    // Of three queued messages, the two for the registered server go out and the third stays
    // queued.
    EXPECT_EQ(adapter->stats().messagesQueued, 2);
    EXPECT_EQ(adapter->messageToSendSet(), (std::vector<SipMessageObjRef>{elsewhere}));
    ASSERT_TRUE(a->messageCallID);
    ASSERT_TRUE(adapter->responderFor(*a->messageCallID));
    // The method name follows the body: a body whose method is "get" is answered as "getconfig".
    // The camera keeps one message call-id, so the second message's id replaces the first.
    EXPECT_EQ(adapter->responderFor(*a->messageCallID)->method, "getconfig"); // the later one
    EXPECT_TRUE(a->configFails.empty());
}

TEST_F(Adapter, RefusalsAreErrorTwentyFour) {
    auto a = TestCamera::make("cam-a", "127.0.0.1", 9);
    int64_t err = 0;
    // There is no registration to cancel yet, so the call is refused at once and nothing is
    // queued.
    EXPECT_FALSE(adapter->cancelRegister(a, &err));
    EXPECT_EQ(err, kAdapterErrNotQueued);
    // Cleared so that the next check sees a code written by sendInfo and not the one left by
    // cancelRegister.
    err = 0;
    EXPECT_FALSE(adapter->sendInfo(a, "text/xml", "<ipcam/>", nullptr, &err));
    EXPECT_EQ(err, kAdapterErrNotQueued);
    EXPECT_FALSE(adapter->cancelRegister(a, nullptr)); // no out-parameter given
    // Unlike the messages queued in the test above, a direct sendMessage does not wait for a
    // registration and succeeds on a camera that was never opened.
    EXPECT_TRUE(adapter->sendMessage(a, "text/xml", "<ipcam/>", nullptr, &err));
    EXPECT_TRUE(a->messageCallID);
}

TEST_F(Adapter, DestroyEverythingGivesAFreshAdapter) {
    auto a = TestCamera::make("cam-a", "127.0.0.1", 9);
    int64_t err = 0;
    ASSERT_TRUE(adapter->openDevice(a, std::nullopt, &err));
    // A weak reference observes the old adapter without keeping it alive.
    std::weak_ptr<SipAdapter> before = adapter;
    // The fixture's own reference has to go first; while it is held, the old object could not
    // expire.
    adapter.reset();
    SipAdapter::destroyEverything();
    EXPECT_TRUE(before.expired());
    // Asking again builds a new adapter. The camera opened before left no trace in its records,
    // queue, responders or call-ids.
    adapter = SipAdapter::adapter();
    EXPECT_TRUE(adapter->registerClientSet().empty());
    EXPECT_TRUE(adapter->deviceToInviteSet().empty());
    EXPECT_TRUE(adapter->respondDict().empty());
    EXPECT_TRUE(adapter->callIdSet().empty());
    // The new SIP thread comes up on its own time, so the run loop is turned until it reports
    // running, for at most 5 seconds.
    EXPECT_TRUE(vq::RunLoop::main().runUntil([&] { return adapter->operation().sipThreadIsRunning(); }, 5));
}
