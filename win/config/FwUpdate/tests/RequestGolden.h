#pragma once
// The request header block as the camera receives it, typed out here on its own so the tests
// compare the library's bytes with text they did not make.
#include <string>

namespace fwtest {

// The lines every request carries between its request line and Host.
inline const std::string kFixedLines =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/msword, application/vnd.ms-excel, application/vnd.ms-powerpoint, application/x-ms-application, "
    "application/x-ms-xbap, application/vnd.ms-xpsdocument, application/xaml+xml, */*\r\n"
    "Accept-Language: en-US\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.4506.2152; .NET CLR 3.5.30729)\r\n";

// Request line, the fixed lines, Host, Connection and Cache-Control; then the caller's Authorization
// and extra lines, and the blank line.
inline std::string headerBlock(const std::string& requestLine, const std::string& host,
                               const std::string& authorization, const std::string& extra) {
    std::string block = requestLine + "\r\n" + kFixedLines + "Host: " + host +
                        "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    if (!authorization.empty()) block += "Authorization: Basic " + authorization + "\r\n";
    return block + extra + "\r\n";
}

} // namespace fwtest
