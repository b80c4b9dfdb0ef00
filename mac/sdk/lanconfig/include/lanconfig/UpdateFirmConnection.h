#pragma once
// One HTTP request of the firmware upload or its progress query: the URL connection with the kind
// of request (`tag`) and the camera it is for (`dev`), reporting to the LocalSetting that started it.
#include <memory>
#include <string>

#include "foundation/UrlLoader.h"
#include "session/TermDevice.h"

namespace vq::lan {

class LocalSetting;

class UpdateFirmConnection : public UrlConnectionDelegate {
public:
    static constexpr const char* kUpdateFirm = "update firm";
    static constexpr const char* kQueryState = "query state";

    UpdateFirmConnection(std::weak_ptr<LocalSetting> delegate, std::string tag, sdk::TermDeviceRef dev)
        : tag(std::move(tag)), dev(std::move(dev)), delegate_(std::move(delegate)) {}

    std::string tag;
    sdk::TermDeviceRef dev;
    std::shared_ptr<UrlConnection> connection;
    bool reported = false; // the delegate heard this request's outcome: nothing more follows

private:
    void connectionDidReceiveResponse(UrlConnection& c, const UrlResponse& r) override;
    void connectionDidReceiveData(UrlConnection& c, std::string_view data) override;
    void connectionDidFinishLoading(UrlConnection& c, const std::string& body) override;
    void connectionDidFailWithError(UrlConnection& c, UrlError e, const std::string& detail) override;

    std::weak_ptr<LocalSetting> delegate_;
};

} // namespace vq::lan
