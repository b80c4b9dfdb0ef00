// The record behind an HttpConnectionHandle: the documented fields first, in their order, then
// what the live-handle table and this library need.
#pragma once

#include <cstdint>

#include "w32/winsock2.h"

namespace fwupdate {

constexpr uint32_t kHttpConnectionMagic = 0x50545448; // "HTTP" in memory

struct ConnectionRecord {
    SOCKET sock = INVALID_SOCKET;
    char host[256] = {};    // the Host value, at most 255 characters
    char address[128] = {}; // the address text connected to, at most 127 characters
    int32_t port = 80;      // 80 when 0 or less was given
    uint32_t magic = kHttpConnectionMagic;
    HANDLE mutex = nullptr; // held by each export for its run
    bool noBody = false;    // the latest header block asked for HEAD: its answer has no body
};

} // namespace fwupdate
