// The record behind a RemoteConfig handle, in the documented field order (mutex, magic, last
// error, time-out, the texts, the callback words, the entries), and the work of its exports: the
// items, the messages Query and Commit hand to the transport, and the reading of an answer.
// Each returns 0 or a ConfigErrorCode.
#pragma once

#include <cstdint>
#include <string>

#include "DevSetup/RemoteConfig.h"
#include "devsetup/ConfigEntryList.h"
#include "w32/windows.h"

namespace devsetup {

constexpr uint32_t kRemoteConfigMagic = 0x5243534D; // "MSCR" in memory
constexpr int32_t kRemoteConfigType = 1;
constexpr size_t kRemoteMessageBytes = 600; // the most a message may take

struct RemoteConfigRecord {
    HANDLE mutex = nullptr;
    uint32_t magic = kRemoteConfigMagic;
    int32_t lastError = 0;
    int32_t timeoutMs = 0; // given to the transport with every message
    const char* queryMethod = "get";
    const char* commitMethod = "set";
    const char* answerMethod = "return";
    const char* name = "config";
    int32_t type = kRemoteConfigType;
    RemoteConfigTransport transport = nullptr;
    void* userData = nullptr;
    RemoteConfigReplyHandler replyHandler = nullptr; // the library's own unless the caller set another
    uintptr_t spare = 0;                             // stored and given back, never used
    ConfigEntryList entries;
};

int32_t addRemoteItem(RemoteConfigRecord& record, RemoteConfigItemId itemId, const char* value, int32_t replace);
int32_t removeRemoteItem(RemoteConfigRecord& record, RemoteConfigItemId itemId);
int32_t exportRemoteItem(const RemoteConfigRecord& record, RemoteConfigItemId itemId, std::string* text);

// The message text around a message's entry lines: lines 1 to 6 with the method, and the closing lines.
std::string remoteMessageHead(const RemoteConfigRecord& record, bool commit);
std::string remoteMessageTail();

// Query or commit: every entry in messages of at most kRemoteMessageBytes, one transport call
// each, in list order. A transport that returns non-zero ends it with error 1; one that returns 0
// after the reply handler recorded a failure ends it with the handler's code.
int32_t runRemoteExecution(RemoteConfigRecord& record, bool commit);

// What the library's reply handler does with an answer (status: 0, or the transport's failure).
int32_t takeRemoteAnswer(RemoteConfigRecord& record, bool isSet, int32_t status, const char* text);

} // namespace devsetup
