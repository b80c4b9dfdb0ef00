/*
 * Holds the fixed table of configuration entries and the rules their values must meet. Rows stand
 * in two blocks of consecutive ids, remote configuration first and LocalConfig type 12 after it,
 * so an id is turned into a row by subtraction, without a search. Each row names an EntryCheck,
 * which is the index of its rule in a second table. checkEntryValue brings the two together: it
 * refuses unusable rows, runs the value through the row's rule and hands back the text to keep, as
 * UTF-8 for local text. The tables are constant, so calls share no changing state.
 */
#include "devsetup/ConfigEntryTable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/ConfigError.h"
#include "config/TextCheck.h"
#include "devsetup/LocalText.h"

namespace devsetup {
namespace {

using C = EntryCheck;

constexpr uint32_t kUsable = kEntryUsable;
// Unusable rows still hold their place in the table because lookups count on consecutive ids.
// checkEntryValue refuses them with CONFIG_ERROR_ARGUMENT, the same code
// ConfigEntryList::addChecked gives for an id without a row.
constexpr uint32_t kUnusable = 0;
// Not local text: the value must pass CheckTextOfIndependentCharSet and is kept byte for byte, up
// to the size cap.
constexpr uint32_t kPlainText = 0;
// The value comes in the local encoding, is kept as UTF-8 and is turned back by exportedValue. In
// this table only CONFIG_IPCAM_NAME has this flag.
constexpr uint32_t kLocalText = kEntryLocalText;

// Shared by the plain number rule and the ranged ones. A sign, a space or a decimal point is not
// in the set, so "-1" or "5.5" fails wherever it is the allowed one.
constexpr const char* kDigits = "0123456789";
// Every rule but Account carries this set, those with a list or an allowed set too, so even a Free
// value has characters it may not hold.
constexpr const char* kForbidden = CONFIG_FORBIDDEN_CHARS;
// Used by the Account rule alone, which serves the CONFIG_ADMIN_ and CONFIG_USER_ name and
// password rows; the CONFIG_USER_EXT rows use Free.
constexpr const char* kForbiddenWithColon = CONFIG_FORBIDDEN_CHARS_WITH_COLON;

// {usage, text flags, maximum length, id, name, check}
constexpr ConfigEntryRow kRows[] = {
    // Remote configuration, 0xFD000006 on.
    {kUnusable, kPlainText, 32, 0xFD000006, "CONFIG_VIDEO_TYPE", C::Free},
    {kUnusable, kPlainText, 32, 0xFD000007, "CONFIG_VIDEO_MAXWIDTH", C::Digits},
    {kUnusable, kPlainText, 32, 0xFD000008, "CONFIG_VIDEO_MAXHEIGHT", C::Digits},
    {kUnusable, kPlainText, 32, 0xFD000009, "CONFIG_VIDEO_MAXFPS", C::Digits},
    {kUsable, kPlainText, 32, 0xFD00000A, "CONFIG_VIDEO_FREQ", C::Freq},
    {kUsable, kPlainText, 32, 0xFD00000B, "CONFIG_VIDEO_ENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD00000C, "CONFIG_VIDEO_FORMAT", C::Format},
    {kUsable, kPlainText, 32, 0xFD00000D, "CONFIG_VIDEO_WIDTH", C::Width},
    {kUsable, kPlainText, 32, 0xFD00000E, "CONFIG_VIDEO_HEIGHT", C::Height},
    {kUsable, kPlainText, 32, 0xFD00000F, "CONFIG_VIDEO_FPS", C::Fps},
    {kUsable, kPlainText, 32, 0xFD000010, "CONFIG_VIDEO_QUALITY", C::Quality},
    {kUsable, kPlainText, 32, 0xFD000011, "CONFIG_VIDEO_BRIGHTNESS", C::Level},
    {kUsable, kPlainText, 32, 0xFD000012, "CONFIG_VIDEO_CONTRAST", C::Level},
    {kUsable, kPlainText, 32, 0xFD000013, "CONFIG_VIDEO_SATURATION", C::Level},
    {kUsable, kPlainText, 32, 0xFD000014, "CONFIG_VIDEO_NIGHTVIEWING", C::Night},
    {kUsable, kPlainText, 32, 0xFD000015, "CONFIG_VIDEO_BANDWIDTH", C::Bandwidth},
    {kUsable, kPlainText, 32, 0xFD000016, "CONFIG_VIDEO_RATECONTROL", C::RateControl},
    {kUsable, kPlainText, 32, 0xFD000017, "CONFIG_VIDEO_INPUTOSDENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD000018, "CONFIG_VIDEO_ENABLE_RTPAUHEADER", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD000019, "CONFIG_VIDEO_ENABLE_DELAYOPT", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD00001A, "CONFIG_VIDEO2_ENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD00001B, "CONFIG_VIDEO2_FORMAT", C::Format},
    {kUsable, kPlainText, 32, 0xFD00001C, "CONFIG_VIDEO2_WIDTH", C::Width},
    {kUsable, kPlainText, 32, 0xFD00001D, "CONFIG_VIDEO2_HEIGHT", C::Height},
    {kUsable, kPlainText, 32, 0xFD00001E, "CONFIG_VIDEO2_FPS", C::Fps},
    {kUsable, kPlainText, 32, 0xFD00001F, "CONFIG_VIDEO2_QUALITY", C::Quality},
    {kUnusable, kPlainText, 32, 0xFD000020, "CONFIG_VIDEO2_BRIGHTNESS", C::Level},
    {kUnusable, kPlainText, 32, 0xFD000021, "CONFIG_VIDEO2_CONTRAST", C::Level},
    {kUnusable, kPlainText, 32, 0xFD000022, "CONFIG_VIDEO2_SATURATION", C::Level},
    {kUnusable, kPlainText, 32, 0xFD000023, "CONFIG_VIDEO2_NIGHTVIEWING", C::Night},
    {kUsable, kPlainText, 32, 0xFD000024, "CONFIG_VIDEO2_BANDWIDTH", C::Bandwidth2},
    {kUsable, kPlainText, 32, 0xFD000025, "CONFIG_VIDEO2_RATECONTROL", C::RateControl},
    {kUnusable, kPlainText, 32, 0xFD000026, "CONFIG_VIDEO2_INPUTOSDENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD000027, "CONFIG_VIDEO2_ENABLE_RTPAUHEADER", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD000028, "CONFIG_VIDEO2_ENABLE_DELAYOPT", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD000029, "CONFIG_AUDIO_ENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD00002A, "CONFIG_AUDIO_ALLAVAILABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD00002B, "CONFIG_AUDIO_INPUTGAIN", C::Digits},
    {kUsable, kPlainText, 32, 0xFD00002C, "CONFIG_AUDIO_OUTPUT_ENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD00002D, "CONFIG_AUDIO_OUTPUT_ALLAVAILABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD00002E, "CONFIG_AUDIO_OUTPUTGAIN", C::Digits},
    {kUsable, kPlainText, 32, 0xFD00002F, "CONFIG_AUDIO_OPTIONS", C::Digits},
    {kUsable, kPlainText, 128, 0xFD000030, "CONFIG_USER_EXT1", C::Free},
    {kUsable, kPlainText, 128, 0xFD000031, "CONFIG_USER_EXT2", C::Free},
    {kUsable, kPlainText, 32, 0xFD000032, "CONFIG_ALARM_ENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD000033, "CONFIG_ALARM_BYDIDO", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD000034, "CONFIG_ALARM_BYMOTION", C::YesNo},
    {kUsable, kPlainText, 32, 0xFD000035, "CONFIG_VIDEO_MFLIP", C::Flip},
    // LocalConfig type 12, 0x0C00000C on.
    {kUsable, kLocalText, 128, 0x0C00000C, "CONFIG_IPCAM_NAME", C::Free},
    {kUnusable, kPlainText, 32, 0x0C00000D, "CONFIG_IPCAM_CHARSET", C::Charset},
    {kUsable, kPlainText, 32, 0x0C00000E, "CONFIG_DATETIME_NTP_AUTOSYNC", C::YesNo},
    {kUsable, kPlainText, 128, 0x0C00000F, "CONFIG_DATETIME_NTP_SERVER1", C::Free},
    {kUsable, kPlainText, 128, 0x0C000010, "CONFIG_DATETIME_NTP_SERVER2", C::Free},
    {kUsable, kPlainText, 128, 0x0C000011, "CONFIG_DATETIME_NTP_SERVER3", C::Free},
    {kUsable, kPlainText, 32, 0x0C000012, "CONFIG_DATETIME_TIMEZONE", C::Timezone},
    {kUsable, kPlainText, 32, 0x0C000013, "CONFIG_ETHERNET_MAC_ADDR", C::Mac},
    {kUnusable, kPlainText, 32, 0x0C000014, "CONFIG_ETHERNET_IP_STATIC", C::YesNo},
    {kUnusable, kPlainText, 32, 0x0C000015, "CONFIG_ETHERNET_STATIC_IPADDR", C::Ip},
    {kUnusable, kPlainText, 32, 0x0C000016, "CONFIG_ETHERNET_STATIC_NETMASK", C::Ip},
    {kUnusable, kPlainText, 32, 0x0C000017, "CONFIG_ETHERNET_STATIC_DEFAULTGATEWAY", C::Ip},
    {kUnusable, kPlainText, 32, 0x0C000018, "CONFIG_ETHERNET_DNS_STATIC", C::YesNo},
    {kUnusable, kPlainText, 32, 0x0C000019, "CONFIG_ETHERNET_STATIC_DNS1", C::Ip},
    {kUnusable, kPlainText, 32, 0x0C00001A, "CONFIG_ETHERNET_STATIC_DNS2", C::Ip},
    {kUnusable, kPlainText, 32, 0x0C00001B, "CONFIG_WIFI_ENABLE", C::YesNo},
    {kUnusable, kPlainText, 32, 0x0C00001C, "CONFIG_WIFI_TYPE", C::Free},
    {kUnusable, kPlainText, 32, 0x0C00001D, "CONFIG_WIFI_DRIVER", C::Free},
    {kUsable, kPlainText, 32, 0x0C00001E, "CONFIG_WIFI_MAC_ADDR", C::Mac},
    {kUnusable, kPlainText, 128, 0x0C00001F, "CONFIG_WIFI_SSID", C::Free},
    {kUnusable, kPlainText, 32, 0x0C000020, "CONFIG_WIFI_SECURITY_OPTION", C::Security},
    {kUnusable, kPlainText, 32, 0x0C000021, "CONFIG_WIFI_WEPAUTH", C::WepAuth},
    {kUnusable, kPlainText, 128, 0x0C000022, "CONFIG_WIFI_SECURITY_PASSWORD", C::Free},
    {kUnusable, kPlainText, 32, 0x0C000023, "CONFIG_WIFI_IP_STATIC", C::YesNo},
    {kUnusable, kPlainText, 32, 0x0C000024, "CONFIG_WIFI_STATIC_IPADDR", C::Ip},
    {kUnusable, kPlainText, 32, 0x0C000025, "CONFIG_WIFI_STATIC_NETMASK", C::Ip},
    {kUnusable, kPlainText, 32, 0x0C000026, "CONFIG_WIFI_STATIC_DEFAULTGATEWAY", C::Ip},
    {kUnusable, kPlainText, 32, 0x0C000027, "CONFIG_WIFI_DNS_STATIC", C::YesNo},
    {kUnusable, kPlainText, 32, 0x0C000028, "CONFIG_WIFI_STATIC_DNS1", C::Ip},
    {kUnusable, kPlainText, 32, 0x0C000029, "CONFIG_WIFI_STATIC_DNS2", C::Ip},
    {kUnusable, kPlainText, 32, 0x0C00002A, "CONFIG_WIFI_RTSCTS", C::Free},
    {kUnusable, kPlainText, 32, 0x0C00002B, "CONFIG_WIFI_FRAGMENT", C::Free},
    {kUnusable, kPlainText, 32, 0x0C00002C, "CONFIG_WIFI_BITRATE", C::Bitrate},
    {kUnusable, kPlainText, 32, 0x0C00002D, "CONFIG_NETMAP_UPNP", C::YesNo},
    {kUnusable, kPlainText, 32, 0x0C00002E, "CONFIG_NETROUTER_CHECK", C::YesNo},
    {kUnusable, kPlainText, 32, 0x0C00002F, "CONFIG_SOAPCONFIG_CHECK", C::YesNo},
    {kUnusable, kPlainText, 32, 0x0C000030, "CONFIG_SIP_LOCALSERVERS", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000031, "CONFIG_SOAP_ENABLE", C::YesNo},
    {kUsable, kPlainText, 128, 0x0C000032, "CONFIG_SOAP_ADDR1", C::Free},
    {kUsable, kPlainText, 128, 0x0C000033, "CONFIG_SOAP_ADDR2", C::Free},
    {kUsable, kPlainText, 128, 0x0C000034, "CONFIG_SOAP_USERID", C::Free},
    {kUsable, kPlainText, 128, 0x0C000035, "CONFIG_SOAP_PASSWORD", C::Free},
    {kUsable, kPlainText, 128, 0x0C000036, "CONFIG_SIP_ACCOUNT", C::Free},
    {kUsable, kPlainText, 128, 0x0C000037, "CONFIG_SIP_PASSWORD", C::Free},
    {kUnusable, kPlainText, 32, 0x0C000038, "CONFIG_SIPCONF_INDEX", C::Digits},
    {kUsable, kPlainText, 128, 0x0C000039, "CONFIG_SIP_SERVERNAME1", C::Free},
    {kUsable, kPlainText, 128, 0x0C00003A, "CONFIG_SIP_SERVERDOMAIN1", C::Free},
    {kUsable, kPlainText, 32, 0x0C00003B, "CONFIG_SIP_SERVERIPADDR1", C::Ip},
    {kUsable, kPlainText, 32, 0x0C00003C, "CONFIG_SIP_SERVERPORT1", C::Digits},
    {kUsable, kPlainText, 128, 0x0C00003D, "CONFIG_SIP_SERVERNAME2", C::Free},
    {kUsable, kPlainText, 128, 0x0C00003E, "CONFIG_SIP_SERVERDOMAIN2", C::Free},
    {kUsable, kPlainText, 32, 0x0C00003F, "CONFIG_SIP_SERVERIPADDR2", C::Ip},
    {kUsable, kPlainText, 32, 0x0C000040, "CONFIG_SIP_SERVERPORT2", C::Digits},
    {kUsable, kPlainText, 128, 0x0C000041, "CONFIG_SIP_SERVERNAME3", C::Free},
    {kUsable, kPlainText, 128, 0x0C000042, "CONFIG_SIP_SERVERDOMAIN3", C::Free},
    {kUsable, kPlainText, 32, 0x0C000043, "CONFIG_SIP_SERVERIPADDR3", C::Ip},
    {kUsable, kPlainText, 32, 0x0C000044, "CONFIG_SIP_SERVERPORT3", C::Digits},
    {kUnusable, kPlainText, 128, 0x0C000045, "CONFIG_STUN_SERVERNAME1", C::Free},
    {kUnusable, kPlainText, 32, 0x0C000046, "CONFIG_STUN_SERVERPORT1", C::Digits},
    {kUnusable, kPlainText, 128, 0x0C000047, "CONFIG_STUN_SERVERNAME2", C::Free},
    {kUnusable, kPlainText, 32, 0x0C000048, "CONFIG_STUN_SERVERPORT2", C::Digits},
    {kUnusable, kPlainText, 128, 0x0C000049, "CONFIG_STUN_SERVERNAME3", C::Free},
    {kUnusable, kPlainText, 32, 0x0C00004A, "CONFIG_STUN_SERVERPORT3", C::Digits},
    {kUsable, kPlainText, 32, 0x0C00004B, "CONFIG_LOCALPORT_SIP", C::LocalPort},
    {kUsable, kPlainText, 32, 0x0C00004C, "CONFIG_LOCALPORT_RTP1", C::LocalPort},
    {kUsable, kPlainText, 32, 0x0C00004D, "CONFIG_NET_PPPOE_AUTOSTART", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C00004E, "CONFIG_NET_PPPOE_AUTOREDIAL", C::YesNo},
    {kUsable, kPlainText, 128, 0x0C00004F, "CONFIG_NET_PPPOE_USERNAME", C::Free},
    {kUsable, kPlainText, 128, 0x0C000050, "CONFIG_NET_PPPOE_PASSWORD", C::Free},
    {kUsable, kPlainText, 32, 0x0C000051, "CONFIG_NET_HTTP_PORT", C::Digits},
    {kUsable, kPlainText, 128, 0x0C000052, "CONFIG_EMAIL_SMTP_SERVER", C::Free},
    {kUsable, kPlainText, 32, 0x0C000053, "CONFIG_EMAIL_SMTP_PORT", C::Digits},
    {kUsable, kPlainText, 128, 0x0C000054, "CONFIG_EMAIL_RECV_ADDR", C::Free},
    {kUsable, kPlainText, 128, 0x0C000055, "CONFIG_EMAIL_SEND_NAME", C::Free},
    {kUsable, kPlainText, 128, 0x0C000056, "CONFIG_EMAIL_SEND_ADDR", C::Free},
    {kUsable, kPlainText, 32, 0x0C000057, "CONFIG_EMAIL_SMTP_AUTH", C::YesNo},
    {kUsable, kPlainText, 128, 0x0C000058, "CONFIG_EMAIL_SEND_LOGIN", C::Free},
    {kUsable, kPlainText, 128, 0x0C000059, "CONFIG_EMAIL_SEND_PASSWORD", C::Free},
    {kUsable, kPlainText, 128, 0x0C00005A, "CONFIG_FTP_SERVER", C::Free},
    {kUsable, kPlainText, 32, 0x0C00005B, "CONFIG_FTP_PORT", C::Digits},
    {kUsable, kPlainText, 128, 0x0C00005C, "CONFIG_FTP_USERNAME", C::Free},
    {kUsable, kPlainText, 128, 0x0C00005D, "CONFIG_FTP_PASSWORD", C::Free},
    {kUsable, kPlainText, 128, 0x0C00005E, "CONFIG_FTP_UPLOADDIR", C::Free},
    {kUsable, kPlainText, 32, 0x0C00005F, "CONFIG_SECURITY_SIPCODEC", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000060, "CONFIG_SECURITY_RTPCODEC1", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000061, "CONFIG_SECURITY_RTPKEY1", C::Free},
    {kUnusable, kPlainText, 32, 0x0C000062, "CONFIG_VIDEO_TYPE", C::Free},
    {kUnusable, kPlainText, 32, 0x0C000063, "CONFIG_VIDEO_MAXWIDTH", C::Digits},
    {kUnusable, kPlainText, 32, 0x0C000064, "CONFIG_VIDEO_MAXHEIGHT", C::Digits},
    {kUnusable, kPlainText, 32, 0x0C000065, "CONFIG_VIDEO_MAXFPS", C::Digits},
    {kUsable, kPlainText, 32, 0x0C000066, "CONFIG_VIDEO_FREQ", C::Freq},
    {kUsable, kPlainText, 32, 0x0C000067, "CONFIG_VIDEO_ENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000068, "CONFIG_VIDEO_FORMAT", C::Format},
    {kUsable, kPlainText, 32, 0x0C000069, "CONFIG_VIDEO_WIDTH", C::Width},
    {kUsable, kPlainText, 32, 0x0C00006A, "CONFIG_VIDEO_HEIGHT", C::Height},
    {kUsable, kPlainText, 32, 0x0C00006B, "CONFIG_VIDEO_FPS", C::Fps},
    {kUsable, kPlainText, 32, 0x0C00006C, "CONFIG_VIDEO_QUALITY", C::Quality},
    {kUsable, kPlainText, 32, 0x0C00006D, "CONFIG_VIDEO_BRIGHTNESS", C::Level},
    {kUsable, kPlainText, 32, 0x0C00006E, "CONFIG_VIDEO_CONTRAST", C::Level},
    {kUsable, kPlainText, 32, 0x0C00006F, "CONFIG_VIDEO_SATURATION", C::Level},
    {kUsable, kPlainText, 32, 0x0C000070, "CONFIG_VIDEO_NIGHTVIEWING", C::Night},
    {kUsable, kPlainText, 32, 0x0C000071, "CONFIG_VIDEO_BANDWIDTH", C::Bandwidth},
    {kUsable, kPlainText, 32, 0x0C000072, "CONFIG_VIDEO_RATECONTROL", C::RateControl},
    {kUsable, kPlainText, 32, 0x0C000073, "CONFIG_VIDEO_INPUTOSDENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000074, "CONFIG_VIDEO_ENABLE_RTPAUHEADER", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000075, "CONFIG_VIDEO_ENABLE_DELAYOPT", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000076, "CONFIG_VIDEO2_ENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000077, "CONFIG_VIDEO2_FORMAT", C::Format},
    {kUsable, kPlainText, 32, 0x0C000078, "CONFIG_VIDEO2_WIDTH", C::Width},
    {kUsable, kPlainText, 32, 0x0C000079, "CONFIG_VIDEO2_HEIGHT", C::Height},
    {kUsable, kPlainText, 32, 0x0C00007A, "CONFIG_VIDEO2_FPS", C::Fps},
    {kUsable, kPlainText, 32, 0x0C00007B, "CONFIG_VIDEO2_QUALITY", C::Quality},
    {kUnusable, kPlainText, 32, 0x0C00007C, "CONFIG_VIDEO2_BRIGHTNESS", C::Level},
    {kUnusable, kPlainText, 32, 0x0C00007D, "CONFIG_VIDEO2_CONTRAST", C::Level},
    {kUnusable, kPlainText, 32, 0x0C00007E, "CONFIG_VIDEO2_SATURATION", C::Level},
    {kUnusable, kPlainText, 32, 0x0C00007F, "CONFIG_VIDEO2_NIGHTVIEWING", C::Night},
    {kUsable, kPlainText, 32, 0x0C000080, "CONFIG_VIDEO2_BANDWIDTH", C::Bandwidth2},
    {kUsable, kPlainText, 32, 0x0C000081, "CONFIG_VIDEO2_RATECONTROL", C::RateControl},
    {kUnusable, kPlainText, 32, 0x0C000082, "CONFIG_VIDEO2_INPUTOSDENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000083, "CONFIG_VIDEO2_ENABLE_RTPAUHEADER", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000084, "CONFIG_VIDEO2_ENABLE_DELAYOPT", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000085, "CONFIG_AUDIO_ENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000086, "CONFIG_AUDIO_ALLAVAILABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000087, "CONFIG_AUDIO_INPUTGAIN", C::Digits},
    {kUsable, kPlainText, 32, 0x0C000088, "CONFIG_ALARM_ENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000089, "CONFIG_DIDO_OUTPUTENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C00008A, "CONFIG_DIDO_OUTPUTDURATION", C::Digits},
    {kUsable, kPlainText, 32, 0x0C00008B, "CONFIG_ALARM_BYDIDO", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C00008C, "CONFIG_DIDO_INPUTACTIVELEVEL", C::ActiveLevel},
    {kUsable, kPlainText, 32, 0x0C00008D, "CONFIG_DIDO_ALARM_INTERVAL", C::Digits},
    {kUsable, kPlainText, 32, 0x0C00008E, "CONFIG_DIDO_BEGINHOUR", C::Hour},
    {kUsable, kPlainText, 32, 0x0C00008F, "CONFIG_DIDO_BEGINMIN", C::Minute},
    {kUsable, kPlainText, 32, 0x0C000090, "CONFIG_DIDO_ENDHOUR", C::Hour},
    {kUsable, kPlainText, 32, 0x0C000091, "CONFIG_DIDO_ENDMIN", C::Minute},
    {kUsable, kPlainText, 32, 0x0C000092, "CONFIG_ALARM_BYMOTION", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C000093, "CONFIG_MOTION_SENSITIVITY", C::Sensitivity},
    {kUsable, kPlainText, 32, 0x0C000094, "CONFIG_MOTION_ALARM_INTERVAL", C::Digits},
    {kUsable, kPlainText, 32, 0x0C000095, "CONFIG_MOTION_BEGINHOUR", C::Hour},
    {kUsable, kPlainText, 32, 0x0C000096, "CONFIG_MOTION_BEGINMIN", C::Minute},
    {kUsable, kPlainText, 32, 0x0C000097, "CONFIG_MOTION_ENDHOUR", C::Hour},
    {kUsable, kPlainText, 32, 0x0C000098, "CONFIG_MOTION_ENDMIN", C::Minute},
    {kUsable, kPlainText, 32, 0x0C000099, "CONFIG_MOTION_LEFT_POS", C::Position},
    {kUsable, kPlainText, 32, 0x0C00009A, "CONFIG_MOTION_TOP_POS", C::Position},
    {kUsable, kPlainText, 32, 0x0C00009B, "CONFIG_MOTION_RIGHT_POS", C::Position},
    {kUsable, kPlainText, 32, 0x0C00009C, "CONFIG_MOTION_BOTTOM_POS", C::Position},
    {kUsable, kPlainText, 32, 0x0C00009D, "CONFIG_SNAPSHOT_VIDEOENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C00009E, "CONFIG_SNAPSHOT_IMAGEENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C00009F, "CONFIG_SNAPSHOT_BYMOTION", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000A0, "CONFIG_SNAPSHOT_BYDIDO", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000A1, "CONFIG_SNAPSHOT_BYTIME", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000A2, "CONFIG_SNAPSHOT_VIDEO_PREALARM", C::VideoAlarm},
    {kUsable, kPlainText, 32, 0x0C0000A3, "CONFIG_SNAPSHOT_VIDEO_POSTALARM", C::VideoAlarm},
    {kUsable, kPlainText, 32, 0x0C0000A4, "CONFIG_SNAPSHOT_VIDEO_MAXSIZE", C::MaxSize},
    {kUsable, kPlainText, 32, 0x0C0000A5, "CONFIG_SNAPSHOT_IMAGE_WIDTH", C::Width},
    {kUsable, kPlainText, 32, 0x0C0000A6, "CONFIG_SNAPSHOT_IMAGE_HEIGHT", C::Height},
    {kUsable, kPlainText, 32, 0x0C0000A7, "CONFIG_SNAPSHOT_IMAGE_QUALITY", C::Quality},
    {kUsable, kPlainText, 32, 0x0C0000A8, "CONFIG_SNAPSHOT_INPUTOSDENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000A9, "CONFIG_SNAPSHOT_IMAGE_PREALARM", C::ImageAlarm},
    {kUsable, kPlainText, 32, 0x0C0000AA, "CONFIG_SNAPSHOT_IMAGE_POSTALARM", C::ImageAlarm},
    {kUsable, kPlainText, 32, 0x0C0000AB, "CONFIG_SNAPSHOT_IMAGE_MAXSIZE", C::MaxSize},
    {kUsable, kPlainText, 32, 0x0C0000AC, "CONFIG_SNAPSHOT_ONSUN", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000AD, "CONFIG_SNAPSHOT_ONMON", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000AE, "CONFIG_SNAPSHOT_ONTUE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000AF, "CONFIG_SNAPSHOT_ONWED", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000B0, "CONFIG_SNAPSHOT_ONTHU", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000B1, "CONFIG_SNAPSHOT_ONFRI", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000B2, "CONFIG_SNAPSHOT_ONSAT", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000B3, "CONFIG_SNAPSHOT_ALLTIME", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000B4, "CONFIG_SNAPSHOT_BEGINHOUR", C::Hour},
    {kUsable, kPlainText, 32, 0x0C0000B5, "CONFIG_SNAPSHOT_BEGINMIN", C::Minute},
    {kUsable, kPlainText, 32, 0x0C0000B6, "CONFIG_SNAPSHOT_ENDHOUR", C::Hour},
    {kUsable, kPlainText, 32, 0x0C0000B7, "CONFIG_SNAPSHOT_ENDMIN", C::Minute},
    {kUsable, kPlainText, 32, 0x0C0000B8, "CONFIG_SNAPSHOT_INTERVAL", C::Interval},
    {kUnusable, kPlainText, 32, 0x0C0000B9, "CONFIG_IMAGE_UPLOAD_TO_SERVER", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000BA, "CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000BB, "CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000BC, "CONFIG_IMAGE_SEND_BYFTP", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000BD, "CONFIG_IMAGE_SEND_BYEMAIL", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000BE, "CONFIG_PTZCONTROL_ENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000BF, "CONFIG_PTZCONTROL_SPEED", C::Quality},
    {kUsable, kPlainText, 32, 0x0C0000C0, "CONFIG_PTZCONTROL_STEP", C::Quality},
    {kUnusable, kPlainText, 128, 0x0C0000C1, "CONFIG_ADMIN_USERNAME", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000C2, "CONFIG_ADMIN_PASSWORD", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000C3, "CONFIG_USER_USERNAME1", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000C4, "CONFIG_USER_PASSWORD1", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000C5, "CONFIG_USER_USERNAME2", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000C6, "CONFIG_USER_PASSWORD2", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000C7, "CONFIG_USER_USERNAME3", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000C8, "CONFIG_USER_PASSWORD3", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000C9, "CONFIG_USER_USERNAME4", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000CA, "CONFIG_USER_PASSWORD4", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000CB, "CONFIG_USER_USERNAME5", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000CC, "CONFIG_USER_PASSWORD5", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000CD, "CONFIG_USER_USERNAME6", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000CE, "CONFIG_USER_PASSWORD6", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000CF, "CONFIG_USER_USERNAME7", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000D0, "CONFIG_USER_PASSWORD7", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000D1, "CONFIG_USER_USERNAME8", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000D2, "CONFIG_USER_PASSWORD8", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000D3, "CONFIG_USER_USERNAME9", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000D4, "CONFIG_USER_PASSWORD9", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000D5, "CONFIG_USER_USERNAME10", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000D6, "CONFIG_USER_PASSWORD10", C::Account},
    {kUnusable, kPlainText, 128, 0x0C0000D7, "CONFIG_PRODUCT_RESERVED1", C::Free},
    {kUnusable, kPlainText, 128, 0x0C0000D8, "CONFIG_PRODUCT_RESERVED2", C::Free},
    {kUsable, kPlainText, 32, 0x0C0000D9, "CONFIG_AUDIO_OUTPUT_ENABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000DA, "CONFIG_AUDIO_OUTPUT_ALLAVAILABLE", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000DB, "CONFIG_AUDIO_OUTPUTGAIN", C::Digits},
    {kUsable, kPlainText, 32, 0x0C0000DC, "CONFIG_AUDIO_OPTIONS", C::Digits},
    {kUsable, kPlainText, 32, 0x0C0000DD, "CONFIG_DIDO_NOTIFY", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000DE, "CONFIG_DIDO_NOTIFY_INTERVAL", C::Digits},
    {kUsable, kPlainText, 32, 0x0C0000DF, "CONFIG_MOTION_NOTIFY", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000E0, "CONFIG_MOTION_NOTIFY_INTERVAL", C::Digits},
    {kUsable, kPlainText, 128, 0x0C0000E1, "CONFIG_USER_EXT1", C::Free},
    {kUsable, kPlainText, 128, 0x0C0000E2, "CONFIG_USER_EXT2", C::Free},
    {kUsable, kPlainText, 32, 0x0C0000E3, "CONFIG_EMAIL_SMTP_SECURITY", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000E4, "CONFIG_EMAIL_SMTP_SSL", C::YesNo},
    {kUsable, kPlainText, 32, 0x0C0000E5, "CONFIG_EMAIL_SMTP_MODE", C::Digits},
    {kUsable, kPlainText, 32, 0x0C0000E6, "CONFIG_VIDEO_MFLIP", C::Flip},
};

// A row added to or taken from either block needs the matching count changed too, or the build
// stops here. With 48 remote and 219 local rows the table has 267.
static_assert(std::size(kRows) == kRemoteEntryRows + kLocalEntryRows);
// The last remote row must carry the id its position gives: 0xFD000006 + 48 - 1 = 0xFD000035. A
// row put in without renumbering those after it shows up here.
static_assert(kRows[kRemoteEntryRows - 1].id == kRemoteEntryFirstId + kRemoteEntryRows - 1);
// The type 12 block must start right where the remote one ends, since localEntryRow passes
// kRemoteEntryRows as its first index: position 48 holds 0x0C00000C.
static_assert(kRows[kRemoteEntryRows].id == kLocalEntryFirstId);
// The same test for the end of the second block: 0x0C00000C + 219 - 1 = 0x0C0000E6. The asserts
// look at the ends of the blocks, so the ids in between have to be kept consecutive by hand.
static_assert(kRows[std::size(kRows) - 1].id == kLocalEntryFirstId + kLocalEntryRows - 1);

// In the order of EntryCheck.
constexpr EntryValueRule kRules[] = {
    {nullptr, nullptr, kForbidden},                                                             // Free
    {nullptr, nullptr, kForbiddenWithColon},                                                    // Account
    {nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.", kForbidden}, // Charset
    {nullptr, "0123456789+-", kForbidden},                                                      // Timezone
    {nullptr, "0123456789ABCDEFabcdef:", kForbidden},                                           // Mac
    {nullptr, "0123456789.", kForbidden},                                                       // Ip
    {nullptr, kDigits, kForbidden},                                                             // Digits
    {"<1026-30000>", kDigits, kForbidden},                                                      // LocalPort
    {"<1-30>", kDigits, kForbidden},                                                            // Fps
    {"<0-255>", kDigits, kForbidden},                                                           // Level
    {"<0-23>", kDigits, kForbidden},                                                            // Hour
    {"<0-59>", kDigits, kForbidden},                                                            // Minute
    {"<0-10>", kDigits, kForbidden},                                                            // Sensitivity
    {"<0-100>", kDigits, kForbidden},                                                           // Position
    {"NONE|WEP|WPA-PSK", nullptr, kForbidden},                                                  // Security
    {"OpenSystem|SharedKey", nullptr, kForbidden},                                              // WepAuth
    {"-1|1M|2M|5.5M|11M|6M|9M|12M|18M|24M|36M|48M|54M", nullptr, kForbidden},                   // Bitrate
    {"50|60", nullptr, kForbidden},                                                             // Freq
    {"MPEG4|H264", nullptr, kForbidden},                                                        // Format
    {"1280|640|320|160", nullptr, kForbidden},                                                  // Width
    {"720|480|360|240|128|120|112", nullptr, kForbidden},                                       // Height
    {"1|2|3|4|5", nullptr, kForbidden},                                                         // Quality
    {"0|1|2", nullptr, kForbidden},                                                             // Night
    {"128|192|256|384|512|768|1024|1536|2048|0", nullptr, kForbidden},                          // Bandwidth
    {"32|64|128|192|256|0", nullptr, kForbidden},                                               // Bandwidth2
    {"bitrate|quality", nullptr, kForbidden},                                                   // RateControl
    {"0|1", nullptr, kForbidden},                                                               // ActiveLevel
    {"3|5|10", nullptr, kForbidden},                                                            // VideoAlarm
    {"256|512|1024|1536|2048|0", nullptr, kForbidden},                                          // MaxSize
    {"1|2|3", nullptr, kForbidden},                                                             // ImageAlarm
    {"1|60|3600", nullptr, kForbidden},                                                         // Interval
    {"0|1|2|3", nullptr, kForbidden},                                                           // Flip
    {"yes|no", nullptr, kForbidden},                                                            // YesNo
};
// A rule is reached by the number of its EntryCheck, and YesNo must be the index of the last one.
// A new check needs its rule at the same position and belongs before YesNo, or this assert has to
// name the new last check. The count is compared here, not the order.
static_assert(std::size(kRules) == static_cast<size_t>(EntryCheck::YesNo) + 1);

// Both lookups come through here: `first` is the table index of a block's first row and `count`
// the length of the block, so an id of one block cannot give a row of the other.
const ConfigEntryRow* rowIn(uint32_t id, uint32_t firstId, size_t first, size_t count) {
    // For the local block, 0x0C000001 lies below the first id and 0x0C0000E7 just past the end:
    // 0xE7 - 0x0C is 219, while the last offset is 218. Both give null.
    if (id < firstId || id - firstId >= count) return nullptr;
    // Id 0x0C00000E lies 2 after 0x0C00000C, so it gives index 48 + 2 = 50,
    // CONFIG_DATETIME_NTP_AUTOSYNC.
    return &kRows[first + (id - firstId)];
}

// A value that is one whole decimal number within [lo, hi]: digits only, leading zeros allowed.
bool decimalWithin(const char* value, long lo, long hi) {
    // An empty text would come out as the number 0; matchesEntryList returns before one can get
    // here.
    long number = 0;
    for (const char* p = value; *p; ++p) {
        // Signs, spaces and letters end the check at once, so "+5" and "5 " are refused even where
        // 5 is in range.
        if (*p < '0' || *p > '9') return false;
        number = number * 10 + (*p - '0');
        // Further digits never make the number smaller, so the first step past hi settles it:
        // "0999" against <0-23> runs 0, 9, 99 and stops before its last digit. hi is at most 30000
        // in these rules, so no step goes over 300009.
        if (number > hi) return false; // also keeps the sum from growing past any bound
    }
    // lo can be judged only at the end of the text: "1027" passes through 1, 10 and 102, all below
    // 1026, before it is in range.
    return number >= lo;
}

// lo and hi of an item "<lo-hi>" that is the whole list; false for any other list.
bool rangeOf(const char* list, long* lo, long* hi) {
    // `end` starts at 0 and is written by %n only when the closing '>' was matched too, which
    // tells a full range from one that breaks off.
    int first = 0, last = 0, end = 0;
    // sscanf counts the two numbers but not %n, so a result of 2 alone would accept "<1-30" as
    // well. For "<1026-30000>" end becomes 12, the position of the NUL; with more text after the
    // '>' another character stands there and the list is no range. A choice list such as "50|60"
    // fails at its first character, for want of the '<'.
    if (std::sscanf(list, "<%d-%d>%n", &first, &last, &end) != 2 || end == 0 || list[end] != '\0') return false;
    *lo = first;
    *hi = last;
    return true;
}

// A UTF-8 character cut in two at the end of the text goes: the camera could read no request
// that carries it.
void dropCutCharacter(std::string& text) {
    size_t lead = text.size();
    // Walks back to the byte that starts the last character. Four steps are enough because a UTF-8
    // character has at most four bytes; if all four are continuation bytes, no start is found and
    // the text is left as it is.
    for (int back = 0; back < 4 && lead > 0; ++back) {
        // Plain char can be signed; 0xE4 would then be negative and fail the >= comparisons below.
        const unsigned char c = static_cast<unsigned char>(text[--lead]);
        if ((c & 0xC0) == 0x80) continue;
        // The first byte tells how long the whole character is: from 0xF0 four bytes, from 0xE0
        // three, from 0xC0 two, and one for anything lower. Bytes 0x80 to 0xBF do not get this
        // far, as the line above skips them.
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // size() - lead is the number of bytes present. With E4 BD at the end, 2 of 3 are there,
        // so both go; with E4 BD A0 the character is whole and stays. The cut falls at the first
        // byte, since that byte alone would be just as unreadable.
        if (text.size() - lead < length) text.resize(lead);
        return;
    }
}

} // namespace

// Gives the rows of both blocks, remote ones first and unusable ones included, so a caller that
// offers entries has to look at `usage` itself. The table is static: the span and pointers to its
// rows stay valid as long as the program runs.
std::span<const ConfigEntryRow> configEntryTable() {
    return kRows;
}

// Null for an id outside the remote block, type 12 ids among them. Some names, such as
// CONFIG_VIDEO_FREQ, stand in both blocks under different ids, so a name alone does not tell which
// row is meant.
const ConfigEntryRow* remoteEntryRow(uint32_t id) {
    return rowIn(id, kRemoteEntryFirstId, 0, kRemoteEntryRows);
}

// Null for an id outside the type 12 block. The common items 1 to 11 have no row, as the block
// starts at 12; addEntryItem sorts them out before it asks. An unusable row is returned like any
// other and refused later, by checkEntryValue.
const ConfigEntryRow* localEntryRow(uint32_t id) {
    return rowIn(id, kLocalEntryFirstId, kRemoteEntryRows, kLocalEntryRows);
}

// The check is used as an index without a range test, so it must be one of the enumerators. The
// rule returned is static and is not the caller's to free.
const EntryValueRule& entryValueRule(EntryCheck check) {
    return kRules[static_cast<size_t>(check)];
}

// A list has one of two forms: a single range in angle brackets, compared as a number, or choices
// set apart by '|', compared by CheckTextOfList. The value must not be null, as its first
// character is read at once.
bool matchesEntryList(const char* value, const char* list) {
    long lo = 0, hi = 0;
    // The camera reads a range value as decimal: "0999" is not 0, "030" is 30.
    if (!*value) return true; // as CheckTextOfList: an empty value is no value to check
    if (rangeOf(list, &lo, &hi)) return decimalWithin(value, lo, hi);
    // A result of 0 means that the value fits the list. A list that joined a range with choices
    // would land here too, because rangeOf accepts a range only when it is the whole list.
    return CheckTextOfList(value, list, 0) == 0;
}

// The tests run in a fixed order: usage, character set, the rule's list, its allowed characters,
// its forbidden ones. Each refuses with the same code, so the caller does not learn which one
// failed. A value over the size cap is no error: it is shortened and the result is still
// CONFIG_OK. For CONFIG_VIDEO_FPS, "25" passes the range <1-30> and the digits and is kept, while
// "31" fails at the range.
int32_t checkEntryValue(const ConfigEntryRow& row, const char* value, std::string* kept) {
    if (!(row.usage & kEntryUsable)) return CONFIG_ERROR_ARGUMENT;
    // Emptied before the value is tested, so a refusal further down leaves no older text with the
    // caller. Only an unusable row returns with `kept` untouched.
    kept->clear();
    // Null and "" are accepted for any usable row, whatever its rule, and `kept` stays empty; this
    // lets an entry be listed just to ask the camera for its value. A kEntryNoValue row takes any
    // text but drops it unchecked.
    if (!value || !*value || (row.usage & kEntryNoValue)) return CONFIG_OK;
    const bool localText = (row.textFlags & kEntryLocalText) != 0;
    // A null list or allowed set means that the test is left out. Rules with a range have both,
    // the range and the digits; rules with choices have no allowed set.
    const EntryValueRule& rule = entryValueRule(row.check);
    // Local text skips this test because its bytes are in the local encoding and are converted
    // further down.
    if (!localText && CheckTextOfIndependentCharSet(value) != 0) return CONFIG_ERROR_ARGUMENT;
    if (rule.list && !matchesEntryList(value, rule.list)) return CONFIG_ERROR_ARGUMENT;
    // Looks at the characters, not at how they are put together: a CONFIG_DATETIME_TIMEZONE value
    // may hold digits, '+' and '-', and a single letter makes it fail.
    if (rule.allowed && CheckTextOfChars(value, rule.allowed) != 0) return CONFIG_ERROR_ARGUMENT;
    // Runs on the text as the caller gave it, before the conversion to UTF-8. For Free rows, the
    // camera name among them, it is the only test their rule asks for.
    if (rule.forbidden && CheckTextOutOfChars(value, rule.forbidden) != 0) return CONFIG_ERROR_ARGUMENT;
    *kept = localText ? localToUtf8(value) : std::string(value);
    // The cap counts bytes of the kept form, so it comes after the conversion, which can change
    // the length. The row's maxLength plays no part here; ConfigEntryList uses it to reckon the
    // size of a message.
    if (kept->size() > kKeptValueBytes) kept->resize(kKeptValueBytes);
    // Must follow the resize, since the cap can fall inside a character of several bytes. A text
    // that was not shortened keeps its last character if that is whole.
    if (localText) dropCutCharacter(*kept);
    return CONFIG_OK;
}

} // namespace devsetup
