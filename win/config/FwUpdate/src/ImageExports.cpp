// The two image checks: the file mapped whole, read-only, and checked in place.
#include "FwUpdate/FwUpdate.h"
#include "fwupdate/ImageCheck.h"
#include "fwupdate/Output.h"

using fwupdate::clearOutput;
using fwupdate::copyText;
using fwupdate::MappedFile;

FWUPDATE_API int32_t QueryFirmwareUpdateFileInfo(const char* filePath, char* version, int32_t versionSize, char* model,
                                                 int32_t modelSize) {
    // Clearing comes before the first check, so an early return leaves empty outputs instead of
    // the caller's old bytes.
    clearOutput(version, versionSize);
    clearOutput(model, modelSize);
    if (!fwupdate::given(filePath)) return FW_IMAGE_NO_PATH;
    const MappedFile file(filePath);
    // The code is condition and result at once: zero goes on, another value is returned unchanged
    // before the bytes are looked at.
    if (const int32_t code = fwupdate::mappedFileCode(file)) return code;
    vq::fw::FirmwareInfo info;
    if (const int32_t code = fwupdate::checkOldLayout(file.bytes(), info)) return code;
    // Copied only after the check has passed, so a refused image leaves both outputs empty.
    copyText(model, modelSize, info.model);
    copyText(version, versionSize, info.version);
    return FW_IMAGE_OK;
}

FWUPDATE_API int32_t QueryFirmwareUpdateFileInfoEx(const char* filePath, char* version, int32_t versionSize,
                                                   char* model, int32_t modelSize, char* platform,
                                                   int32_t platformSize) {
    clearOutput(version, versionSize);
    clearOutput(model, modelSize);
    clearOutput(platform, platformSize);
    if (!fwupdate::given(filePath)) return FW_IMAGE_NO_PATH;
    const MappedFile file(filePath);
    if (const int32_t code = fwupdate::mappedFileCode(file)) return code;
    vq::fw::FirmwareInfo info;
    // Differs from QueryFirmwareUpdateFileInfo in the check: either layout is accepted here, the
    // old one alone there.
    if (const int32_t code = fwupdate::checkEitherLayout(file.bytes(), info)) return code;
    copyText(model, modelSize, info.model);
    copyText(version, versionSize, info.version);
    // The platform is optional: an image without one gives an empty string and still FW_IMAGE_OK.
    copyText(platform, platformSize, info.platform.value_or(""));
    return FW_IMAGE_OK;
}
