// Placeholder until the frame assembly lands: no assembly, so the receive thread drops video.
#include "engine/VideoAssembly.h"

std::unique_ptr<IVideoFrameAssembly> CreateVideoFrameAssembly(const VideoAssemblyContext&) {
    return nullptr;
}
