// The engine's debug log: one UDP datagram per line to the address the host set, from any thread.
// Nothing is added to a line (no time, no thread name, no line end); callers start their lines with
// their own prefix. No line may carry a password, a password hash or a key.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kLogLineMax = 4096; // longer output is cut to this many bytes

// -1 when logging is off or the datagram could not be sent, 0 when it was sent. With logging off
// it returns after one test.
int32_t LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A formatted line as it is sent: control characters written as \r, \n, \t or \xNN, so a value
// from a caller or a camera cannot begin a line of its own at the receiver, except the
// keptLineFeeds line feeds the line ends with (those of its format). At most size bytes, cut
// before an escape that would not fit whole; the number of bytes written.
size_t EscapeLogLine(const char* line, size_t length, size_t keptLineFeeds, char* out, size_t size);
// The number of line feeds a format ends with.
size_t TrailingLineFeeds(const char* format);

// The destination setter behind the control's SetDebugMessage: -1 for an address that is not four
// dotted numbers below 256 or a port outside 1-65535, -2 for a level of 0 or less, -4 when no socket
// can be made (WinSock must be started); each leaves logging off and the earlier socket closed.
// Otherwise 0, with logging on at the new address. A socket replaced while other threads send is
// closed only after their sends: no line goes to a closed or reused descriptor.
int32_t SetDebugLogDestination(const char* destIp, int32_t destPort, int32_t msgLevel);
// The last UnInit: logging off, socket closed.
void CloseDebugLog(void);
// The level stored by the last successful SetDebugLogDestination; it selects nothing.
int32_t DebugLogLevel(void);
