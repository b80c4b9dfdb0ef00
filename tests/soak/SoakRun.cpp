/*
 * Watches one engine in this process for the planned time and then judges what it gathered.
 * runSide works out a Schedule, sets the engine up and goes round a loop that impairs the network,
 * kills and restarts cameras, restarts the SIP server and floods the engine, while it collects
 * memory samples, events, registrations and the cameras' lines of frames sent. After the loop
 * those records are compared with the engine's own frame counts, and each bound that did not hold
 * adds a line to a list; an empty list is a pass. Frames are matched by camera, life (how often
 * the camera has been killed so far) and second of the stream, so both sides must count these
 * alike. The functions after runSide help with the network lab: they enter it, describe it in JSON
 * and correct the cameras' lines by what the links saw leave whole.
 */
#include "SoakRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SoakCamera.h"
#include "netlab/NetLab.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Sipp.h"

namespace soak {
namespace {

// Under AddressSanitizer the heap's size follows its quarantine, not the program: RSS is measured
// there but judged only in the Release build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRssJudged = false;
#else
constexpr bool kRssJudged = true;
#endif

// The bounds the report judges.
constexpr double kRssGrowthPct = 5; // RSS after the warm-up, last against first
// Judged with a strict "greater than": one descriptor more at the last settled sample than at the
// first breaks the bound, while fewer pass. Threads are judged the same way.
constexpr int kFdGrowth = 0;        // descriptors and threads: flat
constexpr int kThreadGrowth = 0;
constexpr double kRegistrationExpirySec = 60; // what the server grants
// A registration is stamped with the time of the poll that found it, so a measured gap can be some
// seconds longer than the real one; the bound judged is 60 + 3 = 63 s.
constexpr double kPollSlackSec = 3;           // the run reads the server's log every 2 s
constexpr double kRecoverySec = 30;           // restart to the first new frame
constexpr int kSettleSec = 30;                // after a restart the process is not judged (brief runs: 10)
constexpr double kRestartLossSec = 3;         // seconds of a call's start not judged for loss
// Must stay under the 20 s after which runSide restarts the camera, or the lost call would be
// ended after the new life had begun.
constexpr double kByeAfterSec = 16;           // the application gives a vanished camera's call up

// Times are in seconds from the start of the main loop, so the engine's set-up is not part of
// them.
struct Schedule {
    double total, warmUp, sampleEvery, impairEvery, serverRestartAt;
    double floodFrom, floodSec;
    int floodRate;
    struct Kill {
        double at;
        int camera;
    };
    // Kept in order of time, because runSide looks at just the next one.
    std::vector<Kill> kills;
    // Negative means no stall.
    double stallAt = -1;
};

// Under ten minutes most times are shares of the total; otherwise most are fixed. For 60 minutes:
// total 3600, warm-up 300, server restart at 3600 / 2 + 120 = 1920, flood from 60 to 3480. For 5
// minutes: warm-up 105, server restart at 210, flood from 10 to 130, one kill at 90.
Schedule plan(double minutes, bool stall) {
    Schedule s{};
    s.total = minutes * 60;
    const bool brief = minutes < 10;
    s.warmUp = brief ? 0.35 * s.total : 300;
    s.sampleEvery = brief ? 5 : 60;
    s.impairEvery = brief ? 20 : 180;
    s.serverRestartAt = brief ? 0.7 * s.total : s.total / 2 + 120;
    s.floodFrom = brief ? 10 : 60;
    s.floodSec = brief ? 0.4 * s.total : s.total - 180;
    s.floodRate = brief ? 20 : 10;
    if (brief) {
        s.kills.push_back({0.3 * s.total, 1});
    } else {
        int k = 0;
        // The 120 s kept free at the end leave room for the restart 20 s after the kill and the 30
        // s allowed for recovery. In 60 minutes this gives 13 kills, from 360 to 3240, going round
        // cameras 1, 2, 3. Camera 0 is left alone, since it is the one that stalls.
        for (double at = 360; at + 120 < s.total; at += 240, ++k)
            s.kills.push_back({at, 1 + k % 3});
    }
    if (stall) s.stallAt = s.warmUp + 5;
    return s;
}

// An unsettled sample is still written to the report but takes no part in the judging.
struct Sample {
    double t;
    long rssKb;
    int fds, threads;
    bool settled;
};

Sample sampleSelf(double t, bool settled) {
    Sample s{t, 0, 0, 0, settled};
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The count starts after the six characters of the label; atol skips the blanks and stops
        // at the unit, so a value of 5120 kB gives 5120.
        if (line.rfind("VmRSS:", 0) == 0) s.rssKb = std::atol(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0) s.threads = std::atoi(line.c_str() + 8);
    }
    if (DIR* d = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++s.fds;
        closedir(d);
        --s.fds; // the directory's own
    }
    return s;
}

// One per kill. A time of -1 means that the step has not happened, which also stays so when the
// run ends first.
struct Recovery {
    int camera = 0;
    double killAt = 0, restartAt = -1, firstFrameAt = -1;
    std::vector<std::string> events;
    std::string steps;
    bool restarted = false, byeSent = false;
};

// Control characters, line breaks included, are dropped rather than escaped. This keeps the list
// of broken bounds on one line, which the driver relies on when it searches the report's text.
std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would lose them.
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}
std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

} // namespace

// Returns members without the surrounding braces, because runSide puts them into an object of its
// own and adds the switching period.
std::string Engine::networkJson() const {
    std::ostringstream j;
    j << "\"where\": \"in the camera streamers (no network lab namespaces: loss, duplication and reordering by "
         "the sender; no delay or jitter)\", \"loss\": "
      << kLossRate << ", \"duplication\": " << kDuplicateRate << ", \"reordering\": " << kReorderRate;
    return j.str();
}

void Engine::pump(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Returns 0 when the list of broken bounds is empty, otherwise 1. A failed set-up still writes a
// report, since the driver takes an empty or absent one to mean that the run did not end.
int runSide(Engine& engine, const SideOptions& options, std::atomic<bool>& stop) {
    const Schedule s = plan(options.minutes, options.fault == "stall");
    const auto t0 = std::chrono::steady_clock::now();
    auto now = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    std::vector<std::string> broken;
    std::string why;
    std::fprintf(stderr, "soak %s: setting up\n", engine.name().c_str());
    if (!engine.setUp(&why)) {
        std::fprintf(stderr, "soak %s: set-up failed: %s\n", engine.name().c_str(), why.c_str());
        engine.close();
        std::ofstream(options.report) << "{\"side\": " << quote(engine.name()) << ", \"passed\": false, \"broken\": ["
                                      << quote("set-up: " + why) << "]}\n";
        return 1;
    }
    const int n = engine.cameras();
    const double begin = now();
    auto at = [&] { return now() - begin; };

    // Per camera, per life, per second: frames sent and frames sent whole.
    // Made whole at the start, so that keeping them takes no memory as the run goes on.
    constexpr int kLives = 32;
    const int64_t seconds = static_cast<int64_t>(s.total) + 600;
    // One flat table per camera, indexed life * seconds + second: in a 60 minute run seconds is
    // 4200, so life 2, second 10 is entry 8410. The -1 marks a second without a line, which
    // differs from a second in which 0 frames were sent.
    std::vector<std::vector<std::pair<int, int>>> sent(
        static_cast<size_t>(n), std::vector<std::pair<int, int>>(static_cast<size_t>(kLives * seconds), {-1, 0}));
    // Goes up at the kill, not at the restart, so it already names the coming life while the
    // camera is away.
    std::vector<int> epoch(static_cast<size_t>(n), 0);
    std::vector<bool> down(static_cast<size_t>(n), false);
    std::vector<Recovery> recoveries;
    std::vector<std::string> otherEvents;
    std::vector<Sample> samples;
    std::map<std::string, std::vector<double>> registrations;
    size_t registrationsSeen = 0;
    double lastUnsettled = 0, nextSample = 0, nextRegistrationPoll = 0;
    bool impaired = false, serverRestarted = false, serverRestartOk = false, stalled = false;
    double serverDownFrom = -1, serverUpAt = -1;
    size_t nextKill = 0;

    vq::test::Sipp floodOptions, floodMessages;
    bool floodStarted = false;
    int floodOptionsCode = -1, floodMessagesCode = -1;
    // Calls for each of the two sipp runs: 10 * 3420 = 34200 in 60 minutes, 20 * 120 = 2400 in 5
    // minutes.
    const int floodCount = static_cast<int>(s.floodRate * s.floodSec);
    auto startFlood = [&] {
        const std::string remote = engine.sipAddress() + ":" + std::to_string(engine.sipPort());
        vq::test::Sipp::Run run;
        run.remote = remote;
        run.calls = floodCount;
        run.timeoutSec = s.floodSec + 120;
        run.extra = {"-r", std::to_string(s.floodRate)};
        const bool a = floodOptions.startWith("uac_options_load", run);
        const bool b = floodMessages.startWith("uac_notify_load", run);
        if (!a || !b) broken.push_back("flood: sipp did not start");
        // Set even if sipp did not start, so that the loop does not try again on each round.
        floodStarted = true;
    };

    // The lines carry a second but no life, so they are filed under the camera's current one.
    // Lines that do not parse or fall outside the table are dropped.
    auto takeMedia = [&](int i) {
        for (const std::string& line : engine.takeMediaLines(i)) {
            long long sec = 0;
            int a = 0, b = 0;
            const int life = epoch[static_cast<size_t>(i)];
            if (std::sscanf(line.c_str(), "SEC %lld %d %d", &sec, &a, &b) == 3 && life < kLives && sec >= 0 &&
                sec < seconds)
                sent[static_cast<size_t>(i)][static_cast<size_t>(life * seconds + sec)] = {a, b};
        }
    };

    while (!stop && at() < s.total) {
        // Fixed for the whole round. Steps below that may take a while read at() again, so that
        // their own duration shows in the times they note.
        const double t = at();
        // Impairment on and off.
        const bool want = static_cast<int>(t / s.impairEvery) % 2 == 1;
        // Even periods are clean and odd ones impaired: with 180 s, t = 200 falls in period 1
        // (impaired) and t = 400 in period 2 (clean). The engine is told on a change, not on each
        // round.
        if (want != impaired) {
            engine.setImpaired(want);
            impaired = want;
        }
        if (!floodStarted && t >= s.floodFrom) startFlood();
        if (s.stallAt >= 0 && !stalled && t >= s.stallAt) {
            engine.stall(0);
            stalled = true;
        }
        for (int i = 0; i < n; ++i)
            takeMedia(i);
        // Kills and restarts.
        if (nextKill < s.kills.size() && t >= s.kills[nextKill].at) {
            const int c = s.kills[nextKill].camera;
            // Takes the lines still waiting before the life goes up two lines below; otherwise the
            // last seconds of the old stream would be filed under the new life.
            takeMedia(c);
            engine.kill(c);
            ++epoch[static_cast<size_t>(c)];
            down[static_cast<size_t>(c)] = true;
            Recovery r;
            r.camera = c;
            r.killAt = t;
            recoveries.push_back(r);
            std::fprintf(stderr, "soak %s: %.0f s: %s killed\n", engine.name().c_str(), t,
                         engine.cameraName(c).c_str());
            ++nextKill;
        }
        for (Recovery& r : recoveries) {
            const size_t c = static_cast<size_t>(r.camera);
            // The 16 s step stands before the 20 s step, so even if a slow round makes both due at
            // once, the old call is ended before the camera comes back.
            if (!r.byeSent && at() >= r.killAt + kByeAfterSec) {
                engine.endLostCall(r.camera, &r.steps);
                r.byeSent = true;
            }
            if (!r.restarted && at() >= r.killAt + 20) {
                // Noted before the restart is carried out, so the time it takes counts towards the
                // 30 s bound, while settling below is counted from its end.
                r.restartAt = at();
                r.restarted = true;
                engine.restart(r.camera, &r.steps);
                down[c] = false;
                lastUnsettled = at();
                std::fprintf(stderr, "soak %s: %.0f s: %s restarted: %s\n", engine.name().c_str(), r.restartAt,
                             engine.cameraName(r.camera).c_str(), r.steps.c_str());
            }
            if (r.restarted && r.firstFrameAt < 0) {
                // Asks for the current life, so frames from before the kill cannot pass for a
                // recovery.
                if (engine.framesOfLife(r.camera, epoch[c]) > 0) r.firstFrameAt = at();
            }
        }
        // Events go to the camera's latest recovery until a minute after its first new frame.
        for (int i = 0; i < n; ++i) {
            // Recoveries are in order of their kills, so the last match is the latest one. An
            // event that finds none open goes to otherEvents, and a single one there fails the
            // run.
            Recovery* open = nullptr;
            for (Recovery& r : recoveries)
                if (r.camera == i) open = &r;
            if (open && open->firstFrameAt >= 0 && at() > open->firstFrameAt + 60) open = nullptr;
            for (const std::string& e : engine.takeEvents(i)) {
                if (open)
                    open->events.push_back(num(at() - open->killAt) + " s: " + e);
                else
                    otherEvents.push_back(num(at()) + " s: " + engine.cameraName(i) + ": " + e);
            }
        }
        // The SIP server restarts once.
        if (!serverRestarted && t >= s.serverRestartAt) {
            serverDownFrom = at();
            serverRestartOk = engine.restartServer();
            serverUpAt = at();
            serverRestarted = true;
            lastUnsettled = at();
            registrationsSeen = 0; // a new log
            std::fprintf(stderr, "soak %s: %.0f s: SIP server restarted (%s)\n", engine.name().c_str(), serverUpAt,
                         serverRestartOk ? "ok" : "failed");
        }
        // The engine hands over the whole log each time and registrationsSeen marks how much was
        // counted: with 5 seen and 7 returned, entries 5 and 6 are new. A list shorter than the
        // mark means that the log began again. Each line serves as the user's key.
        if (t >= nextRegistrationPoll) {
            const auto lines = engine.registrationLines();
            if (lines.size() < registrationsSeen) registrationsSeen = 0;
            for (size_t k = registrationsSeen; k < lines.size(); ++k)
                registrations[lines[k]].push_back(t);
            registrationsSeen = lines.size();
            nextRegistrationPoll = t + 2;
        }
        if (t >= nextSample) {
            const bool anyDown = std::any_of(down.begin(), down.end(), [](bool d) { return d; });
            samples.push_back(sampleSelf(t, !anyDown && t - lastUnsettled >= (options.minutes < 10 ? 10 : kSettleSec)));
            const Sample& x = samples.back();
            std::fprintf(stderr, "soak %s: %.0f s: rss %ld kB, %d fds, %d threads%s\n", engine.name().c_str(), t,
                         x.rssKb, x.fds, x.threads, x.settled ? "" : " (unsettled)");
            // Steps from the planned time, not from t, so delays in the loop do not add up and the
            // samples stay on their grid.
            nextSample += s.sampleEvery;
        }
        engine.pump(250);
    }
    const double end = at();
    for (int i = 0; i < n; ++i)
        takeMedia(i);
    if (floodStarted) {
        floodOptionsCode = floodOptions.wait(5);
        floodMessagesCode = floodMessages.wait(5);
        floodOptions.stop();
        floodMessages.stop();
    }
    const std::string extra = engine.extraJson();

    // ---- Judging -----------------------------------------------------------------------------
    std::ostringstream j;
    j << "{\"side\": " << quote(engine.name()) << ", \"seconds\": " << num(end) << ", \"network\": {"
      << engine.networkJson() << ", \"switched_every_s\": " << s.impairEvery << "}";

    // Process figures.
    std::vector<Sample> after;
    for (const Sample& x : samples)
        if (x.t >= s.warmUp && x.settled) after.push_back(x);
    j << ", \"process\": {\"warm_up_s\": " << s.warmUp << ", \"sample_every_s\": " << s.sampleEvery
      << ", \"samples\": [";
    for (size_t k = 0; k < samples.size(); ++k)
        j << (k ? ", " : "") << "[" << num(samples[k].t) << ", " << samples[k].rssKb << ", " << samples[k].fds << ", "
          << samples[k].threads << ", " << (samples[k].settled ? 1 : 0) << "]";
    j << "]";
    if (after.size() >= 2) {
        const Sample& a = after.front();
        const Sample& b = after.back();
        // Compares the first and last settled samples, not the peak: 50000 kB to 52000 kB is 4.00
        // % and passes, 53000 kB would be 6.00 % and fail.
        const double rss = 100.0 * static_cast<double>(b.rssKb - a.rssKb) / static_cast<double>(a.rssKb);
        const int fds = b.fds - a.fds, threads = b.threads - a.threads;
        j << ", \"rss_kb\": [" << a.rssKb << ", " << b.rssKb << "], \"rss_growth_pct\": " << num(rss)
          << ", \"rss_bound_pct\": " << kRssGrowthPct << ", \"fds\": [" << a.fds << ", " << b.fds
          << "], \"fd_growth\": " << fds << ", \"fd_bound\": " << kFdGrowth << ", \"threads\": [" << a.threads << ", "
          << b.threads << "], \"thread_growth\": " << threads << ", \"thread_bound\": " << kThreadGrowth;
        j << ", \"rss_judged\": " << (kRssJudged ? "true" : "false");
        if (kRssJudged && rss > kRssGrowthPct)
            broken.push_back("process.rss_growth_pct " + num(rss) + " > " + num(kRssGrowthPct));
        if (fds > kFdGrowth) broken.push_back("process.fd_growth " + std::to_string(fds) + " > 0");
        if (threads > kThreadGrowth) broken.push_back("process.thread_growth " + std::to_string(threads) + " > 0");
    } else {
        broken.push_back("process: fewer than two settled samples after the warm-up");
    }
    j << "}";

    // Frames.
    j << ", \"frames\": [";
    int64_t lostBeyondTotal = 0;
    for (int i = 0; i < n; ++i) {
        const FrameCounts got = engine.frames(i);
        int64_t framesSent = 0, framesClean = 0, framesGot = 0, judgedClean = 0, judgedGot = 0, lostBeyond = 0;
        std::string lostAt;
        // Gathers just the seconds that have a line, so that the last key of a life is the last
        // second its camera reported.
        std::map<int, std::map<int64_t, std::pair<int, int>>> sentBy;
        for (int life = 0; life < kLives; ++life)
            for (int64_t sec = 0; sec < seconds; ++sec)
                if (const auto& v = sent[static_cast<size_t>(i)][static_cast<size_t>(life * seconds + sec)];
                    v.first >= 0)
                    sentBy[life][sec] = v;
        for (const auto& [life, secondsSent] : sentBy) {
            const auto g = got.find(life);
            int64_t first = -1, last = -1;
            if (g != got.end() && !g->second.empty()) {
                first = g->second.begin()->first;
                last = g->second.rbegin()->first;
            }
            const int64_t lastSent = secondsSent.empty() ? -1 : secondsSent.rbegin()->first;
            // With first = 2 and both last and lastSent = 338, seconds 5 to 336 are judged; the
            // others count in the plain totals alone.
            for (const auto& [sec, counts] : secondsSent) {
                framesSent += counts.first;
                framesClean += counts.second;
                const int delivered = g != got.end() && g->second.count(sec) ? g->second.at(sec) : 0;
                framesGot += delivered;
                // Judged: from kRestartLossSec after the call's first frame to the second before
                // the camera's end (or the run's).
                if (first < 0 || sec < first + static_cast<int64_t>(kRestartLossSec) || sec >= lastSent - 1 ||
                    sec > last)
                    continue;
                judgedClean += counts.second;
                judgedGot += delivered;
                // Each second stands by itself: 24 whole and 22 delivered adds 2, and a surplus in
                // another second does not make up for it.
                if (counts.second > delivered) {
                    lostBeyond += counts.second - delivered;
                    // Limits the text, not the count. An entry such as 1:57 means life 1, second
                    // 57.
                    if (lostAt.size() < 200) {
                        if (!lostAt.empty()) lostAt += ',';
                        lostAt += std::to_string(life);
                        lostAt += ':';
                        lostAt += std::to_string(sec);
                    }
                }
            }
            // A life whose stream went on but whose frames stopped early counts its whole tail as lost.
            if (first >= 0 && last + 2 < lastSent - 1) {
                // These seconds lie after last and were skipped above, so none is counted twice.
                // With last = 104 and lastSent = 200 the tail is seconds 105 to 198. A life
                // without any frame adds nothing here; after a restart the recovery bound covers
                // that case.
                int64_t tail = 0;
                for (const auto& [sec, counts] : secondsSent)
                    if (sec > last && sec < lastSent - 1) tail += counts.second;
                lostBeyond += tail;
                lostAt += " tail of life " + std::to_string(life) + " from " + std::to_string(last + 1);
            }
        }
        lostBeyondTotal += lostBeyond;
        j << (i ? ", " : "") << "{\"camera\": " << quote(engine.cameraName(i)) << ", \"sent\": " << framesSent
          << ", \"delivered_by_network\": " << framesClean << ", \"at_callback\": " << framesGot
          << ", \"judged_delivered_by_network\": " << judgedClean << ", \"judged_at_callback\": " << judgedGot
          << ", \"lost_beyond_network\": " << lostBeyond << ", \"lost_at\": " << quote(lostAt) << "}";
        if (lostBeyond > 0)
            broken.push_back("frames." + engine.cameraName(i) + ".lost_beyond_network " + std::to_string(lostBeyond) +
                             " > 0");
        if (framesGot == 0) broken.push_back("frames." + engine.cameraName(i) + ": no frame at all");
    }
    j << "], \"frames_lost_beyond_network\": " << lostBeyondTotal << ", \"frames_bound\": 0";

    // Recoveries.
    j << ", \"recoveries\": [";
    for (size_t k = 0; k < recoveries.size(); ++k) {
        const Recovery& r = recoveries[k];
        j << (k ? ", " : "") << "{\"camera\": " << quote(engine.cameraName(r.camera))
          << ", \"killed_at\": " << num(r.killAt) << ", \"restarted_at\": " << num(r.restartAt)
          << ", \"steps\": " << quote(r.steps) << ", \"events\": [";
        for (size_t e = 0; e < r.events.size(); ++e)
            j << (e ? ", " : "") << quote(r.events[e]);
        j << "]";
        if (r.firstFrameAt >= 0)
            j << ", \"first_frame_from_kill_s\": " << num(r.firstFrameAt - r.killAt)
              << ", \"first_frame_from_restart_s\": " << num(r.firstFrameAt - r.restartAt);
        j << ", \"bound_from_restart_s\": " << kRecoverySec << "}";
        for (const std::string& e : r.events) {
            // Cuts off the time put in front when the event was stored: "17.25 s: text" becomes
            // "text".
            const std::string heard = e.substr(e.find(": ") + 2);
            if (!engine.expectedWhileGone(heard))
                broken.push_back("recovery." + engine.cameraName(r.camera) + " at " + num(r.killAt) + " s: " + heard +
                                 " is not what the engine's rule gives");
        }
        // The run ended before this camera was due back, so there is no recovery to judge.
        if (!r.restarted) continue;
        if (r.firstFrameAt < 0 || r.firstFrameAt - r.restartAt > kRecoverySec)
            broken.push_back("recovery." + engine.cameraName(r.camera) + " at " + num(r.killAt) +
                             " s: no frame within " + num(kRecoverySec) + " s of the restart");
    }
    j << "], \"recovery_rule\": " << quote(engine.recoveryRule()) << ", \"other_events\": [";
    // Lists at most 50, but the check below counts them all.
    for (size_t e = 0; e < otherEvents.size() && e < 50; ++e)
        j << (e ? ", " : "") << quote(otherEvents[e]);
    j << "]";

    if (!otherEvents.empty())
        broken.push_back("events: " + std::to_string(otherEvents.size()) + " heard while every camera was there");

    // Registrations.
    j << ", \"registrations\": {\"granted_expiry_s\": " << kRegistrationExpirySec
      << ", \"server_restart\": {\"at\": " << num(serverDownFrom) << ", \"up_at\": " << num(serverUpAt)
      << ", \"ok\": " << (serverRestartOk ? "true" : "false") << "}, \"users\": [";
    int usersSeen = 0;
    for (const auto& [user, times] : registrations) {
        double maxGap = 0;
        int refreshesInFlood = 0;
        // Times 0, 30 and 62 with the end at 100 give gaps of 30, 32 and, from the last one to the
        // end, 38, so 38 is judged. The wait before a user's first registration is not measured.
        for (size_t k = 1; k < times.size(); ++k)
            maxGap = std::max(maxGap, times[k] - times[k - 1]);
        for (double t : times)
            refreshesInFlood += t >= s.floodFrom && t < s.floodFrom + s.floodSec;
        // The last refresh before the end must not be older than the expiry either.
        maxGap = std::max(maxGap, times.empty() ? end : end - times.back());
        j << (usersSeen++ ? ", " : "") << "{\"user\": " << quote(user) << ", \"accepted\": " << times.size()
          << ", \"during_flood\": " << refreshesInFlood << ", \"max_gap_s\": " << num(maxGap) << ", \"at_s\": [";
        for (size_t k = 0; k < times.size() && k < 200; ++k)
            j << (k ? ", " : "") << num(times[k]);
        j << "]}";
        if (maxGap > kRegistrationExpirySec + kPollSlackSec)
            broken.push_back("registrations." + user + ".max_gap_s " + num(maxGap) + " > " +
                             num(kRegistrationExpirySec + kPollSlackSec));
    }
    j << "], \"bound_gap_s\": " << num(kRegistrationExpirySec + kPollSlackSec) << "}";
    if (usersSeen < engine.registrationUsers()) broken.push_back("registrations: a user never registered");

    j << ", \"flood\": {\"rate_per_s\": " << s.floodRate << ", \"each\": " << floodCount
      << ", \"from_s\": " << num(s.floodFrom) << ", \"seconds\": " << num(s.floodSec)
      << ", \"options_sipp_exit\": " << floodOptionsCode << ", \"message_sipp_exit\": " << floodMessagesCode << "}";
    if (floodOptionsCode != 0) std::fprintf(stderr, "flood OPTIONS:\n%s\n", floodOptions.log().c_str());
    if (floodMessagesCode != 0) std::fprintf(stderr, "flood MESSAGE:\n%s\n", floodMessages.log().c_str());
    if (floodStarted && (floodOptionsCode != 0 || floodMessagesCode != 0))
        broken.push_back("flood: not every request answered 200 (sipp " + std::to_string(floodOptionsCode) + ", " +
                         std::to_string(floodMessagesCode) + ")");
    if (!serverRestartOk && serverRestarted) broken.push_back("the SIP server did not come back");
    // A run cut short fails even if its figures are good, as they do not cover the planned time.
    if (stop) broken.push_back("stopped by a signal");

    j << ", " << extra;
    j << ", \"fault\": " << quote(options.fault) << ", \"passed\": " << (broken.empty() ? "true" : "false")
      << ",\n  \"broken\": [";
    for (size_t k = 0; k < broken.size(); ++k)
        j << (k ? ", " : "") << quote(broken[k]);
    j << "]}\n";
    engine.close();
    std::ofstream(options.report) << j.str();
    std::fprintf(stderr, "soak %s: %s\n", engine.name().c_str(), broken.empty() ? "every bound held" : "FAILED");
    return broken.empty() ? 0 : 1;
}

// Turns a flat table, laid out as life * seconds + second, into the map runSide judges. Zeros must
// be left out: runSide takes the first and last keys of a life as the seconds of its first and
// last frames.
FrameCounts frameCountsOf(const std::vector<int>& table, int lives, std::int64_t seconds) {
    FrameCounts out;
    for (int life = 0; life < lives; ++life)
        for (std::int64_t sec = 0; sec < seconds; ++sec)
            if (const int n = table[static_cast<size_t>(life * seconds + sec)]) out[life][sec] = n;
    return out;
}

// True with *lab still empty means that the run goes on without the lab, because it is not
// possible here or SOAK_NO_LAB is set. False means that it could not be made; the failure report
// is then already written.
bool enterLab(const SideOptions& options, const std::string& side, int cameras, std::unique_ptr<vq::netlab::Lab>* lab) {
    if (!vq::netlab::labPossible() || getenv("SOAK_NO_LAB")) return true;
    std::string why;
    vq::netlab::Options o;
    o.camerasPerSubnet = cameras;
    *lab = vq::netlab::Lab::create(o, &why);
    if (*lab && (*lab)->enterClient()) return true;
    std::fprintf(stderr, "soak %s: the network lab could not be made: %s\n", side.c_str(), why.c_str());
    std::ofstream(options.report) << "{\"side\": " << quote(side) << ", \"passed\": false, \"broken\": ["
                                  << quote("set-up: the network lab could not be made: " + why) << "]}\n";
    lab->reset();
    return false;
}

// The note goes into the quoted text as it is, without escaping, so it must hold no quotes,
// backslashes or line breaks.
std::string labNetworkJson(const std::string& note) {
    std::ostringstream j;
    j << "\"where\": \"in the network lab: an impairer on each camera's link towards the client (this kernel has "
         "no netem); frames delivered whole as the links saw them leave"
      << note << "\", \"loss\": " << kLossRate << ", \"duplication\": " << kDuplicateRate
      << ", \"reordering\": " << kReorderRate << ", \"reorder_within_ms\": 20, \"delay_ms\": " << kDelayMs
      << ", \"jitter_ms\": " << kJitterMs;
    return j.str();
}

// The array must hold at least as many entries as there are cameras; an empty entry is reported
// with zeros.
std::string linksJson(std::unique_ptr<vq::netlab::ImpairedLink>* links, int cameras) {
    std::string s = "[";
    for (int i = 0; i < cameras; ++i) {
        std::uint64_t c[5] = {};
        if (links[i]) links[i]->counters(c);
        s += std::string(i ? ", " : "") + "{\"camera\": \"cam" + std::to_string(i) +
             "\", \"in\": " + std::to_string(c[0]) + ", \"out\": " + std::to_string(c[1]) +
             ", \"dropped\": " + std::to_string(c[2]) + ", \"duplicated\": " + std::to_string(c[3]) +
             ", \"reordered\": " + std::to_string(c[4]) + "}";
    }
    return s + "]";
}

LinkSeconds::LinkSeconds(std::int64_t seconds, int lives)
    : seconds_(seconds), lives_(lives), whole_(static_cast<size_t>(seconds * lives), 0) {
    pending_.reserve(64);
}

LinkSeconds::~LinkSeconds() {
    close();
}

// Closes a file opened earlier first, so it can be called again; O_CLOEXEC keeps the descriptor
// out of programs started later.
bool LinkSeconds::open(const std::string& framesPath) {
    close();
    fd_ = ::open(framesPath.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

void LinkSeconds::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Adds up the whole frames the link reported for each second, then passes the camera's lines on
// with their last figure replaced by that sum, unless trustStreamer keeps the camera's own. Lines
// whose second may be unfinished wait for a later call.
std::vector<std::string> LinkSeconds::judge(const std::vector<std::string>& cameraLines, int life, bool trustStreamer) {
    for (const std::string& l : readStatLines(fd_, partial_)) {
        unsigned long ssrc = 0, ts = 0;
        int whole = 0;
        if (std::sscanf(l.c_str(), "FRAME %lu %lu %d", &ssrc, &ts, &whole) != 3) continue;
        // The low four bits of the ssrc give the life modulo 16; this picks the newest life up to
        // the current one that matches. For life 17, bits 2 give 17 - 15 = 2; for life 2, bits 5
        // give 2 - 13 = -11, which is dropped below.
        const int of = life - ((life - static_cast<int>(ssrc & 15)) & 15);
        // The timestamp divided by 3600 is the frame number, and 25 frames make a second: 4590000
        // is frame 1275, second 51.
        const std::int64_t second = static_cast<std::int64_t>(ts / kTimestampStep) / kFrameRate;
        if (of < 0 || of >= lives_ || second >= seconds_) continue;
        whole_[static_cast<size_t>(of * seconds_ + second)] += whole;
        if (of == life) linkSecond_ = std::max(linkSecond_, second);
    }
    const std::int64_t now = vq::test::nowMs();
    for (const std::string& l : cameraLines)
        pending_.push_back({l, now});
    std::vector<std::string> out;
    size_t taken = 0;
    for (; taken < pending_.size(); ++taken) {
        long long sec = 0;
        int sent = 0, clean = 0;
        const Pending& p = pending_[taken];
        if (std::sscanf(p.line.c_str(), "SEC %lld %d %d", &sec, &sent, &clean) != 3) continue;
        // A second is complete once the link has shown a frame of a later one, so 51 waits for 52.
        // After 3 s it is passed on anyway, or a silent link would hold it back for good. Stopping
        // at the first unready line keeps the order.
        if (sec >= linkSecond_ && now - p.since < 3000) break;
        const int whole =
            sec >= 0 && life < lives_ && sec < seconds_ ? whole_[static_cast<size_t>(life * seconds_ + sec)] : 0;
        out.push_back("SEC " + std::to_string(sec) + " " + std::to_string(sent) + " " +
                      std::to_string(trustStreamer ? clean : std::min(whole, sent)));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
    return out;
}

// Reads what is there now. An unfinished last line stays in partial for the next call: "SEC 4 25
// 2" followed later by "4" and a line break comes out as one line.
std::vector<std::string> readStatLines(int fd, std::string& partial) {
    std::vector<std::string> out;
    if (fd < 0) return out;
    char buf[4096];
    for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;) {
        partial.append(buf, static_cast<size_t>(got));
        for (size_t eol; (eol = partial.find('\n')) != std::string::npos; partial.erase(0, eol + 1))
            out.push_back(partial.substr(0, eol));
    }
    return out;
}

} // namespace soak
