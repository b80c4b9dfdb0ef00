#include "Frame.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "Copy.h"
#include "Hashing.h"
#include "Locale.h"
#include "Settings.h"
#include "TextConv.h"
#include "httpda.h"

namespace vq::wsagent {

namespace {

constexpr const char* kUserAgent = "qSOAP/1.0";
constexpr const char* kDefaultOemId = "0";
constexpr size_t kNamespaceCount = 5;          // SOAP-ENV, SOAP-ENC, xsi, xsd, ns1
constexpr size_t kServiceNamespace = 4;        // ns1
constexpr ULONG64 kMaxAnswerBytes = 16u << 20; // the URL loader's limit too

// Argument positions of the shared head and tail (0-based).
enum Lead : size_t {
    kEndpoint,
    kSoapAction,
    kUserName,
    kPassword,
    kSessionId,
    kLocaleName,
    kCharSetName,
    kVersion,
    kTransactionName,
    kRandom
};

bool empty(const char* s) {
    return !s || !*s;
}

// Header values are written into the request as they are: a byte that could end the line (or,
// in the quoted SOAPAction and Digest user name, the quotes) would let a caller's text add headers.
bool headerSafe(const char* s, bool quoted) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); p && *p; ++p)
        if (*p < 0x20 || *p == 0x7F || (quoted && (*p == '"' || *p == '\\'))) return false;
    return true;
}

// A write to a socket the service has closed raises SIGPIPE, which must not end the caller's
// process: it is held back on this thread for the call and a pending one is taken away.
class SigpipeHold {
public:
    SigpipeHold() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
    }
    ~SigpipeHold() {
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{};
            sigtimedwait(&pipe_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

private:
    sigset_t pipe_, saved_;
    bool wasPending_ = false;
};

// What the context's callbacks need; soap->user points here.
struct CallState {
    int (*nextPostHeader)(struct soap*, const char*, const char*) = nullptr;
    size_t (*nextRecv)(struct soap*, char*, size_t) = nullptr;
    bool streamEnded = false; // a receive found the connection closed or timed out
    MemoryWire* wire = nullptr;
    int wireFd = -1; // stands for the socket of a memory wire
    CallState() = default;
    CallState(const CallState&) = delete;
    CallState& operator=(const CallState&) = delete;
    ~CallState() {
        if (wireFd >= 0) close(wireFd);
    }
};

CallState& state(struct soap* soap) {
    return *static_cast<CallState*>(soap->user);
}

// Chained after the Digest plug-in: our User-Agent, and no Accept-Encoding (the runtime's gzip build
// would offer compressed answers the service never sends).
int postHeader(struct soap* soap, const char* key, const char* value) {
    if (key && std::strcmp(key, "Accept-Encoding") == 0) return SOAP_OK;
    if (key && std::strcmp(key, "User-Agent") == 0) value = kUserAgent;
    return state(soap).nextPostHeader(soap, key, value);
}

size_t watchedRecv(struct soap* soap, char* buffer, size_t n) {
    CallState& s = state(soap);
    const size_t got = s.nextRecv(soap, buffer, n);
    if (got == 0) s.streamEnded = true;
    return got;
}

// The runtime reports an answer it could not read as its HTTP status when that status is a
// success: the code says what went wrong instead, -1 when the answer ended early, else the
// tag mismatch of a body that held neither the response nor a fault.
int32_t unreadSuccess(int32_t result, const CallState& s) {
    if (result < 200 || result > 299) return result;
    return s.streamEnded ? SOAP_EOF : SOAP_TAG_MISMATCH;
}

// The runtime reads a fault's code as a QName: its prefix is resolved against the document's
// bindings and the code rewritten with our table's prefix (SOAP-ENV for either envelope
// namespace). It then matches that rewritten text against the document's bindings once more, so a
// fault whose envelope prefix is another name (env:Receiver, soap:Client) falls to the generic
// fault code. The rewritten code names its namespace already and is read here by it.
int32_t faultByNamespace(struct soap* soap, int32_t result) {
    if (result != SOAP_FAULT) return result;
    const char* const* code = soap_faultcode(soap);
    const char* envelope = namespaces[0].id;
    const size_t prefix = std::strlen(envelope);
    if (!code || !*code || std::strncmp(*code, envelope, prefix) != 0 || (*code)[prefix] != ':') return result;
    static constexpr std::pair<const char*, int32_t> kCodes[] = {{"Server", SOAP_SVR_FAULT},
                                                                 {"Receiver", SOAP_SVR_FAULT},
                                                                 {"Client", SOAP_CLI_FAULT},
                                                                 {"Sender", SOAP_CLI_FAULT},
                                                                 {"MustUnderstand", SOAP_MUSTUNDERSTAND},
                                                                 {"VersionMismatch", SOAP_VERSIONMISMATCH}};
    for (const auto& [name, value] : kCodes)
        if (std::strcmp(*code + prefix + 1, name) == 0) return value;
    return result;
}

SOAP_SOCKET wireOpen(struct soap* soap, const char*, const char*, int) {
    CallState& s = state(soap);
    ++s.wire->connections;
    s.wire->readPos = 0;
    return s.wireFd;
}

int wireSend(struct soap* soap, const char* data, size_t n) {
    state(soap).wire->sent.append(data, n);
    return SOAP_OK;
}

size_t wireRecv(struct soap* soap, char* buffer, size_t n) {
    MemoryWire& w = *state(soap).wire;
    if (w.connections == 0 || w.connections > w.answers.size()) return 0;
    const std::string_view answer = w.answers[w.connections - 1];
    const size_t take = std::min(n, answer.size() - std::min(w.readPos, answer.size()));
    std::memcpy(buffer, answer.data() + w.readPos, take);
    w.readPos += take;
    return take;
}

int wireDone(struct soap*) {
    return SOAP_OK;
}
int wireCloseSocket(struct soap*, SOAP_SOCKET) {
    return SOAP_OK;
}
int wireShutdown(struct soap*, SOAP_SOCKET, int) {
    return SOAP_OK;
}

void useWire(struct soap* soap) {
    soap->fopen = wireOpen;
    soap->fsend = wireSend;
    soap->frecv = wireRecv;
    soap->fclose = wireDone;
    soap->fclosesocket = wireCloseSocket;
    soap->fshutdownsocket = wireShutdown;
    soap->fpoll = wireDone;
}

// The context of one call, released in the documented order whatever happens.
struct SoapContext {
    struct soap* soap;
    explicit SoapContext(soap_mode mode) : soap(soap_new1(mode)) {}
    ~SoapContext() {
        if (!soap) return;
        soap_destroy(soap);
        soap_end(soap);
        soap_force_closesock(soap);
        soap_done(soap);
        soap_free(soap);
    }
    SoapContext(const SoapContext&) = delete;
    SoapContext& operator=(const SoapContext&) = delete;
};

size_t recordSize(RecordKind kind) {
    return kind == RecordKind::Full ? sizeof(DeviceInfoRecord) : sizeof(CompactDeviceInfoRecord);
}

// Bytes of the fixed output a slot points at; 0 for the others, which carry a size or are inputs.
size_t fixedSize(const Slot& slot) {
    switch (slot.kind) {
    case SlotKind::ErrorInfo:
        return sizeof(ErrorInfoBlock);
    case SlotKind::Bulletin:
        return sizeof(BulletinBlock);
    case SlotKind::SipServer:
        return sizeof(SipServerBlock);
    case SlotKind::StunServer:
        return sizeof(StunServerBlock);
    case SlotKind::Account:
        return sizeof(AccountBlock);
    case SlotKind::Device:
        return recordSize(slot.record);
    case SlotKind::Transport:
        return sizeof(int32_t);
    default:
        return 0;
    }
}

void clearOutputs(const Shape& shape, std::span<const Arg> args) {
    size_t at = kLeadingArgs;
    for (const Slot& slot : shape.slots) {
        void* out = args[at].out<void>();
        if (slot.kind == SlotKind::TextOut && out && args[at + 1].number > 0) {
            std::memset(out, 0, static_cast<size_t>(args[at + 1].number));
        } else if (slot.kind == SlotKind::Devices) {
            if (out && args[at + 1].number > 0)
                std::memset(out, 0, recordSize(slot.record) * static_cast<size_t>(args[at + 1].number));
            if (int32_t* count = args[at + 2].out<int32_t>()) *count = 0;
        } else if (const size_t size = fixedSize(slot); out && size > 0) {
            std::memset(out, 0, size);
        }
        at += slot.width();
    }
}

void copyAnswer(const Shape& shape, std::span<const Arg> args, const ns1__WSResponse& answer, uint32_t codePage) {
    const AnswerCopy copy(codePage);
    const ns1__UserConfigInfo* config = answer.UserConfigInfo;
    const ns1__SipServer* sip[] = {config ? config->SipServer : nullptr, config ? config->SipServerEx1 : nullptr,
                                   config ? config->SipServerEx2 : nullptr};
    const ns1__StunServer* stun[] = {config ? config->StunServer : nullptr, config ? config->StunServerEx1 : nullptr,
                                     config ? config->StunServerEx2 : nullptr};
    size_t at = kLeadingArgs;
    for (const Slot& slot : shape.slots) {
        const Arg& a = args[at];
        switch (slot.kind) {
        case SlotKind::TextOut:
            copy.text(a.out<char>(), args[at + 1].number, answer.*slot.response);
            break;
        case SlotKind::ErrorInfo:
            copy.errorInfo(a.out<ErrorInfoBlock>(), answer.ErrorInfo);
            break;
        case SlotKind::Bulletin:
            copy.bulletin(a.out<BulletinBlock>(), answer.Bulletin);
            break;
        case SlotKind::SipServer:
            copy.sipServer(a.out<SipServerBlock>(), sip[slot.index]);
            break;
        case SlotKind::StunServer:
            copy.stunServer(a.out<StunServerBlock>(), stun[slot.index]);
            break;
        case SlotKind::Account:
            copy.account(a.out<AccountBlock>(), config);
            break;
        case SlotKind::Devices:
            copy.devices(a.out<void>(), args[at + 1].number, args[at + 2].out<int32_t>(), slot.record,
                         answer.UserDeviceList);
            break;
        case SlotKind::Device:
            copy.device(a.out<void>(), slot.record, answer.DeviceInfo);
            break;
        case SlotKind::Transport:
            AnswerCopy::transport(a.out<int32_t>(), answer.Transport);
            break;
        case SlotKind::Text:
        case SlotKind::Oem:
        case SlotKind::AuthCode:
            break;
        }
        at += slot.width();
    }
}

// The request record: every slot NULL (left out) unless the export fills it.
void fillRequest(struct soap* soap, const Shape& shape, std::span<const Arg> args, const CallLocale& locale,
                 ns1__WSRequest& request) {
    auto put = [&](char* ns1__WSRequest::*member, const std::string& utf8) {
        request.*member = soap_strdup(soap, utf8.c_str());
    };
    auto text = [&](const char* s) { return s ? toUtf8(locale.codePage, s) : std::string(); };
    put(&ns1__WSRequest::Version, text(args[kVersion].text()));
    put(&ns1__WSRequest::CharSet, text(locale.charSet.c_str()));
    put(&ns1__WSRequest::TransactionName, text(args[kTransactionName].text()));
    put(&ns1__WSRequest::Random, text(args[kRandom].text()));
    if (shape.sendsSessionId && args[kSessionId].text()) put(&ns1__WSRequest::SessionID, text(args[kSessionId].text()));
    if (shape.sendsUserName) put(&ns1__WSRequest::UserName, text(args[kUserName].text()));
    size_t at = kLeadingArgs;
    for (const Slot& slot : shape.slots) {
        const char* s = args[at].text();
        if (slot.kind == SlotKind::Text) put(slot.request, text(s));
        if (slot.kind == SlotKind::Oem) put(slot.request, empty(s) ? kDefaultOemId : text(s));
        if (slot.kind == SlotKind::AuthCode) put(slot.request, text(equipAuthenticationCode(s).c_str()));
        at += slot.width();
    }
}

std::once_flag tlsStarted;

} // namespace

int32_t runTransaction(const Shape& shape, std::span<const Arg> args, MemoryWire* wire) {
    if (args.size() != shape.arity()) return SOAP_ERR;
    const SigpipeHold sigpipe;
    const CallLocale locale = chooseLocale(args[kLocaleName].text(), args[kCharSetName].text());
    const CloudSettings settings = cloudSettings();

    CallState callState; // outlives the context, whose callbacks reach it
    callState.wire = wire;
    SoapContext context(SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING);
    struct soap* soap = context.soap;
    if (!soap) return SOAP_EOM;
    struct Namespace table[kNamespaceCount + 1];
    std::copy(namespaces, namespaces + kNamespaceCount + 1, table);
    table[kServiceNamespace].ns = settings.serviceNamespace.c_str();
    soap_set_namespaces(soap, table);
    soap->recv_maxlength = kMaxAnswerBytes;

    const size_t tail = args.size() - kTrailingArgs;
    if (args[tail].number > 0) soap->connect_timeout = args[tail].number;
    if (args[tail + 1].number > 0) soap->send_timeout = args[tail + 1].number;
    if (args[tail + 2].number > 0) soap->recv_timeout = args[tail + 2].number;
    if (args[tail + 3].number > 0) soap->accept_timeout = args[tail + 3].number;

    const std::string endpoint =
        empty(args[kEndpoint].text()) ? defaultEndpoint(settings) : std::string(args[kEndpoint].text());
    const std::string action =
        empty(args[kSoapAction].text()) ? defaultAction(settings) : std::string(args[kSoapAction].text());
    const char* user = args[kUserName].text() ? args[kUserName].text() : "";
    const char* password = args[kPassword].text() ? args[kPassword].text() : "";

    ns1__WSRequest request;
    soap_default_ns1__WSRequest(soap, &request);
    fillRequest(soap, shape, args, locale, request);
    clearOutputs(shape, args);
    if (!headerSafe(endpoint.c_str(), false) || !headerSafe(action.c_str(), true)) return SOAP_HDR;

    soap->user = &callState;
    if (soap_register_plugin(soap, http_da)) return soap->error;
    callState.nextPostHeader = soap->fposthdr;
    soap->fposthdr = postHeader;
    if (wire) {
        callState.wireFd = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (callState.wireFd < 0) return SOAP_TCP_ERROR;
        useWire(soap);
    } else if (strncasecmp(endpoint.c_str(), "https:", 6) == 0) {
        std::call_once(tlsStarted, [] { soap_ssl_init(); });
        if (soap_ssl_client_context(soap, SOAP_SSL_DEFAULT, nullptr, nullptr,
                                    settings.caFile.empty() ? nullptr : settings.caFile.c_str(), nullptr, nullptr))
            return soap->error;
    }

    callState.nextRecv = soap->frecv;
    soap->frecv = watchedRecv;

    ns1__UserOperationResponse response{};
    int32_t result = soap_call_ns1__UserOperation(soap, endpoint.c_str(), action.c_str(), &request, &response);
    if (result == 401 && *user && *password && !empty(soap->authrealm) && headerSafe(user, true)) {
        struct http_da_info info;
        http_da_save(soap, &info, soap->authrealm, user, password);
        response = ns1__UserOperationResponse{};
        callState.streamEnded = false;
        result = soap_call_ns1__UserOperation(soap, endpoint.c_str(), action.c_str(), &request, &response);
        http_da_release(soap, &info);
    }
    result = unreadSuccess(faultByNamespace(soap, result), callState);
    if (result == SOAP_OK && response.WSResponse) copyAnswer(shape, args, *response.WSResponse, locale.codePage);
    return result;
}

} // namespace vq::wsagent
