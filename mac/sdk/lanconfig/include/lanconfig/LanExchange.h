#pragma once
// The reply side of one LAN request as a plain object: which datagrams count (sender, tag, serial
// number, duplicates, result "3") and when the exchange is over. No socket and no thread: the one
// socket loop of the commands, the search and the survey hands it each datagram and asks after
// every wait; time comes from the clock it is given (the main run loop's).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "lanconfig/LocalSettingParser.h"
#include "lanconfig/LocalSettingResult.h"
#include "session/TermDevice.h"

namespace vq::lan {

// What the exchanges saw; read by tests and logs.
struct LocalSettingStats {
    std::atomic<uint64_t> requestsSent{0};
    std::atomic<uint64_t> datagramsReceived{0};
    std::atomic<uint64_t> ignoredMalformed{0};   // not UTF-8 or not XML
    std::atomic<uint64_t> ignoredOtherTag{0};    // no tag, or another request's tag
    std::atomic<uint64_t> ignoredOtherSender{0}; // not from the camera the request went to
    std::atomic<uint64_t> ignoredOtherSn{0};     // carries another camera's serial number
    std::atomic<uint64_t> keptWaiting{0};        // result "3": not final
    std::atomic<uint64_t> duplicatesIgnored{0};  // search sender or serial number, survey ID already seen
    std::atomic<uint64_t> lateResultsDropped{0}; // a worker's result after the time-out
    std::atomic<uint64_t> timeouts{0};
    std::atomic<uint64_t> callbacks{0}; // delegate callbacks sent (or due, when no delegate)
    std::atomic<uint64_t> workersStarted{0};
    std::atomic<uint64_t> workersEnded{0};
};

// What the search's interface requests share: the list, the time-out and who stops last.
struct SearchShared {
    std::mutex mu;
    std::vector<sdk::TermDeviceRef> list;
    int workersLeft = 0; // under mu
    std::atomic<bool> timeout{false};
    TimerRef timer; // main thread only
};

using ReplyReader = ParsedReply (*)(std::string_view);

class LanExchange {
public:
    enum class Mode {
        Single, // one reply from the camera asked ends it, unless its result is "3"
        Search, // every camera that answers is listed once, until the time-out
        Survey, // one network per datagram, once per ID, until the last one or silence
    };
    struct Setup {
        Mode mode = Mode::Single;
        std::string tag;
        std::string sender;   // Single: the camera's address; a reply from elsewhere is not its answer
        std::string cameraSn; // Single, Survey: a reply naming another camera is not its answer
        ReplyReader reader = &LocalSettingParser::parseGeneralCmd; // Single
        bool finalReader = false;                                  // Single: result "3" ends it too
        std::string localIp;                                       // Search: the interface listening
        std::shared_ptr<SearchShared> shared;                      // Search: the list
        int64_t surveyIdleUs = 10'000'000;                         // Survey: ends this long after its last datagram
        int64_t giveUpAtUs = 0; // on the clock: over then, time-out mark or not; 0: never
    };

    LanExchange(Setup setup, const Clock& clock, LocalSettingStats& stats);

    // One datagram from the sender (dotted address text).
    void offer(std::string_view datagram, const std::string& sender);
    // Asked after every wait and every datagram: the loop stops when this is true.
    bool over(bool timeoutMark) const;
    // How long the next wait may be, at most slice seconds.
    double nextWaitSec(double sliceSec) const;

    // Single: the reply taken (the last one with result "3" until a final one), or an empty record.
    const LocalSettingResult& result() const { return taken_; }
    // Survey: the networks in arrival order.
    std::vector<LocalSettingResult> takeNetworks() { return std::move(networks_); }

    // The camera a search reply describes: all its fields plus "searchsourceip", from its sender.
    static sdk::TermDeviceRef cameraFromReply(const LocalSettingResult& reply, const std::string& localIp,
                                              const std::string& sender);

private:
    void offerSingle(std::string_view datagram, const std::string& sender);
    void offerSearch(std::string_view datagram, const std::string& sender);
    void offerSurvey(std::string_view datagram);
    bool otherCamera(const LocalSettingResult& reply) const;

    Setup setup_;
    const Clock& clock_;
    LocalSettingStats& stats_;
    LocalSettingResult taken_;
    bool final_ = false;
    std::set<std::string> seen_; // Search: senders; Survey: network IDs
    std::vector<LocalSettingResult> networks_;
    int64_t lastDatagramUs_;
};

} // namespace vq::lan
