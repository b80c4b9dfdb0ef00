// The credential store over libsecret. Every call runs on a private main context, iterated until
// the call ends or its 5 s bound passes, so that no call can hang the UI.
#include <libsecret/secret.h>

#include <string>
#include <utility>

#include "ui/services/CredentialStore.h"

namespace vq::ui {
namespace {

constexpr const char* kTextType = "text/plain";
constexpr const char* kDictionaryType = "application/x-vistelo-dictionary";
// Services need not keep the content type, so the secret's first byte tells its kind.
constexpr char kTextKind = 'T';
constexpr char kDictionaryKind = 'D';

const SecretSchema* Schema() {
    static const SecretSchema schema = {"org.vistelo.Credential",
                                        SECRET_SCHEMA_NONE,
                                        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// One bounded call: the private context, the cancellable its deadline fires, and the result
// of whichever asynchronous step ran last.
class BoundedCall {
public:
    explicit BoundedCall(int timeoutMs) : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        g_main_context_push_thread_default(context_);
        deadline_ = g_timeout_source_new(static_cast<guint>(timeoutMs));
        g_source_set_callback(deadline_, &BoundedCall::OnDeadline, this, nullptr);
        g_source_attach(deadline_, context_);
    }
    ~BoundedCall() {
        if (result_) g_object_unref(result_);
        if (service_) {
            g_object_unref(service_);
            secret_service_disconnect();
        }
        if (connection_) g_object_unref(connection_);
        g_source_destroy(deadline_);
        g_source_unref(deadline_);
        // Let what the close and the unrefs queued run on this context before it goes.
        for (int i = 0; i < 100 && g_main_context_iteration(context_, FALSE); ++i) {
        }
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    bool timedOut() const { return timedOut_; }

    // The callback for an asynchronous step; wait() then hands its result over.
    static void OnResult(GObject*, GAsyncResult* result, gpointer self) {
        auto* call = static_cast<BoundedCall*>(self);
        call->result_ = G_ASYNC_RESULT(g_object_ref(result));
        call->done_ = true;
    }
    // Iterates until the step ends. After the deadline cancels it, the step still ends (every
    // GDBus step honours cancellation); the extra second only bounds a misbehaving one.
    GAsyncResult* wait() {
        gint64 hardEnd = 0;
        while (!done_) {
            if (timedOut_ && hardEnd == 0) hardEnd = g_get_monotonic_time() + G_USEC_PER_SEC;
            if (hardEnd && g_get_monotonic_time() > hardEnd) return nullptr;
            g_main_context_iteration(context_, !timedOut_);
        }
        done_ = false;
        GAsyncResult* result = result_;
        result_ = nullptr;
        return result; // owned by the caller
    }

    // The session bus and the Secret Service on it. The bus connection is GLib's shared one
    // (libsecret makes its proxy only on that), told not to end the process when the bus goes
    // away: calls then fail with NoService. The service proxy is let go after each call, so that
    // a restarted service is found by the next one.
    CredentialError open(GError** error) {
        const char* env = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!env || !*env) return CredentialError::NoService;
        g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &BoundedCall::OnResult, this);
        GAsyncResult* result = wait();
        if (!result) return CredentialError::TimedOut;
        connection_ = g_bus_get_finish(result, error);
        g_object_unref(result);
        if (!connection_) return timedOut_ ? CredentialError::TimedOut : CredentialError::NoService;
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
        if (g_dbus_connection_is_closed(connection_)) return CredentialError::NoService;
        secret_service_get(SECRET_SERVICE_NONE, cancellable_, &BoundedCall::OnResult, this);
        result = wait();
        if (!result) return CredentialError::TimedOut;
        service_ = secret_service_get_finish(result, error);
        g_object_unref(result);
        if (!service_) return timedOut_ ? CredentialError::TimedOut : CredentialError::NoService;
        // A proxy is made also when nobody owns the name; without an owner there is no service.
        gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service_));
        bool owned = owner != nullptr;
        g_free(owner);
        return owned ? CredentialError::Ok : CredentialError::NoService;
    }

    SecretService* service() const { return service_; }

    CredentialError classify(const GError* error) const {
        if (!error) return CredentialError::Refused;
        if (timedOut_ || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return CredentialError::TimedOut;
        if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
            g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
            return CredentialError::NoService;
        return CredentialError::Refused;
    }

private:
    static gboolean OnDeadline(gpointer self) {
        auto* call = static_cast<BoundedCall*>(self);
        call->timedOut_ = true;
        g_cancellable_cancel(call->cancellable_);
        return G_SOURCE_REMOVE;
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    GSource* deadline_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    SecretService* service_ = nullptr;
    GAsyncResult* result_ = nullptr;
    bool done_ = false;
    bool timedOut_ = false;
};

struct Attributes {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    Attributes(const std::string& application, const std::string* name) {
        g_hash_table_insert(table, const_cast<char*>("application"), const_cast<char*>(application.c_str()));
        if (name) g_hash_table_insert(table, const_cast<char*>("name"), const_cast<char*>(name->c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
};

// Names and application names travel as D-Bus strings: UTF-8 without NUL.
bool CarriableName(const std::string& text) {
    return !text.empty() && text.find('\0') == std::string::npos &&
           g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
};

} // namespace

struct SecretServiceStore::Impl {
    std::string application;
};

SecretServiceStore::SecretServiceStore(std::string application)
    : impl_(std::make_unique<Impl>(Impl{std::move(application)})) {}

SecretServiceStore::~SecretServiceStore() = default;

CredentialError SecretServiceStore::store(const std::string& name, const Secret& secret) {
    if (!CarriableName(name) || !CarriableName(impl_->application)) return CredentialError::BadName;
    BoundedCall call(kCallTimeoutMs);
    ErrorHolder e;
    CredentialError opened = call.open(&e.error);
    if (opened != CredentialError::Ok) return opened;

    SecretValue* value = nullptr;
    std::string encoded(1, kTextKind);
    const char* type = kTextType;
    if (const auto* text = std::get_if<std::string>(&secret)) {
        encoded += *text;
    } else {
        encoded[0] = kDictionaryKind;
        encoded += EncodeSecretDictionary(std::get<SecretDictionary>(secret));
        type = kDictionaryType;
    }
    value = secret_value_new(encoded.data(), static_cast<gssize>(encoded.size()), type);
    ClearSecret(encoded);
    Attributes attributes(impl_->application, &name);
    std::string label = impl_->application + ": " + name;
    secret_service_store(call.service(), Schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                         call.cancellable(), &BoundedCall::OnResult, &call);
    secret_value_unref(value);
    GAsyncResult* result = call.wait();
    if (!result) return CredentialError::TimedOut;
    gboolean stored = secret_service_store_finish(call.service(), result, &e.error);
    g_object_unref(result);
    return stored ? CredentialError::Ok : call.classify(e.error);
}

CredentialError SecretServiceStore::load(const std::string& name, Secret& secret) {
    if (!CarriableName(name) || !CarriableName(impl_->application)) return CredentialError::BadName;
    BoundedCall call(kCallTimeoutMs);
    ErrorHolder e;
    CredentialError opened = call.open(&e.error);
    if (opened != CredentialError::Ok) return opened;
    Attributes attributes(impl_->application, &name);
    secret_service_lookup(call.service(), Schema(), attributes.table, call.cancellable(), &BoundedCall::OnResult,
                          &call);
    GAsyncResult* result = call.wait();
    if (!result) return CredentialError::TimedOut;
    SecretValue* value = secret_service_lookup_finish(call.service(), result, &e.error);
    g_object_unref(result);
    if (!value) return e.error ? call.classify(e.error) : CredentialError::NotFound;

    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    char kind = length > 0 ? bytes[0] : '\0';
    std::string body = length > 0 ? std::string(bytes + 1, length - 1) : std::string();
    secret_value_unref(value); // libsecret clears its own copy
    CredentialError outcome = CredentialError::Ok;
    if (kind == kDictionaryKind) {
        SecretDictionary dictionary;
        if (DecodeSecretDictionary(body, dictionary))
            secret = std::move(dictionary);
        else
            outcome = CredentialError::BadData;
        ClearSecret(dictionary);
    } else if (kind == kTextKind) {
        secret = std::move(body);
    } else {
        outcome = CredentialError::BadData;
    }
    ClearSecret(body);
    return outcome;
}

namespace {

CredentialError Clear(const std::string& application, const std::string* name) {
    BoundedCall call(SecretServiceStore::kCallTimeoutMs);
    ErrorHolder e;
    CredentialError opened = call.open(&e.error);
    if (opened != CredentialError::Ok) return opened;
    Attributes attributes(application, name);
    secret_service_clear(call.service(), Schema(), attributes.table, call.cancellable(), &BoundedCall::OnResult, &call);
    GAsyncResult* result = call.wait();
    if (!result) return CredentialError::TimedOut;
    secret_service_clear_finish(call.service(), result, &e.error); // FALSE without error: nothing matched
    g_object_unref(result);
    return e.error ? call.classify(e.error) : CredentialError::Ok;
}

} // namespace

CredentialError SecretServiceStore::remove(const std::string& name) {
    if (!CarriableName(name) || !CarriableName(impl_->application)) return CredentialError::BadName;
    return Clear(impl_->application, &name);
}

CredentialError SecretServiceStore::removeAll() {
    if (!CarriableName(impl_->application)) return CredentialError::BadName;
    return Clear(impl_->application, nullptr);
}

} // namespace vq::ui
