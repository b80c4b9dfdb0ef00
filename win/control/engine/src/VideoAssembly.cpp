// The receive thread's hand-off: one frame assembler per video receive thread.
#include "engine/VideoAssembly.h"

#include <new>

#include "engine/VideoFrameAssembler.h"

std::unique_ptr<IVideoFrameAssembly> CreateVideoFrameAssembly(const VideoAssemblyContext& context) {
    if (!context.sessionState || !context.callRecord || context.paneIndex < 0) return nullptr;
    try {
        return std::make_unique<VideoFrameAssembler>(context);
    } catch (const std::bad_alloc&) { // no memory: no assembly, and nothing thrown at the thread
        return nullptr;
    }
}
