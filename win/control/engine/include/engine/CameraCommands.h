// The camera commands the SIP thread sends for the controls: the MESSAGE and INFO operations as
// data tables (method, name, parameter lines, debug line), one body writer over them, and the
// readers of the camera's answers to the operations that read something.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/SipHandlers.h"

// Installs both operation tables into the SIP thread (before it starts). The writers they carry
// write the operation's debug line once a body fits; the readers write the answer's debug line
// once they understood it.
void InstallCameraCommands(void);

// The body of the block's operation (MessageBlock or InfoBlock by method): its full length
// (snprintf's rule: capacity or more means it was cut), 0 when the operation has none.
int32_t WriteCameraCommandBody(SipCommandMethod method, const RequestHead* block, char* body, size_t capacity);

// Reads a camera's answer body into the block's reply area: 0 written (reply-valid flag 1), -1
// rejected (the reply area is then left as it was). -1 also for an operation that reads nothing.
int32_t ParseCameraReply(SipCommandMethod method, RequestHead* block, const char* body, size_t length);
