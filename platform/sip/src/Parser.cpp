#include "sip/Parser.h"

#include <osipparser2/osip_parser.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vq::sip {

namespace {

void silent(const char*, int, osip_trace_level_t, const char*, va_list) {}

void toStderr(const char* file, int line, osip_trace_level_t level, const char* fmt, va_list ap) {
    std::fprintf(stderr, "osip %d %s:%d: ", static_cast<int>(level), file ? file : "", line);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
}

bool traceWanted() {
    const char* v = std::getenv("VQ_SIP_TRACE");
    return v && *v && std::strcmp(v, "0") != 0;
}

} // namespace

void initParser() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Without a function of its own libosip2 writes its trace to standard output.
        if (traceWanted())
            osip_trace_initialize_func(END_TRACE_LEVEL, toStderr);
        else
            osip_trace_initialize_func(TRACE_LEVEL0, silent); // no level on, and nothing printed

        parser_init();
    });
}

} // namespace vq::sip
