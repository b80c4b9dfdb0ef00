/*
 * Checks the engine's small records: cutting text to a fixed field, handing a start record to
 * another thread, and finding call and pending-request records by key. The handoff test uses two
 * events to force the order in which the starter gives up first and the thread takes the record
 * later. The lookup test runs the match functions both through a FifoList and directly.
 */
#include "engine/EngineRecords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/FifoList.h"

namespace {

constexpr DWORD kBoundMs = 10000;

TEST(EngineRecords, CopyTextCutsAndTerminates) {
    struct Case {
        const char* source;
        const char* stored;
    } cases[] = {{"abc", "abc"}, {"1234567", "1234567"}, {"12345678", "1234567"}, {"123456789abc", "1234567"},
                 {"", ""},       {nullptr, ""}};
    for (const auto& c : cases) {
        // Eight bytes hold seven characters and the terminator. The field is filled with x first,
        // so a missing terminator cannot be hidden by a zero already there.
        char field[8];
        memset(field, 'x', sizeof field);
        CopyText(field, c.source);
        EXPECT_STREQ(field, c.stored) << (c.source ? c.source : "(null)");
    }
}

// Shared by both threads without a lock; the two events order the access. It lives on the test's
// stack, so the thread must end before the test returns.
struct Handoff {
    SipThreadStartRecord* record;
    HANDLE go;
    HANDLE done;
    SipThreadStartRecord copy;
};

DWORD takeWhenAllowed(LPVOID p) {
    auto* h = static_cast<Handoff*>(p);
    WaitForSingleObject(h->go, kBoundMs);
    TakeSipThreadStartRecord(h->record, &h->copy);
    // Cleared before done is signalled, so the test sees null once its wait succeeds.
    h->record = nullptr;
    SetEvent(h->done);
    return 0;
}

// The first Init makes the record on the heap and may stop waiting for the SIP thread; the thread
// takes the record later, and nothing of Init's is left for it to read.
TEST(EngineRecords, SipThreadStartRecordBelongsToTheThread) {
    Handoff h{};
    // Both events are manual-reset and start unsignalled, so a signal stays set for any later
    // wait.
    h.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    h.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = nullptr;
    // An ASSERT inside the lambda leaves only the lambda, so the thread handle is checked again
    // after it.
    [&] { // Init: fills the record, starts the thread, gives up waiting at once
        SipThreadStartRecord* r = NewSipThreadStartRecord();
        ASSERT_NE(r, nullptr);
        r->controlWindow = reinterpret_cast<HWND>(0x10020);
        CopyText(r->sipServerAddress, "10.1.2.3");
        CopyText(r->oemId, "oem-7");
        r->sipServerPort = 5060;
        h.record = r;
        thread = CreateThread(nullptr, 0, takeWhenAllowed, &h, 0, nullptr);
        // The thread is still held back by go, so this zero wait must time out however the threads
        // are scheduled.
        EXPECT_EQ(WaitForSingleObject(h.done, 0), WAIT_TIMEOUT);
    }();
    ASSERT_NE(thread, nullptr);
    SetEvent(h.go);
    ASSERT_EQ(WaitForSingleObject(h.done, kBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(h.copy.controlWindow, reinterpret_cast<HWND>(0x10020));
    EXPECT_STREQ(h.copy.sipServerAddress, "10.1.2.3");
    EXPECT_STREQ(h.copy.oemId, "oem-7");
    EXPECT_EQ(h.copy.sipServerPort, 5060);
    EXPECT_EQ(h.record, nullptr); // freed by the thread (the sanitizer sees a leak or a second free)
    EXPECT_FALSE(TakeSipThreadStartRecord(nullptr, &h.copy));
    WaitForSingleObject(thread, kBoundMs);
    CloseHandle(thread);
    CloseHandle(h.go);
    CloseHandle(h.done);
}

TEST(EngineRecords, CallAndPendingRecordsAreFoundByTheirKeys) {
    FifoList* calls = ListCreate();
    for (uintptr_t w : {0x10010u, 0x10014u, 0x10018u}) {
        auto* r = static_cast<CallRecord*>(calloc(1, sizeof(CallRecord)));
        r->controlWindow = reinterpret_cast<HWND>(w);
        // The low byte serves as a mark: window 0x10014 gets 0x14, which shows below that the
        // right record was found.
        r->sipServerPort = static_cast<int32_t>(w & 0xFF);
        ListAppend(calls, r, sizeof *r);
    }
    CallRecord key{};
    key.controlWindow = reinterpret_cast<HWND>(0x10014);
    FifoNode* found = ListFind(calls, &key, CallRecordMatches);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<CallRecord*>(found->data)->sipServerPort, 0x14);
    key.controlWindow = reinterpret_cast<HWND>(0x1001C);
    EXPECT_EQ(ListFind(calls, &key, CallRecordMatches), nullptr);
    ListClear(calls);

    // Number and call ID must both match. The ID one character shorter and the one longer rule out
    // a prefix comparison.
    struct Case {
        int32_t cseq;
        const char* callId;
        bool matches;
    } cases[] = {{12, "abc@host", true}, {13, "abc@host", false}, {12, "abc@hos", false}, {12, "abc@hostx", false}};
    PendingRequestRecord record{};
    record.cseqNumber = 12;
    CopyText(record.callId, "abc@host");
    for (const auto& c : cases) {
        PendingRequestRecord answer{};
        answer.cseqNumber = c.cseq;
        CopyText(answer.callId, c.callId);
        EXPECT_EQ(PendingRequestMatches(&record, &answer) != 0, c.matches) << c.cseq << " " << c.callId;
    }
    // ListClear leaves the list itself in place, so its mutex and memory are released here.
    CloseHandle(calls->mutex);
    free(calls);
}

} // namespace
