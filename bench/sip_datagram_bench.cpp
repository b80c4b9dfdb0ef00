// Cost of what the stack does with an incoming MESSAGE (parse, checks, server transaction, event,
// answer) against the bare libosip2 parse of the same datagram, measured in the same run.
#include "sip/Parser.h"
#include "sip/eXosip.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string message(int i, int viaPort) {
    const std::string body = "<ipcam><operation>notify</operation><params><status>1</status></params></ipcam>";
    return "MESSAGE sip:client@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(viaPort) +
           ";branch=z9hG4bKb" + std::to_string(i) + "\r\nFrom: <sip:camera@127.0.0.1>;tag=" + std::to_string(i) +
           "\r\nTo: <sip:client@127.0.0.1>\r\nCall-ID: bench" + std::to_string(i) +
           "@127.0.0.1\r\nCSeq: 1 MESSAGE\r\nCType: Notify\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

void BareParse(benchmark::State& st) {
    vq::sip::initParser(); // the stack does this in eXosip_init
    const std::string m = message(1, 9);
    for (auto _ : st) {
        osip_message_t* msg = nullptr;
        osip_message_init(&msg);
        benchmark::DoNotOptimize(osip_message_parse(msg, m.data(), m.size()));
        osip_message_free(msg);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * m.size()));
}

void StackHandlesMessage(benchmark::State& st) {
    eXosip_t* ctx = eXosip_malloc();
    eXosip_init(ctx); // no socket: the answers are built and handed to a transport that refuses them
    // Answered transactions leave after 64 x T1; a short T1 keeps the run at a steady number of
    // live transactions instead of one that grows with the iteration count.
    const int t1Ms = 1;
    eXosip_set_option(ctx, EXOSIP_OPT_SET_T1, &t1Ms);
    int i = 0;
    size_t bytes = 0;
    for (auto _ : st) {
        const std::string m = message(i++, 9);
        bytes += m.size();
        eXosip_process_datagram(ctx, m.data(), m.size(), nullptr, 0);
        eXosip_event_t* e = eXosip_event_wait(ctx, 0, 0);
        if (e) {
            eXosip_message_send_answer(ctx, e->tid, 200, nullptr);
            eXosip_event_free(e);
        }
    }
    st.SetBytesProcessed(static_cast<int64_t>(bytes));
    eXosip_quit(ctx);
}

} // namespace

BENCHMARK(BareParse);
BENCHMARK(StackHandlesMessage);
BENCHMARK_MAIN();
