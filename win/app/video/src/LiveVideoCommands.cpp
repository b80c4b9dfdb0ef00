/*
 * Holds the small rules behind the live video window's commands. One group builds the place of a
 * capture: a device tag becomes a folder under the base, the folder is created and a name made
 * from the local time is added. The others turn button names, answers and list positions into the
 * values the camera control takes. They keep no state between calls, so equal input gives equal
 * output apart from the clock and the disk.
 */
#include "video/LiveVideoCommands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

std::string trimmedText(const std::string& text) {
    const size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int CreateDirectoryPath(const char* path) {
    if (!path || !*path) return -1;
    std::string full = path;
    // The added separator makes the last part a prefix too: "/a/b" creates "/a" and then "/a/b".
    // The search starts at 1 so that a leading slash does not yield an empty prefix.
    if (full.back() != '/') full += '/';
    // Each prefix ending at a separator, from the left; existing ones fail harmlessly.
    for (size_t at = full.find('/', 1); at != std::string::npos; at = full.find('/', at + 1))
        ::mkdir(full.substr(0, at).c_str(), 0755);
    // Success is judged by the folder being there at the end, not by the single mkdir results, so
    // an existing path also gives 0.
    return isFolder(full) ? 0 : -1;
}

namespace app {

std::string CaptureDeviceTag(const std::string& name, const std::string& serial, bool cloud,
                             const std::string& lanAddress) {
    const std::string n = trimmedText(name), s = trimmedText(serial);
    // Name "Door" and serial "12" give "Door[12]", and a serial alone gives "[12]". With neither,
    // a LAN camera uses its address and a cloud camera an empty tag.
    std::string tag = !n.empty() || !s.empty() ? n + "[" + s + "]" : cloud ? "" : trimmedText(lanAddress);
    // Separators and control characters are replaced so that the tag stays one folder name.
    for (char& c : tag)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    // No pair of dots may remain, as ".." would lead out of the capture folder: "...." becomes
    // "__" and "..." becomes "_.".
    for (size_t at = tag.find(".."); at != std::string::npos; at = tag.find("..", at))
        tag.replace(at, 2, 1, '_');
    // A lone dot would name the Capture folder itself.
    if (tag == ".") tag = std::string(1, '_');
    return tag;
}

std::string CaptureFileName(bool record, const std::tm& t) {
    char name[64];
    // tm counts years from 1900 and months from 0. A recording at 07:08:09 on 5 March 2024 is
    // named rec-20240305070809.avi.
    std::snprintf(name, sizeof name, record ? "rec-%04d%02d%02d%02d%02d%02d.avi" : "pic-%04d%02d%02d%02d%02d%02d.jpg",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

std::string CaptureFolder(const std::string& base, const std::string& tag) {
    std::string folder = base;
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + "Capture/" + tag;
}

std::string CapturePath(bool record, const std::string& base, const std::string& tag, const std::tm& local) {
    const std::string folder = CaptureFolder(base, tag);
    CreateDirectoryPath(folder.c_str());
    // With an empty tag the folder already ends in a slash, so none is added.
    return folder + (folder.back() == '/' ? "" : "/") + CaptureFileName(record, local);
}

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

UINT RecordSplitMs(int32_t minutes) {
    // 35791 minutes are 2147460000 ms, the last whole minute below 2^31; zero and negative lengths
    // become one minute.
    return static_cast<UINT>(std::clamp(minutes, 1, 35791)) * 60000u;
}

// Each swap flag turns round its own axis only. Null tells the caller that the button is not a pan
// button.
const char* PanAction(const std::string& button, bool swapH, bool swapV) {
    if (button == "BtnPanUp") return swapV ? "bottom" : "top";
    if (button == "BtnPanDown") return swapV ? "top" : "bottom";
    if (button == "BtnPanLeft") return swapH ? "right" : "left";
    if (button == "BtnPanRight") return swapH ? "left" : "right";
    return nullptr;
}

int32_t MirrorAnswerValue(const std::string& answer) {
    // Only a single digit from 0 to 3 counts; "12" or an empty answer reads as 0, no mirroring.
    return answer.size() == 1 && answer[0] >= '0' && answer[0] <= '3' ? answer[0] - '0' : 0;
}

RotateStyle MirrorRotateStyle(bool horizontal, bool vertical) {
    // Mirroring both ways equals a half turn, so it is passed as a rotation by 180 and must be
    // tested before the single directions.
    if (horizontal && vertical) return {1, 180};
    if (horizontal) return {3, 0};
    if (vertical) return {4, 0};
    return {0, 0};
}

int32_t RelayBitrateLimit(int32_t frameSize) {
    return frameSize == 0 ? 256 : frameSize == 1 ? 128 : 0;
}

int32_t BitrateOfItem(int32_t item) {
    static const int32_t kRates[] = {128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 0};
    // Position 9 holds a genuine 0, so a position outside the list answers -1 to stay distinct.
    return item >= 0 && item < 10 ? kRates[item] : -1;
}

} // namespace app
