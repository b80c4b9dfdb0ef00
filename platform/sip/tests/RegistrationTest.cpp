// Registrations on the virtual clock through the loop network: the refresh leaves on the
// stack's own timer however busy the event traffic is, a failed refresh waits before the next,
// and keep-alives go to the registrar at their interval.
#include "LoopTestUtil.h"

#include <gtest/gtest.h>

using namespace loopt;
using vq::sip::LoopDatagram;

namespace {

constexpr const char* kRegistrar = "127.0.0.1:7100";
constexpr const char* kCamera = "127.0.0.1:7200";

// Sends the first REGISTER for user alice and returns its registration id, or -1 when building or
// sending fails, so callers need only check for a value above 0.
int registerAt(Ua& a, int expires) {
    osip_message_t* reg = nullptr;
    const int rid = eXosip_register_build_initial_register(
        a.ctx, a.uri("alice").c_str(), (std::string("sip:") + kRegistrar).c_str(), nullptr, expires, &reg);
    if (rid <= 0 || eXosip_register_send_register(a.ctx, rid, reg) != 0) return -1;
    return rid;
}

} // namespace

// Each case gets a new World, so its clock, log and counters start afresh. The same camera traffic
// runs in both cases; only the registrar's answer to refreshes differs.
TEST(SipRegistration, RefreshOnTheStacksTimerUnderTrafficAndKeepAlives) {
    struct Case {
        const char* what;
        bool refusesRefresh;              // the registrar answers refreshes 403
        // Times are ms from the start. A 60 s grant is refreshed every 30 s, while a refused
        // refresh is tried again 10 s later: 30000, 40000, 50000 and so on. The next one in either
        // case would fall after the 95 s run.
        std::vector<int64_t> registersMs; // when a REGISTER leaves
    } cases[] = {
        {"granted 60 s: refreshed at half time", false, {0, 30000, 60000, 90000}},
        {"refused refreshes: a pause between tries", true, {0, 30000, 40000, 50000, 60000, 70000, 80000, 90000}},
    };
    for (const auto& c : cases) {
        World w;
        int messages = 0;
        Ua& a = w.ua([&](eXosip_t* ctx, eXosip_event_t* e) {
            if (e->type != EXOSIP_MESSAGE_NEW) return;
            ++messages;
            // Each MESSAGE is answered from within the handler, so the stack has both incoming
            // requests and its own answers to handle between refreshes.
            eXosip_message_send_answer(ctx, e->tid, 200, nullptr);
        });
        const int keepAliveMs = 1000;
        ASSERT_EQ(eXosip_set_option(a.ctx, EXOSIP_OPT_UDP_KEEP_ALIVE, &keepAliveMs), 0);
        auto& registrar = w.net.addPeer(kRegistrar);
        int registers = 0;
        registrar.onReceive = [&](vq::sip::LoopNetwork::Peer& p, const LoopDatagram& d) {
            // Keep-alives reach this peer too and must get no answer.
            if (methodOf(d.data) != "REGISTER") return;
            // The counter moves only in the refusing case: the first REGISTER sees 0 and is
            // granted, each later one sees 1 or more and gets 403.
            const bool refuse = c.refusesRefresh && registers++ > 0;
            p.send(d.from, refuse ? answerText(d.data, 403, "reg")
                                  : answerText(d.data, 200, "reg",
                                               {"Contact: " + headerOf(d.data, "Contact") + ";expires=60"}));
        };
        auto& camera = w.net.addPeer(kCamera);
        const int64_t start = w.clock.nowUs();
        ASSERT_GT(registerAt(a, 60), 0);
        // The camera keeps the event thread busy: a MESSAGE every 20 ms for 95 s.
        for (int i = 0; i < 95000 / 20; ++i) {
            Request r;
            // A new branch and Call-ID make each MESSAGE a request of its own; with a repeated
            // branch it would count as a retransmission and the message count would fall short.
            r.branch = "z9hG4bKcam" + std::to_string(i);
            r.callId = "cam" + std::to_string(i) + "@peer";
            camera.send(a.address, requestText(r, kCamera, a.address));
            w.net.advanceMs(20);
        }
        // 95000 / 20 = 4750 messages, each reported exactly once.
        EXPECT_EQ(messages, 95000 / 20) << c.what;
        EXPECT_EQ(timesOf(w.net.log(), start,
                          [&](const LoopDatagram& d) { return d.to == kRegistrar && methodOf(d.data) == "REGISTER"; }),
                  c.registersMs)
            << c.what;
        const auto keepAlives = timesOf(
            w.net.log(), start, [&](const LoopDatagram& d) { return d.to == kRegistrar && d.data == "\r\n\r\n"; });
        // One per second from 1000 up to and including 95000 ms, so index 0 stands for 1000. The
        // exact times show that neither the traffic nor the REGISTERs shift the interval.
        ASSERT_EQ(keepAlives.size(), 95u) << c.what;
        for (size_t i = 0; i < keepAlives.size(); ++i)
            EXPECT_EQ(keepAlives[i], int64_t(i + 1) * keepAliveMs);
    }
}

// Calls the refresh by hand around its due time. The log must show one refresh only, so the
// explicit call and the stack's own timer may not both send it.
TEST(SipRegistration, AutomaticRefreshCallStillWorksBesideTheTimer) {
    World w;
    Ua& a = w.ua();
    auto& registrar = w.net.addPeer(kRegistrar);
    registrar.onReceive = [](vq::sip::LoopNetwork::Peer& p, const LoopDatagram& d) {
        p.send(d.from, answerText(d.data, 200, "reg", {"Expires: 120"}));
    };
    const int64_t start = w.clock.nowUs();
    ASSERT_GT(registerAt(a, 120), 0);
    // Lets the first exchange take place at time 0, before the clock is moved.
    w.net.run();
    // Not due yet: a call of its own sends nothing.
    w.clock.advanceMs(59000);
    eXosip_automatic_refresh(a.ctx);
    // Brings the clock to 59000 + 1000 = 60000 ms, which is the 120 s grant less 60 s.
    w.clock.advanceMs(1000); // 120 s granted: a minute early
    eXosip_automatic_refresh(a.ctx);
    w.net.advanceMs(1000);
    EXPECT_EQ(timesOf(w.net.log(), start, [&](const LoopDatagram& d) { return methodOf(d.data) == "REGISTER"; }),
              (std::vector<int64_t>{0, 60000}));
    // No handler was given to this stack, so its events were kept and can be counted here: one
    // success for the first REGISTER and one for the refresh.
    int ok = 0;
    for (auto& e : w.net.events(a.ctx))
        ok += e->type == EXOSIP_REGISTRATION_SUCCESS;
    EXPECT_EQ(ok, 2);
}
