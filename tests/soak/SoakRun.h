// What the soak run does with an engine, whichever it is: the schedule of faults, the samples of
// the engine process, the frames compared with what the network delivered, the recoveries and
// the registrations, each judged against its bound and written as JSON.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "WinSide.h"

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

// Both sides keep frames in a table of lives by seconds; the counts that are not zero.
FrameCounts frameCountsOf(const std::vector<int>& table, int lives, std::int64_t seconds);
// The whole lines a media process has written to its statistics pipe since the last call; a line
// still being written waits in partial.
std::vector<std::string> readStatLines(int fd, std::string& partial);

} // namespace soak
