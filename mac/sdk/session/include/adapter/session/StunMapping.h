#pragma once
// The signalling adapter's STUN mapping: a worker thread runs the NAT type test while the calling
// (main) thread keeps its run loop turning in 0.5 s steps, so timers and answers are handled
// during the wait. The two sides share one locked dictionary and nothing else.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace vq::sdk {

// Keys of the shared dictionary.
inline constexpr const char* kStunKeyServerDomain = "server domain";
inline constexpr const char* kStunKeyServerPort = "server port";
inline constexpr const char* kStunKeyLocalPort = "local port";
inline constexpr const char* kStunKeyExternIp = "extern ip";
inline constexpr const char* kStunKeyExternPort = "extern port";
inline constexpr const char* kStunKeyStunType = "stun type";
inline constexpr const char* kStunKeyStunSuccess = "stun success";

// How long one turn of the caller's run loop lasts while the worker runs.
inline constexpr double kStunWaitStepSec = 0.5;

struct StunQuery {
    using Entry = std::variant<std::string, uint64_t, bool>;
    std::mutex lock;
    std::map<std::string, Entry> entries;
};

// The NAT type number of the dialect for a STUN result (1 open ... 8 failure; anything else 4).
uint64_t natTypeForStunResult(int64_t result);

// The worker body: reads the server, its port and the local port from the dictionary and writes
// the outcome under its lock, in one go. It always writes at least "stun type".
void stunMapInThread(const std::shared_ptr<StunQuery>& query);

// Runs one mapping from localPort (0: the STUN client picks) and returns YES when the STUN query
// ran. Without a result the NAT type is 4, the address empty and the port 0. The out-parameters
// are written only when given.
bool stunNatMap(const std::string& server, uint64_t serverPort, uint64_t localPort, std::string* externIp,
                uint64_t* externPort, uint64_t* natType);

} // namespace vq::sdk
