// The recording FwUpdate fake: the file check reports the image the test describes, the upload
// and the progress query give their scripted results (default 0).
#pragma once

#include <string>

#include "apptest/Recorder.h"
#include "shell/AppExports.h"

namespace vq::apptest {

class FakeFwUpdate : public Recorder {
public:
    FakeFwUpdate();
    ~FakeFwUpdate();
    FakeFwUpdate(const FakeFwUpdate&) = delete;
    FakeFwUpdate& operator=(const FakeFwUpdate&) = delete;

    // What QueryFirmwareUpdateFileInfoEx writes when it returns 0.
    std::string fileVersion, fileModel, filePlatform;

private:
    static int32_t QueryFileInfo(const char*, char*, int32_t, char*, int32_t, char*, int32_t);
    static int32_t Update(const char*, const char*, int32_t, const char*, const char*, int32_t, const char*);
    static int32_t Status(const char*, const char*, int32_t, const char*, const char*, int32_t);
    AppExports saved_;
};

} // namespace vq::apptest
