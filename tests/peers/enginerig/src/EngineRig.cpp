/*
 * Turns a CameraScript into sipp "-key" arguments, starts a sipp scenario with them and reads back
 * what the run left on disk. Control goes from mediaFrom and keyArgs through start, which names
 * the log file that captured and log later read. The two parsers, captured and trace, keep nothing
 * between calls: they read and parse captured.log or messages.log again, so the result holds just
 * what was written by then, and callers wanting complete values ask after the run has ended.
 * receivedRequests is a count over trace.
 */
#include "enginerig/EngineRig.h"

#include "testsupport/TestData.h"

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>

namespace vq::peers {

// The streamer's one address serves as camera, video and audio address. The values are copied, so
// call this once the streamer has its ports, and set any differing address afterwards or it is
// overwritten.
void CameraScript::mediaFrom(const WinCameraStreamer& streamer, std::uint32_t id) {
    sessionId = id;
    cameraIp = videoIp = audioIp = streamer.ip();
    videoPort = streamer.videoPort();
    audioPort = streamer.audioPort();
}

std::vector<std::string> CameraScript::keyArgs() const {
    // The re_ entries fall back to the first answer's values: with reSessionId 0 and sessionId
    // 0xC0FFEE01, re_session_id becomes "3237998081". Zero and the empty string therefore mean
    // "unchanged" and can't be scripted as values of their own.
    const std::map<std::string, std::string> keys = {
        {"answer", answer},
        {"ringing", ringing ? "yes" : "no"},
        {"hangup", hangup},
        {"hangup_ms", std::to_string(hangupMs)},
        {"acks", std::to_string(acks)},
        {"reinvite", reinvite},
        {"reinvite_delay_ms", std::to_string(reinviteDelayMs)},
        {"info_delay_ms", std::to_string(infoDelayMs)},
        {"silence_ms", std::to_string(silenceMs)},
        {"camera_account", cameraAccount},
        {"client_account", clientAccount},
        {"session_id", std::to_string(sessionId)},
        {"camera_ip", cameraIp},
        {"video_ip", videoIp},
        {"audio_ip", audioIp},
        {"video_port", std::to_string(videoPort)},
        {"audio_port", std::to_string(audioPort)},
        {"video_pt", std::to_string(videoPayloadType)},
        {"audio_pt", std::to_string(audioPayloadType)},
        {"video_rtpmap", videoRtpmap},
        {"audio_rtpmap", audioRtpmap},
        {"framesize", framesize},
        {"framerate", framerate},
        {"fres", fres},
        {"quality", quality},
        {"bitrate", bitrate},
        {"video_enable", videoEnable},
        {"audio_enable", audioEnable},
        {"security", security},
        {"ptime", ptime},
        {"nattype", nattype},
        {"localmode", localmode},
        {"forward_flags", forwardFlags},
        {"userext", userext},
        {"re_session_id", std::to_string(reSessionId ? reSessionId : sessionId)},
        {"re_security", reSecurity.empty() ? security : reSecurity},
        {"reply", reply},
        {"reply_body", replyBody},
        {"realm", realm},
        {"media_file", mediaFile},
        {"notify_body", notifyBody},
        {"notify_header", notifyHeader},
        {"framesize_attribute", framesizeAttribute},
        {"framerate_attribute", framerateAttribute},
        {"offer_framesize", offerFramesize},
        {"offer_framerate", offerFramerate},
        {"reoffer_framesize", reofferFramesize},
        {"reoffer_framerate", reofferFramerate},
    };
    std::vector<std::string> args;
    for (const auto& [name, value] : keys) {
        // One entry makes three separate arguments, for example -key, ringing, yes. The map is
        // sorted by name, so equal scripts give equal argument lists.
        args.push_back("-key");
        args.push_back(name);
        args.push_back(value);
    }
    return args;
}

bool SippCamera::start(const std::string& scenario, const CameraScript& script, const std::string& remote, int calls,
                       double timeoutSec) {
    vq::test::Sipp::Run run;
    run.remote = remote;
    run.calls = calls;
    run.timeoutSec = timeoutSec;
    run.extra = script.keyArgs();
    // The log file's path has to stay the one that captured() and log() open; with another name
    // here they would find none of the scenario's logged lines.
    for (const std::string& a : {std::string("-trace_logs"), std::string("-log_file"), sipp_.dir() + "/captured.log"})
        run.extra.push_back(a);
    return sipp_.startWith(scenario, run);
}

std::string SippCamera::uri(const std::string& account) const {
    return "sip:" + account + "@127.0.0.1:" + std::to_string(port());
}

std::string SippCamera::log() const {
    return sipp_.log() + vq::test::readFile(sipp_.dir() + "/captured.log");
}

// Collects the name=value pairs the scenario logged after the word "captured". A name logged twice
// keeps its last value, and a name that was not logged is absent from the map, so use count() to
// tell absent from empty.
std::map<std::string, std::string> SippCamera::captured() const {
    std::map<std::string, std::string> out;
    std::istringstream in(vq::test::readFile(sipp_.dir() + "/captured.log"));
    std::string line;
    std::string* open = nullptr; // a value that went on over a line break (a logged body)
    while (std::getline(in, line)) {
        // getline removes only the line feed. Without dropping the carriage return as well, it
        // would end up inside the values and the joined bodies.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto at = line.find("captured ");
        if (at == std::string::npos) {
            // A line without the mark belongs to the body logged before it, if one is open;
            // otherwise it is skipped. The pointer stays valid because a std::map does not move
            // its elements when others are inserted.
            if (open) *open += "\n" + line;
            continue;
        }
        open = nullptr;
        std::istringstream words(line.substr(at + 9));
        std::string word;
        // Bodies are logged alone on their line: everything after "name=" is the value.
        const std::string rest = line.substr(at + 9);
        const auto eq = rest.find('=');
        // Tests whether the name ends in "_body": for "info_body=<ipcam>" eq is 9 and the
        // comparison starts at 4. The min stops the start position from wrapping below zero when
        // the name is shorter than five characters.
        if (eq != std::string::npos && rest.compare(eq - std::min<std::size_t>(eq, 5), 5, "_body") == 0) {
            open = &(out[rest.substr(0, eq)] = rest.substr(eq + 1));
            continue;
        }
        while (words >> word) {
            const auto e = word.find('=');
            // The split is at the first '=', so a value may itself contain that sign. Words
            // without a name in front of it are dropped.
            if (e != std::string::npos && e > 0) out[word.substr(0, e)] = word.substr(e + 1);
        }
    }
    return out;
}

namespace {
// A header's value when line is that header (the name compared without case), else nothing.
bool headerValue(const std::string& line, const char* name, std::string* value) {
    const std::size_t n = std::char_traits<char>::length(name);
    // The size test comes first so that line[n] exists. The colon must follow the name directly,
    // which keeps a longer header with the same beginning from matching.
    if (line.size() <= n || line[n] != ':') return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    // Only the blanks before the value are removed. A header with nothing after its colon still
    // counts as found and gives an empty value.
    const std::size_t start = line.find_first_not_of(" \t", n + 1);
    *value = start == std::string::npos ? std::string() : line.substr(start);
    return true;
}
} // namespace

std::vector<SippCamera::TracedMessage> SippCamera::trace() const {
    // Each message: a dashed line with its time, "UDP message received [N] bytes :" or "UDP message
    // sent (N bytes):", a blank line, then the message as it went.
    std::vector<TracedMessage> out;
    std::istringstream in(vq::test::readFile(sipp_.dir() + "/messages.log"));
    std::string line;
    enum class At { Outside, BeforeStart, Headers, Body } at = At::Outside;
    TracedMessage m;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find(" message received [") != std::string::npos ||
            line.find(" message sent (") != std::string::npos) {
            // Starting from a fresh message keeps the status, method or Call-ID of the previous
            // one from leaking into this one.
            m = TracedMessage{};
            m.received = line.find(" message received [") != std::string::npos;
            at = At::BeforeStart;
            continue;
        }
        switch (at) {
        case At::Outside:
        case At::Body:
            break;
        case At::BeforeStart:
            if (line.empty()) break;
            // Eight characters are skipped, so "SIP/2.0 200 OK" gives status 200, as atoi stops at
            // the space. Other start lines are requests, whose first word is the method.
            if (line.rfind("SIP/2.0 ", 0) == 0)
                m.status = std::atoi(line.c_str() + 8);
            else
                m.method = line.substr(0, line.find(' '));
            // The message is stored as soon as its start line is read; the headers are then filled
            // in through out.back().
            out.push_back(m);
            at = At::Headers;
            break;
        case At::Headers:
            // Lines after this blank one are ignored until the next dashed line, so body text that
            // looks like a header can't replace the Call-ID or CSeq.
            if (line.empty()) {
                at = At::Body;
                break;
            }
            if (!headerValue(line, "Call-ID", &out.back().callId)) headerValue(line, "CSeq", &out.back().cseq);
            break;
        }
    }
    return out;
}

// Counts transactions rather than datagrams. A retransmission repeats its Call-ID and CSeq and
// falls together with the first copy in the set, while a re-INVITE has a new CSeq number and adds
// one.
int SippCamera::receivedRequests(const std::string& method) const {
    std::set<std::pair<std::string, std::string>> transactions;
    for (const TracedMessage& m : trace())
        if (m.received && m.method == method) transactions.emplace(m.callId, m.cseq);
    return static_cast<int>(transactions.size());
}

} // namespace vq::peers
