/*
 * Finds the external address and NAT type by a STUN test on a detached thread while the caller
 * waits on its run loop. Both sides share one StunQuery, whose map holds the inputs and later the
 * results, guarded by its lock. The waiter notes the number of entries before the thread starts
 * and takes any growth as the sign that the worker is done. So the inputs must all be in first,
 * and every outcome has to add an entry.
 */
#include "session/StunMapping.h"

#include <cstdio>
#include <exception>

#include "foundation/RunLoop.h"
#include "stun/StunClient.h"

namespace vq::sdk {

namespace {

std::string dotted(uint32_t ip) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", static_cast<int>((ip >> 24) & 0xff),
                  static_cast<int>((ip >> 16) & 0xff), static_cast<int>((ip >> 8) & 0xff), static_cast<int>(ip & 0xff));
    return buf;
}

// Null if the key is absent or holds another type. The result points into the map, so callers hold
// the lock and copy the value before releasing it.
template <class T> const T* entry(const StunQuery& q, const char* key) {
    auto it = q.entries.find(key);
    return it == q.entries.end() ? nullptr : std::get_if<T>(&it->second);
}

// The failure result: the new entry ends the wait, and without a success entry the caller reports
// false. It takes the lock itself, so it must not be called with the lock held.
void writeTypeOnly(StunQuery& q, uint64_t type) {
    std::lock_guard<std::mutex> lk(q.lock);
    q.entries[kStunKeyStunType] = type;
}

} // namespace

// Results 1 to 8 index the table from zero, so 3 reads kTable[2] and gives 2. Anything outside
// that range gives 4, the value also used for failures.
uint64_t natTypeForStunResult(int64_t result) {
    static const uint64_t kTable[8] = {1, 1, 2, 3, 4, 4, 4, 4};
    if (result < 1 || result > 8) return 4;
    return kTable[result - 1];
}

void stunMapInThread(const std::shared_ptr<StunQuery>& query) {
    if (!query) return;
    std::string server;
    uint64_t serverPort = 0;
    uint64_t localPort = 0;
    {
        // The inputs are copied out so that the lock is free during the network test; otherwise
        // the waiter would block on it instead of running its loop.
        std::lock_guard<std::mutex> lk(query->lock);
        if (const auto* s = entry<std::string>(*query, kStunKeyServerDomain)) server = *s;
        if (const auto* p = entry<uint64_t>(*query, kStunKeyServerPort)) serverPort = *p;
        if (const auto* p = entry<uint64_t>(*query, kStunKeyLocalPort)) localPort = *p;
    }
    try {
        stun::StunAddress addr;
        // Ports beyond 16 bits would be cut silently; they are treated like a name that does not parse.
        if (serverPort > 65535 || localPort > 65535 || !stun::parseStunServer(server, &addr)) {
            writeTypeOnly(*query, 4);
            return;
        }
        addr.port = static_cast<uint16_t>(serverPort);
        stun::NatTestResult r = stun::runNatTypeTest(addr, static_cast<uint16_t>(localPort));
        std::string ip = dotted(r.mapped.ip);
        // All four results go in under one lock. The waiter reads as soon as the count has grown,
        // so releasing the lock in between could hand it an address without its type or success
        // flag.
        std::lock_guard<std::mutex> lk(query->lock);
        query->entries[kStunKeyExternIp] = ip;
        query->entries[kStunKeyExternPort] = static_cast<uint64_t>(r.mapped.port);
        query->entries[kStunKeyStunType] = natTypeForStunResult(static_cast<int64_t>(r.result));
        query->entries[kStunKeyStunSuccess] = true;
    } catch (...) {
        // The caller waits for an entry to appear: even an allocation failure must leave one.
        writeTypeOnly(*query, 4);
    }
}

// Blocks until the worker has reported. The output pointers may be null; on failure those given
// still receive values, by default an empty address, port 0 and type 4.
bool stunNatMap(const std::string& server, uint64_t serverPort, uint64_t localPort, std::string* externIp,
                uint64_t* externPort, uint64_t* natType) {
    auto query = std::make_shared<StunQuery>();
    size_t noted = 0;
    {
        std::lock_guard<std::mutex> lk(query->lock);
        query->entries[kStunKeyServerDomain] = server;
        query->entries[kStunKeyServerPort] = serverPort;
        query->entries[kStunKeyLocalPort] = localPort;
        noted = query->entries.size();
    }
    std::string ip;
    uint64_t port = 0;
    uint64_t type = 4;
    bool success = false;
    bool started = true;
    try {
        // The lambda holds its own shared_ptr, so the query lives as long as the detached thread
        // needs it.
        startDetachedThread([query] { stunMapInThread(query); });
    } catch (const std::exception&) {
        started = false; // no thread: no result, as for a server that does not resolve
    }
    // The worker ends by the STUN client's own bound and always writes an entry, so this ends too.
    while (started) {
        // Runs before the lock is taken, which leaves the worker free to write during each step.
        RunLoop::current().runForSec(kStunWaitStepSec);
        std::lock_guard<std::mutex> lk(query->lock);
        if (query->entries.size() == noted) continue;
        if (const auto* s = entry<std::string>(*query, kStunKeyExternIp)) ip = *s;
        if (const auto* p = entry<uint64_t>(*query, kStunKeyExternPort)) port = *p;
        if (const auto* t = entry<uint64_t>(*query, kStunKeyStunType)) type = *t;
        if (const auto* b = entry<bool>(*query, kStunKeyStunSuccess)) success = *b;
        break;
    }
    if (externIp) *externIp = ip;
    if (externPort) *externPort = port;
    if (natType) *natType = type;
    return success;
}

} // namespace vq::sdk
