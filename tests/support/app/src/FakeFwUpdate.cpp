/*
 * Replaces the three firmware update entries of the Exports() table with recording functions for
 * as long as the instance lives, then restores them. The static functions find the instance
 * through gCurrent, so they may run only in that time. Results come from the recorder's script;
 * only the file query also writes texts to its caller.
 */
#include "apptest/FakeFwUpdate.h"

#include <cstdlib>

namespace vq::apptest {
namespace {
FakeFwUpdate* gCurrent = nullptr;
}

FakeFwUpdate::FakeFwUpdate() : saved_(Exports()) {
    // One instance at a time, or the second would save the first one's fakes and restore those.
    if (gCurrent) std::abort();
    gCurrent = this;
    Exports().QueryFirmwareUpdateFileInfoEx = &QueryFileInfo;
    Exports().DoFirmwareUpdate = &Update;
    Exports().CheckFirmwareUpdateStatus = &Status;
}

FakeFwUpdate::~FakeFwUpdate() {
    Exports().QueryFirmwareUpdateFileInfoEx = saved_.QueryFirmwareUpdateFileInfoEx;
    Exports().DoFirmwareUpdate = saved_.DoFirmwareUpdate;
    Exports().CheckFirmwareUpdateStatus = saved_.CheckFirmwareUpdateStatus;
    gCurrent = nullptr;
}

int32_t FakeFwUpdate::QueryFileInfo(const char* path, char* version, int32_t versionSize, char* model,
                                    int32_t modelSize, char* platform, int32_t platformSize) {
    FakeFwUpdate& f = *gCurrent;
    // Blanked before the result is known, so a scripted failure leaves three empty texts.
    CopyOut("", version, versionSize);
    CopyOut("", model, modelSize);
    CopyOut("", platform, platformSize);
    int32_t r =
        f.record("QueryFirmwareUpdateFileInfoEx", {Arg(path), Arg(versionSize), Arg(modelSize), Arg(platformSize)});
    // Texts are handed out only on 0, each cut to its own buffer size by CopyOut.
    if (r == 0) {
        CopyOut(f.fileVersion, version, versionSize);
        CopyOut(f.fileModel, model, modelSize);
        CopyOut(f.filePlatform, platform, platformSize);
    }
    return r;
}

int32_t FakeFwUpdate::Update(const char* hostName, const char* address, int32_t port, const char* user,
                             const char* password, int32_t timeoutMs, const char* path) {
    return gCurrent->record("DoFirmwareUpdate", {Arg(hostName), Arg(address), Arg(port), Arg(user), Arg(password),
                                                 Arg(timeoutMs), Arg(path)});
}

int32_t FakeFwUpdate::Status(const char* hostName, const char* address, int32_t port, const char* user,
                             const char* password, int32_t timeoutMs) {
    return gCurrent->record("CheckFirmwareUpdateStatus",
                            {Arg(hostName), Arg(address), Arg(port), Arg(user), Arg(password), Arg(timeoutMs)});
}

} // namespace vq::apptest
