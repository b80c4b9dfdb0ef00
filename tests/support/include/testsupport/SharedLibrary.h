// What a shared library of the tree exports, as the dynamic linker sees it.
#pragma once

#include <set>
#include <string>

namespace vq::test {

// The names of the defined dynamic symbols of the library at path (`nm -D --defined-only`);
// empty when it cannot be read.
std::set<std::string> definedExports(const std::string& path);

} // namespace vq::test
