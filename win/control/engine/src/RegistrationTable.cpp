/*
 * Keeps one list of reference-counted SIP registrations for the whole process, found by domain,
 * server address, port and client account. Adding a known key only raises its count, and releasing
 * the last reference erases the entry. The lock argument tells each call whether to take the
 * table's mutex; a caller that passes 0 must already keep other threads out. Entry pointers handed
 * out stay good only until the entry is erased, so adding checks a given pointer against the list
 * before using it.
 */
#include "engine/RegistrationTable.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <new>
#include <string>

// Domain, server address, port and client account form the key. All other fields, the password and
// state included, are those of the first add and are not updated by later ones.
struct RegistrationEntry {
    void* owner = nullptr;
    // Owned copies; an empty text is kept as none (empty here).
    std::string serverName, domain, sipServerAddress;
    int32_t sipPort = 0;
    std::string stunAddress;
    int32_t stunPort = 0;
    std::string clientAccount, clientPassword, serialNumber, deviceAccount;
    int32_t references = 0;
    RegistrationState state{};
};

namespace {

// A std::list never moves its entries, so pointers to the remaining ones survive additions and
// removals. The recursive mutex lets a thread that already holds it call in again with lock set.
struct Table {
    std::recursive_mutex mutex;
    std::list<RegistrationEntry> entries;
};

Table& table() {
    // Built on first use, which C++ makes thread-safe for a local static.
    static Table t;
    return t;
}

// Takes the table's mutex for a scope when asked.
class TableLock {
public:
    explicit TableLock(int32_t lock) : held_(lock != 0) {
        if (held_) table().mutex.lock();
    }
    ~TableLock() {
        if (held_) table().mutex.unlock();
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    bool held_;
};

// Null and empty texts become equal here, so they also match as keys.
std::string text(const char* t) {
    return t ? std::string(t) : std::string();
}

bool matches(const RegistrationEntry& e, const RegistrationFields& f) {
    return e.domain == text(f.domain) && e.sipServerAddress == text(f.sipServerAddress) && e.sipPort == f.sipPort &&
           e.clientAccount == text(f.clientAccount);
}

RegistrationEntry* lookUp(const RegistrationFields* fields) {
    if (!fields) return nullptr;
    for (auto& e : table().entries)
        if (matches(e, *fields)) return &e;
    return nullptr;
}

void clearState(RegistrationState* state) {
    if (state) memset(state, 0, sizeof *state);
}

} // namespace

RegistrationEntry* RegistrationTableFind(int32_t lock, void*, const RegistrationFields* fields) {
    TableLock hold(lock);
    return lookUp(fields);
}

// The state is zeroed first, so a caller that gets -1 holds zeros and not old data. The count
// returned already includes a reference added by this call.
int32_t RegistrationTableQuery(int32_t lock, int32_t addReference, RegistrationState* state, void*,
                               const RegistrationFields* fields) {
    clearState(state);
    TableLock hold(lock);
    RegistrationEntry* e = lookUp(fields);
    if (!e) return -1;
    if (state) *state = e->state;
    if (addReference) ++e->references;
    return e->references;
}

// Returns the new reference count, or -1. A state is required even when the entry exists, but it
// is stored only for a new one.
int32_t RegistrationTableAdd(int32_t lock, RegistrationEntry* entry, const RegistrationState* state, void* owner,
                             const RegistrationFields* fields) {
    if (!state) return -1;
    TableLock hold(lock);
    auto& entries = table().entries;
    // An entry released since the caller found it is gone: its address means nothing any more (a
    // new entry may even live there), so only a listed entry of the same key is taken as given.
    if (entry && std::none_of(entries.begin(), entries.end(), [&](const RegistrationEntry& e) {
            return &e == entry && (!fields || matches(e, *fields));
        }))
        entry = nullptr;
    if (!entry) entry = lookUp(fields);
    // A known registration gains a reference and keeps its stored state.
    if (entry) return ++entry->references;
    if (!fields) return -1;
    try {
        RegistrationEntry e;
        e.owner = owner;
        e.serverName = text(fields->serverName);
        e.domain = text(fields->domain);
        e.sipServerAddress = text(fields->sipServerAddress);
        e.sipPort = fields->sipPort;
        e.stunAddress = text(fields->stunAddress);
        e.stunPort = fields->stunPort;
        e.clientAccount = text(fields->clientAccount);
        e.clientPassword = text(fields->clientPassword);
        e.serialNumber = text(fields->serialNumber);
        e.deviceAccount = text(fields->deviceAccount);
        e.references = 1;
        e.state = *state;
        // The bytes come from the caller and may fill the array, so the terminator is forced.
        e.state.callId[sizeof e.state.callId - 1] = '\0';
        // The entry is complete before it is listed, so running out of memory at any step leaves
        // the table as it was.
        entries.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 1;
}

// Returns the references left, or -1 when nothing matches. With two references the first release
// gives 1, and the second erases the entry and gives 0.
int32_t RegistrationTableRelease(int32_t lock, int32_t dropReference, RegistrationState* state, void*,
                                 const RegistrationFields* fields) {
    clearState(state);
    TableLock hold(lock);
    auto& entries = table().entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!fields || !matches(*it, *fields)) continue;
        // Copied before a possible erase, so the last releaser still receives the state.
        if (state) *state = it->state;
        if (dropReference && it->references > 0) --it->references;
        const int32_t left = it->references;
        if (left < 1) {
            entries.erase(it);
            return 0;
        }
        return left;
    }
    return -1;
}

// Drops entries whatever their reference counts, so a later release of one finds nothing and
// returns -1.
int32_t RegistrationTableClear(int32_t lock) {
    TableLock hold(lock);
    table().entries.clear();
    return 0;
}

int32_t RegistrationTableCount(int32_t lock) {
    TableLock hold(lock);
    return static_cast<int32_t>(table().entries.size());
}
