// The receive thread's hand-off: one frame assembler per video receive thread.
#include "engine/VideoAssembly.h"

#include <new>

#include "engine/VideoFrameAssembler.h"

std::unique_ptr<IVideoFrameAssembly> CreateVideoFrameAssembly(const VideoAssemblyContext& context) {
    if (!context.sessionState || !context.callRecord || context.paneIndex < 0) return nullptr;
    return std::unique_ptr<IVideoFrameAssembly>(new (std::nothrow) VideoFrameAssembler(context));
}
