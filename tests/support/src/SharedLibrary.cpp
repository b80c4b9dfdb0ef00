/*
 * Lists the symbols a shared library exports, by running nm on it and keeping the third word of
 * each line; the set is also empty when nm fails.
 */
#include "testsupport/SharedLibrary.h"

#include <sstream>

#include "testsupport/ChildProcess.h"

namespace vq::test {

std::set<std::string> definedExports(const std::string& path) {
    std::set<std::string> names;
    std::string out;
    if (ChildProcess::run({"nm", "-D", "--defined-only", path}, 30000, &out, false) != 0) return names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string address, kind, name;
        // A line with fewer than three words is passed over, and a name listed twice is kept once.
        if (words >> address >> kind >> name) names.insert(name);
    }
    return names;
}

} // namespace vq::test
