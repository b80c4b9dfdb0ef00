// The recording CloudAcct fake: request handles are fresh tokens (an Init scripted to give 0 makes
// none), Execute gives its scripted result (default 0), QueryErrorCode `errorCode`, and Export the
// answer item the test put in `answers` (-1 for one it did not).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "apptest/Recorder.h"
#include "shell/AppExports.h"

namespace vq::apptest {

class FakeCloudAcct : public Recorder {
public:
    FakeCloudAcct();
    ~FakeCloudAcct();
    FakeCloudAcct(const FakeCloudAcct&) = delete;
    FakeCloudAcct& operator=(const FakeCloudAcct&) = delete;

    std::map<int32_t, std::string> answers; // item id -> text
    int32_t errorCode = 0;
    // The request items each handle holds (item id -> text), by handle serial.
    std::map<int32_t, std::map<int32_t, std::string>> added;

private:
    static int32_t InitModule();
    static int32_t UninitModule();
    static RemoteServiceHandle Init(int32_t, int32_t, const char*, const char*, const char*, const char*);
    static int32_t Add(RemoteServiceHandle, RemoteServiceItemId, const char*, int32_t);
    static int32_t Execute(RemoteServiceHandle);
    static int32_t QueryErrorCode(RemoteServiceHandle);
    static int32_t Export(RemoteServiceHandle, RemoteServiceItemId, char*, int32_t);
    static int32_t Uninit(RemoteServiceHandle);
    AppExports saved_;
    int32_t nextSerial_ = 0;
};

} // namespace vq::apptest
