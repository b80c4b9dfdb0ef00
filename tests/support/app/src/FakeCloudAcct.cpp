/*
 * Replaces the application's account-service exports with static functions for as long as one
 * FakeCloudAcct lives. The table holds plain function pointers, so each function reaches the
 * object through gCurrent, records its call and returns the scripted result or its own fallback.
 * Init issues a handle, Add files request items under that handle's serial, Export reads the
 * test's answers, and Uninit drops the handle's items.
 */
#include "apptest/FakeCloudAcct.h"

#include <cstdio>
#include <cstdlib>

namespace vq::apptest {
namespace {
FakeCloudAcct* gCurrent = nullptr;
std::string itemArg(int32_t item) {
    // Ten characters and the terminator fit; the cast prints 26 as 0x0000001A and -1 as
    // 0xFFFFFFFF.
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(item));
    return text;
}
} // namespace

FakeCloudAcct::FakeCloudAcct() : saved_(Exports()) {
    // A second live fake would take over gCurrent and save this one's entries as the originals, so
    // it aborts.
    if (gCurrent) std::abort();
    gCurrent = this;
    Exports().InitAcctHubModule = &InitModule;
    Exports().UninitAcctHubModule = &UninitModule;
    Exports().RemoteServiceInit = &Init;
    Exports().RemoteServiceAdd = &Add;
    Exports().RemoteServiceExecute = &Execute;
    Exports().RemoteServiceQueryErrorCode = &QueryErrorCode;
    Exports().RemoteServiceExport = &Export;
    Exports().RemoteServiceUninit = &Uninit;
}

FakeCloudAcct::~FakeCloudAcct() {
    // Entries go back one by one, because assigning the whole saved table would also undo entries
    // another fake has replaced since.
    Exports().InitAcctHubModule = saved_.InitAcctHubModule;
    Exports().UninitAcctHubModule = saved_.UninitAcctHubModule;
    Exports().RemoteServiceInit = saved_.RemoteServiceInit;
    Exports().RemoteServiceAdd = saved_.RemoteServiceAdd;
    Exports().RemoteServiceExecute = saved_.RemoteServiceExecute;
    Exports().RemoteServiceQueryErrorCode = saved_.RemoteServiceQueryErrorCode;
    Exports().RemoteServiceExport = saved_.RemoteServiceExport;
    Exports().RemoteServiceUninit = saved_.RemoteServiceUninit;
    gCurrent = nullptr;
}

int32_t FakeCloudAcct::InitModule() {
    return gCurrent->record("InitAcctHubModule", {});
}
int32_t FakeCloudAcct::UninitModule() {
    return gCurrent->record("UninitAcctHubModule", {});
}

RemoteServiceHandle FakeCloudAcct::Init(int32_t timeoutMs, int32_t operation, const char* localeName,
                                        const char* charSet, const char* endpoint, const char* soapAction) {
    FakeCloudAcct& f = *gCurrent;
    // Any nonzero result yields a handle. The serial advances only then, so a scripted 0 uses up
    // no number, and the first handle is h1.
    return f.record("RemoteServiceInit",
                    {Arg(timeoutMs), Arg(operation), Arg(localeName), Arg(charSet), Arg(endpoint), Arg(soapAction)}, 1)
               ? MakeHandle(++f.nextSerial_)
               : nullptr;
}

int32_t FakeCloudAcct::Add(RemoteServiceHandle h, RemoteServiceItemId item, const char* text, int32_t unused) {
    FakeCloudAcct& f = *gCurrent;
    int32_t r = f.record("RemoteServiceAdd", {HandleArg(h), itemArg(item), Arg(text), Arg(unused)});
    if (r == 0) {
        // Null or empty text removes the item; a nonzero scripted result leaves the held items
        // untouched.
        if (text && *text)
            f.added[HandleSerial(h)][item] = text;
        else
            f.added[HandleSerial(h)].erase(item);
    }
    return r;
}

int32_t FakeCloudAcct::Execute(RemoteServiceHandle h) {
    return gCurrent->record("RemoteServiceExecute", {HandleArg(h)});
}

int32_t FakeCloudAcct::QueryErrorCode(RemoteServiceHandle h) {
    return gCurrent->record("RemoteServiceQueryErrorCode", {HandleArg(h)}, gCurrent->errorCode);
}

int32_t FakeCloudAcct::Export(RemoteServiceHandle h, RemoteServiceItemId item, char* buffer, int32_t size) {
    FakeCloudAcct& f = *gCurrent;
    auto it = f.answers.find(item);
    // The buffer is filled whatever result is scripted; an item with no answer leaves it cleared.
    CopyOut(it == f.answers.end() ? std::string() : it->second, buffer, size);
    return f.record("RemoteServiceExport", {HandleArg(h), itemArg(item), Arg(size)}, it == f.answers.end() ? -1 : 0);
}

int32_t FakeCloudAcct::Uninit(RemoteServiceHandle h) {
    // The items go even when a failure is scripted, so a test must read them before the handle is
    // released.
    gCurrent->added.erase(HandleSerial(h));
    return gCurrent->record("RemoteServiceUninit", {HandleArg(h)});
}

} // namespace vq::apptest
