/*
 * Checks the registration table as a reference-counted map from a key to a registration state. One
 * test runs a fixed series of queries, adds and releases over a single table and compares the
 * result, the entry count and the returned state after every step. The other passes entry pointers
 * to the add call and shows when the pointer is used and when the key decides instead. The table
 * outlives a single test, so the fixture clears it before and after each one.
 */
#include "engine/RegistrationTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The arguments are the values the tests vary; the rest is the same in every record, so two
// records differ only where a test wants them to.
RegistrationFields fields(const char* domain, const char* server, int32_t port, const char* account) {
    return RegistrationFields{"name",  domain,   server,  port,     "10.0.0.9", 3478,
                              account, "secret", nullptr, "SN0001", "device",   nullptr};
}

RegistrationState state(int32_t id, const char* callId) {
    RegistrationState s{};
    s.registrationId = id;
    CopyText(s.callId, callId);
    return s;
}

class RegistrationTableCases : public testing::Test {
protected:
    void SetUp() override { RegistrationTableClear(1); }
    void TearDown() override { RegistrationTableClear(1); }
};

TEST_F(RegistrationTableCases, OperationsInOrder) {
    const RegistrationFields a = fields("vistelo.example", "10.0.0.1", 5060, "alice");
    const RegistrationFields aOtherPassword = [&] {
        RegistrationFields f = a;
        f.clientPassword = "other";
        f.serverName = "another";
        return f;
    }();
    const RegistrationFields aUpper = fields("vistelo.example", "10.0.0.1", 5060, "Alice");
    const RegistrationFields otherPort = fields("vistelo.example", "10.0.0.1", 5061, "alice");
    const RegistrationFields noDomain = fields(nullptr, "10.0.0.1", 5060, "bob");
    const RegistrationFields emptyDomain = fields("", "10.0.0.1", 5060, "bob");
    const RegistrationState sa = state(7, "call-a@host");
    const RegistrationState sb = state(9, "call-b@host");
    int owner = 0;

    enum Op { QUERY, QUERY_ADD, ADD, RELEASE, RELEASE_DROP };
    // The steps build on each other: each expects the table as the previous one left it, so none
    // can be moved or removed alone. For alice on port 5060 the count goes 1 with the first add, 2
    // with QUERY_ADD and 3 with the second add, then 2, 1 and 0 with the dropping releases. The
    // second add gives sb, yet the later releases still return sa, so the first state is kept. The
    // release that reaches 0 removes the entry but still hands out its state.
    struct Step {
        const char* what;
        Op op;
        const RegistrationFields* f;
        const RegistrationState* given; // ADD: state; also the state expected out
        int32_t result;
        int32_t entries;
    } steps[] = {
        {"query on an empty table", QUERY, &a, nullptr, -1, 0},
        {"release on an empty table", RELEASE_DROP, &a, nullptr, -1, 0},
        {"add without state", ADD, &a, nullptr, -1, 0},
        {"first add", ADD, &a, &sa, 1, 1},
        {"query finds it, state out", QUERY, &a, &sa, 1, 1},
        {"password and name are no key", QUERY_ADD, &aOtherPassword, &sa, 2, 1},
        {"second add of the key", ADD, &a, &sb, 3, 1},
        {"letter case makes another key", QUERY, &aUpper, nullptr, -1, 1},
        {"port is key", QUERY, &otherPort, nullptr, -1, 1},
        {"missing domain", ADD, &noDomain, &sb, 1, 2},
        {"equals an empty domain", QUERY, &emptyDomain, &sb, 1, 2},
        {"release without drop keeps the count", RELEASE, &a, &sa, 3, 2},
        {"release", RELEASE_DROP, &a, &sa, 2, 2},
        {"release", RELEASE_DROP, &a, &sa, 1, 2},
        {"last release removes", RELEASE_DROP, &a, &sa, 0, 1},
        {"gone", QUERY, &a, nullptr, -1, 1},
        {"other entry stays", RELEASE_DROP, &emptyDomain, &sb, 0, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Filled with values no step expects, so a call that leaves the output alone is noticed.
        // After a miss the output must be a zeroed state, not this one.
        RegistrationState out = state(-5, "stale");
        int32_t r = 0;
        switch (s.op) {
        case QUERY:
        case QUERY_ADD:
            r = RegistrationTableQuery(1, s.op == QUERY_ADD, &out, &owner, s.f);
            break;
        case ADD:
            r = RegistrationTableAdd(1, nullptr, s.given, &owner, s.f);
            break;
        case RELEASE:
        case RELEASE_DROP:
            r = RegistrationTableRelease(1, s.op == RELEASE_DROP, &out, &owner, s.f);
            break;
        }
        EXPECT_EQ(r, s.result);
        EXPECT_EQ(RegistrationTableCount(1), s.entries);
        // An add takes the state as input and never sees out, so there is nothing to compare. For
        // the other operations a null given stands for the zeroed state.
        if (s.op != ADD) {
            const RegistrationState expected = s.given ? *s.given : RegistrationState{};
            EXPECT_EQ(out.registrationId, expected.registrationId);
            EXPECT_STREQ(out.callId, expected.callId);
        }
    }
}

TEST_F(RegistrationTableCases, AddWithAnEntry) {
    const RegistrationFields a = fields("d", "10.0.0.1", 5060, "alice");
    const RegistrationFields b = fields("d", "10.0.0.1", 5060, "bob");
    const RegistrationState s = state(3, "x");
    ASSERT_EQ(RegistrationTableAdd(1, nullptr, &s, nullptr, &a), 1);
    // The address is kept on purpose beyond the life of the entry, for the add with b further
    // down.
    RegistrationEntry* entry = RegistrationTableFind(1, nullptr, &a);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(RegistrationTableFind(0, nullptr, &b), nullptr);
    // A listed entry takes the reference.
    EXPECT_EQ(RegistrationTableAdd(1, entry, &s, nullptr, &a), 2);
    // Released meanwhile: the address is not used, the key is looked up instead (a new entry).
    EXPECT_EQ(RegistrationTableRelease(1, 1, nullptr, nullptr, &a), 1);
    // The two adds gave a count of 2, so this second release brings it to 0 and removes the entry
    // that the pointer refers to.
    EXPECT_EQ(RegistrationTableRelease(1, 1, nullptr, nullptr, &a), 0);
    // A result of 1 means a fresh entry under b. The two queries confirm it: b is found with count
    // 1, and a is still absent.
    EXPECT_EQ(RegistrationTableAdd(1, entry, &s, nullptr, &b), 1);
    EXPECT_EQ(RegistrationTableQuery(1, 0, nullptr, nullptr, &b), 1);
    EXPECT_EQ(RegistrationTableQuery(1, 0, nullptr, nullptr, &a), -1);
    // An entry of another key given with this key: the key decides.
    RegistrationEntry* bEntry = RegistrationTableFind(1, nullptr, &b);
    // Had the pointer been followed, b's count would have risen to 2. Instead a gets an entry of
    // its own with count 1, and the next query finds b still at 1.
    EXPECT_EQ(RegistrationTableAdd(1, bEntry, &s, nullptr, &a), 1);
    EXPECT_EQ(RegistrationTableQuery(1, 0, nullptr, nullptr, &b), 1);
    EXPECT_EQ(RegistrationTableClear(1), 0);
    EXPECT_EQ(RegistrationTableCount(0), 0);
}

} // namespace
