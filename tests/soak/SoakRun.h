// What the soak run does with an engine, whichever it is: the schedule of faults, the samples of
// the engine process, the frames compared with what the network delivered, the recoveries and
// the registrations, each judged against its bound and written as JSON.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WinSide.h"

namespace vq::netlab {
class Lab;
class ImpairedLink;
} // namespace vq::netlab

namespace soak {

// Per life of a camera (0, then one more after each restart): per second of its stream, the
// frames the application got.
using FrameCounts = std::map<int, std::map<std::int64_t, int>>;

class Engine {
public:
    virtual ~Engine() = default;
    virtual std::string name() const = 0;
    // The peers, the engine's four cameras in their calls. false with the reason.
    virtual bool setUp(std::string* why) = 0;
    virtual int cameras() const = 0;
    virtual std::string cameraName(int i) const = 0;
    virtual void setImpaired(bool on) = 0;
    virtual void stall(int i) = 0;
    // The camera's SIP side and media gone at once, without a BYE.
    virtual void kill(int i) = 0;
    // The application ends the call the camera took with it (logged into events).
    virtual void endLostCall(int i, std::string* events) = 0;
    // The camera back, and the application's steps to get its video again (logged into events);
    // false when they failed.
    virtual bool restart(int i, std::string* events) = 0;
    virtual bool restartServer() = 0;
    // What the engine's rules let the application hear while a camera is gone, as a text for the
    // report, and whether an event heard then is one of it.
    virtual std::string recoveryRule() const = 0;
    virtual bool expectedWhileGone(const std::string& event) const = 0;
    virtual std::uint16_t sipPort() const = 0;
    virtual std::string sipAddress() const { return "127.0.0.1"; } // where the flood goes
    // The application's events of camera i since the last call.
    virtual std::vector<std::string> takeEvents(int i) = 0;
    // The camera process's lines since the last call ("SEC second sent clean").
    virtual std::vector<std::string> takeMediaLines(int i) = 0;
    virtual FrameCounts frames(int i) = 0;
    // The frames of one life of camera i so far.
    virtual int framesOfLife(int i, int life) = 0;
    // The users of every REGISTER the server accepted with credentials, in its order.
    virtual std::vector<std::string> registrationLines() = 0;
    virtual int registrationUsers() const = 0;
    // Where the network's damage is done and what it is, as JSON members.
    virtual std::string networkJson() const;
    // Figures of the engine's own, as JSON members.
    virtual std::string extraJson() = 0;
    virtual void close() = 0;
    // The run's wait between its looks (an engine that needs its thread's run loop turns it here).
    virtual void pump(int ms);
};

int runSide(Engine& engine, const SideOptions& options, std::atomic<bool>& stop);

// As root the network's damage is the lab's (SOAK_NO_LAB=1 leaves it to the streamers): the lab is
// made, and this thread enters its client, before any thread of the engine starts; *lab stays null
// without root. false (the report written) when the lab could not be made.
bool enterLab(const SideOptions& options, const std::string& side, int cameras, std::unique_ptr<vq::netlab::Lab>* lab);

// In the lab: where the damage is done and what it is (JSON members, `note` ending the "where"),
// and each camera link's counters as a JSON array (cameras named cam<i>).
std::string labNetworkJson(const std::string& note);
std::string linksJson(std::unique_ptr<vq::netlab::ImpairedLink>* links, int cameras);

// In the network lab a camera's frames count as delivered whole when its link saw them leave
// whole (the link's FRAME lines, by the SSRC's low 4 bits = the life's): the camera's "SEC second
// sent clean" lines wait until the link has told that second's frames (3 s at most) and come out
// with clean replaced. Its tables are made whole at the start.
class LinkSeconds {
public:
    LinkSeconds(std::int64_t seconds, int lives);
    ~LinkSeconds();
    LinkSeconds(const LinkSeconds&) = delete;
    LinkSeconds& operator=(const LinkSeconds&) = delete;
    bool open(const std::string& framesPath);
    void close();
    // trustStreamer: clean stays what the camera said (the faulty variant's silent camera).
    std::vector<std::string> judge(const std::vector<std::string>& cameraLines, int life, bool trustStreamer);
    void forgetPending() { pending_.clear(); } // the camera is gone: its last seconds are not judged

private:
    struct Pending {
        std::string line;
        std::int64_t since;
    };
    std::int64_t seconds_;
    int lives_;
    int fd_ = -1;
    std::string partial_;
    std::int64_t linkSecond_ = 0; // the latest second of the current life the link told
    std::vector<int> whole_;      // per life and second
    std::vector<Pending> pending_;
};

// Both sides keep frames in a table of lives by seconds; the counts that are not zero.
FrameCounts frameCountsOf(const std::vector<int>& table, int lives, std::int64_t seconds);
// The whole lines a media process has written to its statistics pipe since the last call; a line
// still being written waits in partial.
std::vector<std::string> readStatLines(int fd, std::string& partial);

} // namespace soak
