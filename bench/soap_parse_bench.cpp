// Reading a device-list answer: SoapParser::parse (document, paths, six tables) against the bare
// libxml2 parse of the same text, so the cost of the tables and paths shows as a ratio.
#include "BenchRatio.h"

#include <libxml/parser.h>

#include <string>

#include "session/SoapParser.h"

namespace {

// An answer in the shape the service's SOAP runtime writes it: no whitespace, every record full.
std::string answer(int cameras) {
    // The text is plain ASCII, so the UTF-8 in the declaration and the GBK in CharSet give the
    // same characters. UserDeviceList is left open here for the records that follow.
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:ns1=\"http://www.example.com/UserService/\"><SOAP-ENV:Body><ns1:UserOperationResponse><WSResponse>"
        "<Version>1.0.0</Version><CharSet>GBK</CharSet><TransactionName>QueryUserDeviceList</TransactionName>"
        "<Random>0123456789abcdef0123456789abcdef</Random><ErrorInfo><Code>0</Code><Description>OK</Description>"
        "</ErrorInfo><SessionID>3f2a9c</SessionID><UserConfigInfo><SipServer><Name>sip</Name><Domain>sip.example"
        "</Domain><IP>10.0.0.1</IP><Port>5060</Port></SipServer><Account>acct</Account></UserConfigInfo>"
        "<UserDeviceList>";
    for (int i = 0; i < cameras; ++i) {
        std::string n = std::to_string(i);
        // The escaped ampersand gives the parser an entity to resolve in each name: camera 7 reads
        // as "Camera 7 & co".
        s += "<Item><EquipNo>CAM" + n + "</EquipNo><Name>Camera " + n +
             " &amp; co</Name><DevAttr>0</DevAttr>"
             "<Account>sip" +
             n + "</Account><Online>" + std::to_string(i % 2) +
             "</Online><Platform>1</Platform>"
             "<HwCaps>15</HwCaps><CurrentFirmwareVersion>1.2.3</CurrentFirmwareVersion><OEMID>0</OEMID><NAT>1</NAT>"
             "<Hairpin>0</Hairpin><LocalAddrInfo>192.168.1." +
             std::to_string(i % 250) +
             "</LocalAddrInfo>"
             "<SipIpAddr>10.0.0.2</SipIpAddr><SipPort>5060</SipPort><SipServer><Name>s" +
             n +
             "</Name><Domain>d"
             "</Domain><IP>10.0.1.1</IP><Port>5060</Port></SipServer><SipServerEx1><Name>x</Name><Domain>d</Domain>"
             "<IP>10.0.1.2</IP><Port>5060</Port></SipServerEx1><StunServer><Server>10.0.2.1</Server><Port>3478"
             "</Port></StunServer></Item>";
    }
    // Closes what the opening text left open, innermost first; without it the answer is not
    // well-formed XML, even with no cameras.
    s += "</UserDeviceList></WSResponse></ns1:UserOperationResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return s;
}

void BM_SoapParserParse(benchmark::State& state) {
    // Built before the loop, so that assembling the text is not timed.
    const std::string text = answer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh parser each round, so its construction and destruction count in the time and no
        // tables carry over.
        vq::sdk::SoapParser p;
        bool ok = p.parse(text);
        benchmark::DoNotOptimize(ok);
        // A parse that lost records would look fast; the count must equal the argument for the run
        // to stand.
        if (p.getDeviceAmount() != state.range(0)) state.SkipWithError("wrong camera count");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Libxml2BareParse(benchmark::State& state) {
    const std::string text = answer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The caller owns the returned tree, so freeing it is timed too, as the parser's cleanup
        // is above. NONET keeps libxml2 off the network.
        xmlDoc* d = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        benchmark::DoNotOptimize(d);
        xmlFreeDoc(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

} // namespace

// The argument becomes part of the run's name, as in BM_SoapParserParse/100, and the ratios below
// look runs up by that name.
BENCHMARK(BM_SoapParserParse)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_Libxml2BareParse)->Arg(1)->Arg(100)->Arg(1000);

namespace {
// Times: the parse against the bare one, so within 1.5 times means at least 1/1.5 here.
const bool kRatios = [] {
    // With 1000 cameras, a bare parse of 2 ms allows SoapParser 3 ms, since 2 / 3 is 1 / 1.5. The
    // smaller sizes pass 0, which a ratio of times cannot fall below.
    for (int n : {1, 100, 1000})
        vqbench::ratio("bare libxml2 parse time / SoapParser::parse, " + std::to_string(n) + " cameras",
                       "BM_SoapParserParse/" + std::to_string(n), "BM_Libxml2BareParse/" + std::to_string(n),
                       "real_time", n == 1000 ? 1 / 1.5 : 0);
    // The value only gives the constant an initializer, so that the ratios are registered before
    // main runs.
    return true;
}();
} // namespace

VQ_BENCHMARK_MAIN();
