/*
 * Runs sipp on one scenario at a time. The scenario's template is read from the source tree,
 * filled in and written to the object's own directory, and sipp plays that copy on a loopback port
 * picked at construction. Its output and logs go to the same directory, from which log() puts them
 * together.
 */
#include "testsupport/Sipp.h"

#include "testsupport/Udp.h"

namespace vq::test {

Sipp::Sipp(std::string scenarioDir) : scenarioDir_(sourcePath(scenarioDir)), port_(freeUdpPort()) {}

Sipp::~Sipp() {
    process_.stop();
}

bool Sipp::start(const std::string& name, const Substitutions& values, const std::string& remote, double timeoutSec) {
    Run run;
    run.values = values;
    run.remote = remote;
    run.timeoutSec = timeoutSec;
    return startWith(name, run);
}

bool Sipp::startWith(const std::string& name, const Run& run) {
    // A second start is refused while sipp runs, since both runs would use the same port and log
    // files.
    if (dir_.path().empty() || port_ == 0 || process_.running()) return false;
    std::string scenario = readFile(scenarioDir_ + "/" + name + ".xml");
    // readFile() gives an empty text for a missing file too, so a wrong scenario name ends here.
    if (scenario.empty()) return false;
    const std::string path = dir_.file(name + ".xml");
    if (!writeFile(path, fillTemplate(scenario, run.values))) return false;

    std::vector<std::string> args = {"sipp"};
    if (!run.remote.empty()) args.push_back(run.remote);
    for (const std::string& a : {std::string("-sf"), path, std::string("-i"), std::string("127.0.0.1"),
                                 std::string("-p"), std::to_string(port_)})
        args.push_back(a);
    if (run.calls > 0) {
        args.emplace_back("-m");
        args.push_back(std::to_string(run.calls));
    }
    for (const char* a : {"-nostdin", "-trace_msg", "-trace_err", "-message_file"})
        args.emplace_back(a);
    args.push_back(dir_.file("messages.log"));
    args.emplace_back("-error_file");
    args.push_back(dir_.file("errors.log"));
    if (run.timeoutSec > 0) {
        args.emplace_back("-timeout_error");
        args.emplace_back("-timeout");
        // Whole seconds only, the fraction is cut: 2.5 becomes "2s".
        args.push_back(std::to_string(static_cast<int>(run.timeoutSec)) + "s");
    }
    args.insert(args.end(), run.extra.begin(), run.extra.end());

    ChildProcess::Options o;
    o.output = ChildProcess::Output::File;
    o.logPath = dir_.file("stdout.log");
    if (!process_.start(args, o)) return false;
    // Up once it listens; a scenario that already ended well needed no more.
    return process_.waitUdpBound(port_, 5000, "127.0.0.1") || process_.wait(0) == 0;
}

int Sipp::wait(double maxSec) {
    const int code = process_.wait(static_cast<int>(maxSec * 1000));
    // Still running at the limit: sipp is stopped, but the caller gets the negative code of the
    // wait, not the one the stop caused.
    if (code < 0) process_.stop();
    return code;
}

std::string Sipp::log() const {
    // A log that was not written adds nothing to the text.
    return readFile(dir_.file("stdout.log")) + readFile(dir_.file("errors.log")) + readFile(dir_.file("messages.log"));
}

} // namespace vq::test
