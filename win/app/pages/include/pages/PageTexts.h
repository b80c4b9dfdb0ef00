// What the pages tell the user: the page titles, the message styles, the three forms of a failed
// request, and the seam through which a page shows its messages (the application's message box
// with the property sheet's owner kind, or a recording double in tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CWnd;

namespace pages {

// Page titles.
inline constexpr uint32_t kTitleNameStatus = 109;
inline constexpr uint32_t kTitleVideo = 110;
inline constexpr uint32_t kTitleAudio = 111;
inline constexpr uint32_t kTitleEthernet = 112;
inline constexpr uint32_t kTitleWifi = 113;
inline constexpr uint32_t kTitleDateTime = 144;
inline constexpr uint32_t kTitleAlarm = 151;
inline constexpr uint32_t kTitleMaintenance = 379;

// The texts of the request failures.
inline constexpr uint32_t kTextFailed = 116;
inline constexpr uint32_t kTextGet = 117;
inline constexpr uint32_t kTextSet = 118;
inline constexpr uint32_t kTextHint = 119;
inline constexpr uint32_t kTextSucceeded = 121;
inline constexpr uint32_t kTextTakesEffectAfterRestart = 123;
inline constexpr uint32_t kTextInitFailed = 361;
inline constexpr uint32_t kTextConnectFailed = 327;
inline constexpr uint32_t kTextVideoOffline = 276;
inline constexpr uint32_t kTextAudioOffline = 278;
inline constexpr uint32_t kTextAudioOutputFirmware = 319;

// Message styles.
enum MessageStyle : uint32_t {
    kStylePlain = 0,
    kStyleFailure = 16,
    kStyleRefused = 48,
    kStyleInformation = 64,
};

// The caption of a page's messages: its title followed by 119.
std::string PageCaption(uint32_t titleId);
// A failed LAN call: "%s%s [%s]" of the operation text, 116 and the code's text, then "!".
std::string LanFailureText(const std::string& operation, int32_t code);
// A failed cloud account request: the same with the cloud account code's text.
std::string AccountFailureText(const std::string& operation, int32_t code);
// A failed remote configuration request, or a request without a LAN handle: the operation text,
// 116 and "!", no code.
std::string RequestFailureText(const std::string& operation);

// Where a page's messages go.
class PageMessenger {
public:
    virtual ~PageMessenger() = default;
    virtual void Show(CWnd* page, const std::string& text, const std::string& caption, uint32_t style) = 0;
};
// The application's message box, owner kind 15, with the page as parent.
PageMessenger& MessageHintMessenger();

// A messenger that keeps what it was given.
class RecordingMessenger : public PageMessenger {
public:
    struct Message {
        std::string text;
        std::string caption;
        uint32_t style;
    };
    std::vector<Message> shown;
    void Show(CWnd* page, const std::string& text, const std::string& caption, uint32_t style) override;
};

} // namespace pages
