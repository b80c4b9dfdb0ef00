// What the pages' network lab tests share beyond DevSetup's camera lab: the camera simulator as a
// LAN camera on camera 0 of the lab, the real scan that finds it from the client's side, and the
// readers of its event lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CameraLab.h"
#include "lists/LocalFrame.h"
#include "netlab/NetLab.h"
#include "shell/AppExports.h"

namespace lanlab {

using camera_lab::decodeBase64;
using camera_lab::field;

// The text after open up to close; empty when open is missing.
inline std::string Between(const std::string& text, const std::string& open, char close) {
    const size_t at = text.find(open);
    if (at == std::string::npos) return "";
    const size_t start = at + open.size();
    return text.substr(start, text.find(close, start) - start);
}

// The simulator as the LAN camera with serial on the lab's camera 0, ready: the administrator
// pair "admin" and password, found at camera 0's address, and the JSON members given (none: "");
// null when it did not start.
inline std::unique_ptr<vq::netlab::Process> SpawnLanCamera(vq::netlab::Lab& lab, const std::string& serial,
                                                           const std::string& password, const std::string& members) {
    using vq::netlab::Lab;
    return camera_lab::startCamera(lab, Lab::camera(0), serial,
                                   "\"user\": \"admin\", \"password\": \"" + password +
                                       "\", \"search\": {\"ethip\": \"" + Lab::cameraIp(0) + "\"}" +
                                       (members.empty() ? "" : ", " + members));
}

// The real scan from the client's side: it finds the one camera and becomes the program's LAN
// scan (call it under ASSERT_NO_FATAL_FAILURE).
inline void ScanLanCamera(LocalDeviceScanHandle& scan) {
    scan = Exports().LocalDeviceScanInit(3000, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(scan, nullptr);
    ASSERT_EQ(Exports().LocalDeviceScanExecute(scan), 0);
    ASSERT_EQ(Exports().LocalDeviceScanQueryCount(scan), 1);
    app::Lan().scan = scan;
}

// The scan released as the LAN device window does.
inline void ReleaseScan(LocalDeviceScanHandle scan) {
    if (scan) Exports().LocalDeviceScanUninit(scan);
    app::Lan().scan = nullptr;
}

} // namespace lanlab
