/*
 * Decides which datagrams answer one LAN request and when the wait for answers is over. The socket
 * loop hands each datagram to offer, which notes the time and applies the rules of the exchange's
 * mode: Single keeps one matching reply, Search adds cameras to a list that several interfaces
 * fill together, Survey gathers one record per network. The loop then asks over whether to stop
 * and nextWaitSec how long to wait next. Only the search list and the counters are shared between
 * exchanges, and the list is changed under its mutex.
 */
#include "lanconfig/LanExchange.h"

#include <algorithm>

namespace vq::lan {

namespace {

// The serial number of a camera added by its address: the camera is not known by number yet.
constexpr const char* kUnknownSerial = "%20";
constexpr const char* kOnlineText = "SIP Registration Succeeded";

bool knownSerial(const std::string& sn) {
    return !sn.empty() && sn != kUnknownSerial;
}

} // namespace

LanExchange::LanExchange(Setup setup, const Clock& clock, LocalSettingStats& stats)
    : setup_(std::move(setup)), clock_(clock), stats_(stats), lastDatagramUs_(clock.nowUs()) {}

bool LanExchange::otherCamera(const LocalSettingResult& reply) const {
    // A mismatch needs both numbers: a reply without sn, or a request to a camera whose number is
    // empty or %20, is let through.
    auto sn = reply.get("sn");
    return knownSerial(setup_.cameraSn) && sn && *sn != setup_.cameraSn;
}

void LanExchange::offer(std::string_view datagram, const std::string& sender) {
    ++stats_.datagramsReceived;
    // Any datagram, even one rejected below, restarts the survey's idle time.
    lastDatagramUs_ = clock_.nowUs();
    switch (setup_.mode) {
    case Mode::Single:
        offerSingle(datagram, sender);
        break;
    case Mode::Search:
        offerSearch(datagram, sender);
        break;
    case Mode::Survey:
        offerSurvey(datagram);
        break;
    }
}

void LanExchange::offerSingle(std::string_view datagram, const std::string& sender) {
    if (sender != setup_.sender) {
        ++stats_.ignoredOtherSender;
        return;
    }
    if (!lanIsXmlDocument(datagram)) {
        ++stats_.ignoredMalformed;
        return;
    }
    ParsedReply reply = setup_.reader(datagram);
    if (!reply || reply->get("tag") != setup_.tag) {
        ++stats_.ignoredOtherTag;
        return;
    }
    if (otherCamera(*reply)) {
        ++stats_.ignoredOtherSn;
        return;
    }
    taken_ = std::move(*reply);
    // Unless finalReader is set, a result of 3 is kept but does not end the exchange: a later
    // match replaces it, and it stands as the result if the wait runs out first.
    if (!setup_.finalReader && taken_.get("result") == "3") {
        ++stats_.keptWaiting;
        return;
    }
    final_ = true;
}

void LanExchange::offerSearch(std::string_view datagram, const std::string& sender) {
    if (seen_.count(sender)) {
        ++stats_.duplicatesIgnored;
        return;
    }
    if (!lanIsXmlDocument(datagram)) {
        ++stats_.ignoredMalformed;
        return;
    }
    seen_.insert(sender); // whatever the reply holds, this sender is heard once
    ParsedReply reply = LocalSettingParser::parseSearchCamera(datagram);
    SearchShared& shared = *setup_.shared;
    std::lock_guard<std::mutex> lk(shared.mu);
    const auto sn = reply ? reply->get("sn") : std::nullopt;
    // A camera heard on two interfaces is listed once, with the interface that heard it first.
    const bool listed = sn && std::any_of(shared.list.begin(), shared.list.end(), [&](const sdk::TermDeviceRef& cam) {
                            return cam->localAttributeValue("sn") == sn;
                        });
    if (listed) {
        ++stats_.duplicatesIgnored;
    } else if (!reply || reply->get("tag") != setup_.tag) {
        ++stats_.ignoredOtherTag;
    } else {
        shared.list.push_back(cameraFromReply(*reply, setup_.localIp, sender));
    }
}

void LanExchange::offerSurvey(std::string_view datagram) {
    ParsedReply rec = LocalSettingParser::singleParseSearchWifi2(datagram);
    if (!rec) {
        ++stats_.ignoredMalformed;
    } else if (rec->get("tag") != setup_.tag) {
        ++stats_.ignoredOtherTag;
    } else if (!rec->has("last") || !rec->has("essid") || !rec->has("ID")) {
        ++stats_.ignoredMalformed;
    } else if (otherCamera(*rec)) {
        ++stats_.ignoredOtherSn;
    } else if (!seen_.insert(rec->value("ID")).second) {
        ++stats_.duplicatesIgnored;
    } else {
        // last is read before the record is moved away.
        final_ = rec->value("last") == "1";
        networks_.push_back(std::move(*rec));
    }
}

bool LanExchange::over(bool timeoutMark) const {
    if (final_ || timeoutMark) return true;
    const int64_t now = clock_.nowUs();
    if (setup_.giveUpAtUs > 0 && now > setup_.giveUpAtUs) return true;
    return setup_.mode == Mode::Survey && now - lastDatagramUs_ >= setup_.surveyIdleUs;
}

double LanExchange::nextWaitSec(double sliceSec) const {
    if (setup_.mode != Mode::Survey) return sliceSec;
    // With a 3 s idle limit, 2.8 s since the last datagram and a 0.5 s slice, the wait is 0.2 s,
    // so the survey ends on time and not at the slice's end.
    const double idleLeft = (lastDatagramUs_ + setup_.surveyIdleUs - clock_.nowUs()) / 1e6;
    return std::max(0.0, std::min(sliceSec, idleLeft));
}

sdk::TermDeviceRef LanExchange::cameraFromReply(const LocalSettingResult& reply, const std::string& localIp,
                                                const std::string& sender) {
    auto cam = sdk::TermDevice::create();
    cam->localAttribute = reply.fields();
    // Set after the copy so it wins over a reply element of that name; later commands find their
    // interface by it.
    cam->localAttribute["searchsourceip"] = localIp;
    cam->localDeviceName = reply.get("name");
    cam->deviceNumber = reply.get("sn");
    cam->isLocalDevice = true;
    cam->platform = reply.get("platform");
    if (reply.value("netstatus").find(kOnlineText) != std::string::npos) cam->localDeviceIsOnline = true;
    cam->localIp = sender;
    return cam;
}

} // namespace vq::lan
