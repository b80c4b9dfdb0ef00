// The reply filter of the LAN exchanges, driven by calls and a virtual clock: no socket, no thread.
#include <gtest/gtest.h>

#include "lanconfig/LanExchange.h"

using namespace vq;
using namespace vq::lan;

namespace {

// An empty params argument leaves the params element out altogether, so the reply then has
// operation leaves only.
std::string reply(const std::string& tag, const std::string& inner, const std::string& params = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ipcam><operation><tag>" + tag + "</tag>" + inner +
           (params.empty() ? "" : "<params>" + params + "</params>") + "</operation></ipcam>";
}

} // namespace

TEST(LanExchange, SingleTakesTheCamerasFinalReplyOnly) {
    VirtualClock clock;
    LocalSettingStats stats;
    LanExchange::Setup setup;
    setup.tag = "77";
    setup.sender = "10.0.0.5";
    setup.cameraSn = "S1";
    // The clock is not advanced in this test, so the give-up cannot end the exchange; only a reply
    // can.
    setup.giveUpAtUs = clock.nowUs() + 30'000'000;
    LanExchange ex(setup, clock, stats);
    // Each step names the one counter its datagram must raise. In order they are a wrong sender,
    // cut-off XML, bytes that are not UTF-8, a wrong tag, a wrong serial number, and a matching
    // reply whose result 3 is not final.
    struct Step {
        std::string datagram, sender;
        bool over;
        std::atomic<uint64_t> LocalSettingStats::*counter;
    } steps[] = {
        {reply("77", "<result>0</result>"), "10.0.0.6", false, &LocalSettingStats::ignoredOtherSender},
        {"<ipcam><operation>", "10.0.0.5", false, &LocalSettingStats::ignoredMalformed},
        {"\xff\xfe", "10.0.0.5", false, &LocalSettingStats::ignoredMalformed},
        {reply("78", "<result>0</result>"), "10.0.0.5", false, &LocalSettingStats::ignoredOtherTag},
        {reply("77", "<result>0</result><sn>S2</sn>"), "10.0.0.5", false, &LocalSettingStats::ignoredOtherSn},
        {reply("77", "<result>3</result><sn>S1</sn>"), "10.0.0.5", false, &LocalSettingStats::keptWaiting},
    };
    for (const auto& s : steps) {
        const uint64_t before = (stats.*s.counter).load();
        ex.offer(s.datagram, s.sender);
        EXPECT_EQ((stats.*s.counter).load(), before + 1) << s.datagram;
        EXPECT_EQ(ex.over(false), s.over) << s.datagram;
    }
    EXPECT_EQ(ex.result().value("result"), "3"); // kept until a final one replaces it
    // This reply carries no sn and is still taken although cameraSn is S1: only a differing number
    // is refused.
    ex.offer(reply("77", "<result>0</result>", "<time>9</time>"), "10.0.0.5");
    EXPECT_TRUE(ex.over(false));
    EXPECT_EQ(ex.result().value("time"), "9");
    // Six steps and the final reply make 7, so refused datagrams count as received too.
    EXPECT_EQ(stats.datagramsReceived, 7u);
}

TEST(LanExchange, SingleEndsAtTheTimeOutMarkOrTheGiveUpOnItsClock) {
    VirtualClock clock;
    LocalSettingStats stats;
    LanExchange::Setup setup;
    setup.tag = "1";
    setup.sender = "10.0.0.5";
    setup.giveUpAtUs = clock.nowUs() + 5'000'000;
    LanExchange ex(setup, clock, stats);
    EXPECT_FALSE(ex.over(false));
    // The argument carries the time-out mark; it ends the exchange although no time has passed on
    // the clock.
    EXPECT_TRUE(ex.over(true));
    // 5.1 s is past the give-up at 5 s, so the exchange is over without the mark and, with no
    // reply taken, its result is empty.
    clock.advanceSec(5.1);
    EXPECT_TRUE(ex.over(false));
    EXPECT_TRUE(ex.result().empty());
    // A reader whose replies are final: result "3" ends it too.
    setup.reader = &LocalSettingParser::parseAuth;
    setup.finalReader = true;
    setup.giveUpAtUs = 0;
    LanExchange auth(setup, clock, stats);
    auth.offer(reply("1", "<result>3</result>"), "10.0.0.5");
    EXPECT_TRUE(auth.over(false));
}

TEST(LanExchange, SurveyListsEachNetworkOnceAndEndsAtTheLastOrInSilence) {
    VirtualClock clock;
    LocalSettingStats stats;
    LanExchange::Setup setup;
    setup.mode = LanExchange::Mode::Survey;
    setup.tag = "5";
    setup.cameraSn = "S1";
    setup.surveyIdleUs = 10'000'000;
    // Builds a reply holding one network. A last of 1 marks the final one, and sn says which
    // camera reports it.
    auto net = [](const std::string& id, const std::string& essid, const std::string& last,
                  const std::string& sn = "S1") {
        return reply("5", "<sn>" + sn + "</sn>",
                     "<device ID=\"" + id + "\"><essid>" + essid + "</essid><last>" + last + "</last></device>");
    };
    LanExchange ex(setup, clock, stats);
    ex.offer(net("1", "home", "0"), "10.0.0.5");
    ex.offer(net("1", "home", "0"), "10.0.0.5");
    // This one has last = 1 but comes from camera S2, so it must neither be listed nor end the
    // survey.
    ex.offer(net("2", "cafe", "1", "S2"), "10.0.0.9");
    clock.advanceSec(9.9);
    EXPECT_FALSE(ex.over(false));
    // Of the 10 s of silence allowed 9.9 have gone, so the wait of 1.0 s asked for is cut to 0.1
    // s.
    EXPECT_NEAR(ex.nextWaitSec(1.0), 0.1, 1e-6); // the wait ends when the silence does
    ex.offer(net("3", "office", "0"), "10.0.0.5");
    clock.advanceSec(9.9);
    EXPECT_FALSE(ex.over(false)); // the silence counts from the last datagram
    // 9.9 s and 0.1 s after office make exactly 10 s, and reaching the limit is enough to end.
    clock.advanceSec(0.1);
    EXPECT_TRUE(ex.over(false));
    EXPECT_EQ(stats.duplicatesIgnored, 1u);
    EXPECT_EQ(stats.ignoredOtherSn, 1u);
    // Only home and office remain, in order of arrival; the repeated home and the cafe of S2 are
    // absent.
    auto list = ex.takeNetworks();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].value("essid"), "office");

    // A fresh exchange shows that last = 1 from the right camera ends the survey at once, with no
    // time passing.
    LanExchange last(setup, clock, stats);
    last.offer(net("4", "x", "1"), "10.0.0.5");
    EXPECT_TRUE(last.over(false));
}

TEST(LanExchange, SearchListsEachCameraOnceAcrossInterfaces) {
    VirtualClock clock;
    LocalSettingStats stats;
    auto shared = std::make_shared<SearchShared>();
    // Each interface gets an exchange with its own tag and local address, while both write to the
    // same shared list. That sharing is what lets en1 recognise a camera en0 has already found.
    auto make = [&](const std::string& localIp, const std::string& tag) {
        LanExchange::Setup setup;
        setup.mode = LanExchange::Mode::Search;
        setup.tag = tag;
        setup.localIp = localIp;
        setup.shared = shared;
        return LanExchange(setup, clock, stats);
    };
    LanExchange en0 = make("192.168.1.2", "10"), en1 = make("10.0.0.2", "20");
    en0.offer(reply("10", "<sn>A</sn><name>front</name><netstatus>SIP Registration Succeeded</netstatus>"),
              "192.168.1.50");
    en0.offer(reply("10", "<sn>A</sn>"), "192.168.1.50"); // same sender again
    en1.offer(reply("20", "<sn>A</sn>"), "10.0.0.50");    // same camera on the other interface
    en1.offer(reply("99", "<sn>B</sn>"), "10.0.0.51");    // another search's tag
    en1.offer(reply("20", "<sn>B</sn>"), "10.0.0.51");    // its sender is remembered: ignored
    en1.offer("not xml", "10.0.0.52");
    en1.offer(reply("20", "<sn>C</sn>"), "10.0.0.52"); // not remembered after a malformed one
    // Replies do not end a search, as more cameras may answer; here only the time-out mark does.
    EXPECT_FALSE(en0.over(false));
    EXPECT_TRUE(en0.over(true));
    ASSERT_EQ(shared->list.size(), 2u);
    const auto& a = shared->list[0];
    EXPECT_EQ(a->deviceNumber, "A");
    // The first answer stands: A keeps the address and source interface seen by en0, not those of
    // the later reply on en1.
    EXPECT_EQ(a->localIp, "192.168.1.50");
    EXPECT_EQ(a->localAttributeValue("searchsourceip"), "192.168.1.2");
    EXPECT_TRUE(a->localDeviceIsOnline);
    EXPECT_TRUE(a->isLocalDevice);
    EXPECT_EQ(shared->list[1]->deviceNumber, "C");
    // C sent no netstatus, whereas A's said that registration succeeded.
    EXPECT_FALSE(shared->list[1]->localDeviceIsOnline);
    // The three are A again from the same sender, A on the other interface, and B from the sender
    // remembered after its wrong tag.
    EXPECT_EQ(stats.duplicatesIgnored, 3u);
    EXPECT_EQ(stats.ignoredOtherTag, 1u);
    EXPECT_EQ(stats.ignoredMalformed, 1u);
}
