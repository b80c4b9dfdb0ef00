#pragma once
// What both demo worlds (the macOS application's and the Windows application's) do alike: the stop
// on SIGTERM or SIGINT, the clip cache's check, the kamailio lines of a SIP account, the cameras'
// registering sipps, the atomic state file and the servers' summary printed after the end.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudService.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"

namespace vq::peers::world {

// SIGTERM and SIGINT ask the world to stop (stopAsked() turns true); SIGPIPE is ignored and stdout
// is line-buffered, so the script running the world reads each line as it comes.
void catchStop();
bool stopAsked();

// A file that exists and is not empty (a clip made by an earlier run).
bool fileExists(const std::string& path);
// The file at path made by make (given a path of its own beside it, with the same extension) and
// renamed into place, unless it is there already: two worlds starting at once in one build folder
// never read a file the other is still writing.
bool makeOnce(const std::string& path, const std::function<bool(const std::string&)>& make);

// The kamailio configuration's line giving a SIP user its password.
std::string sipUserLine(const std::string& user, const std::string& password);

// A sipp (camera_register.xml) registering the SIP user with digest at the SIP server on
// 127.0.0.1:sipPort for expiresSec, again every refreshMs, until it is stopped; nullptr, with
// sipp's log in *why, when it did not start.
std::unique_ptr<vq::test::Sipp> startRegistration(int sipPort, const std::string& user, const std::string& password,
                                                  int expiresSec, int refreshMs, std::string* why);

// The pids separated by blanks, as the state file's WORLD_PIDS names them.
std::string pidList(const std::vector<pid_t>& pids);
// The state file's text written to a file beside it and renamed over it, so the script reading
// it never sees half of it.
bool writeStateFile(const std::string& path, const std::string& text);

// The SIP server's VQ- log lines, then "cloud: logins N logouts M": the requests `is` takes for
// the transaction of that name.
void printServerSummary(const vq::test::Kamailio& kamailio, const vq::test::CloudService& cloud,
                        const std::function<bool(const vq::test::CloudService::Request&, const std::string&)>& is);

} // namespace vq::peers::world
