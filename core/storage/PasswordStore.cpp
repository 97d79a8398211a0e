#include "storage/PasswordStore.h"

#include "text/Text.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora {

namespace {

// Long enough for a keyring that is started on demand on a busy machine, short enough that the
// application's main thread is not held up for long by one that never answers.
constexpr auto callTimeout = std::chrono::seconds(5);

const SecretSchema* passwordSchema() {
    // Items are matched by service and account alone, so an item made by another tool with the same
    // two attributes is the same camera password.
    static const SecretSchema schema = {"app.velmora.CameraPassword",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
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

// Cancels every libsecret call made with its cancellable once the call timeout has passed.
class Deadline {
public:
    Deadline() : cancellable_(g_cancellable_new()), watcher_([this] { watch(); }) {}
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        condition_.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }

    GCancellable* cancellable() const { return cancellable_; }
    bool expired() const { return g_cancellable_is_cancelled(cancellable_); }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        if (!condition_.wait_for(lock, callTimeout, [this] { return finished_; }))
            g_cancellable_cancel(cancellable_);
    }

    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable condition_;
    bool finished_ = false;
    std::thread watcher_;
};

struct Error {
    GError* error = nullptr;
    Error() = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    ~Error() { clear(); }
    GError** out() {
        clear();
        return &error;
    }
    void clear() {
        if (error)
            g_error_free(error);
        error = nullptr;
    }
    std::string message(const Deadline& deadline, const char* fallback) const {
        if (deadline.expired())
            return "The keyring did not answer in time.";
        return error && error->message ? error->message : fallback;
    }
};

template <typename T> struct ObjectRef {
    T* object = nullptr;
    ObjectRef() = default;
    explicit ObjectRef(T* o) : object(o) {}
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ~ObjectRef() {
        if (object)
            g_object_unref(object);
    }
    T* get() const { return object; }
    explicit operator bool() const { return object != nullptr; }
};

struct Attributes {
    GHashTable* table;
    explicit Attributes(const UUID& camera)
        : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
        g_hash_table_insert(table, g_strdup("service"), g_strdup(PasswordStore::service));
        g_hash_table_insert(table, g_strdup("account"), g_strdup(camera.string().c_str()));
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    ~Attributes() { g_hash_table_unref(table); }
};

SecretService* openService(const Deadline& deadline, GError** error) {
    // libsecret shares the process's session-bus connection, which by default ends the whole
    // process when the bus goes away; losing the keyring must not end the application.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), error);
    if (!bus)
        return nullptr;
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
    return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), error);
}

} // namespace

std::string PasswordStore::password(const UUID& camera) {
    Deadline deadline;
    Error error;
    ObjectRef<SecretService> secrets(openService(deadline, error.out()));
    if (!secrets)
        return {};
    Attributes attributes(camera);
    // No unlock flag: a locked item would need a prompt, and reads never ask the user.
    GList* items = secret_service_search_sync(
        secrets.get(), passwordSchema(), attributes.table,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        deadline.cancellable(), error.out());
    std::string result;
    for (GList* entry = items; entry; entry = entry->next) {
        auto* item = SECRET_ITEM(entry->data);
        if (secret_item_get_locked(item))
            continue;
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            result = text::replacingInvalidUTF8(std::string_view(bytes ? bytes : "", bytes ? length : 0));
            secret_value_unref(value);
            break;
        }
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

void PasswordStore::setPassword(const std::string& password, const UUID& camera) {
    Deadline deadline;
    Error error;
    ObjectRef<SecretService> secrets(openService(deadline, error.out()));
    if (!secrets)
        throw KeychainError("The keyring could not be reached: " +
                            error.message(deadline, "no Secret Service is running."));
    Attributes attributes(camera);

    if (password.empty()) {
        // Nothing matching is not an error: the camera simply had no password.
        secret_service_clear_sync(secrets.get(), passwordSchema(), attributes.table, deadline.cancellable(),
                                  error.out());
        if (error.error || deadline.expired())
            throw KeychainError("The password could not be removed from the keyring: " +
                                error.message(deadline, "unknown error."));
        return;
    }

    // Storing into a locked or missing keyring would make libsecret prompt the user and wait for
    // an answer; report it instead.
    ObjectRef<SecretCollection> collection(
        secret_collection_for_alias_sync(secrets.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                         deadline.cancellable(), error.out()));
    if (!collection)
        throw KeychainError("The password could not be stored in the keyring: " +
                            error.message(deadline, "there is no default keyring."));
    if (secret_collection_get_locked(collection.get()))
        throw KeychainError("The password could not be stored in the keyring: the keyring is locked.");

    // The Secret Service replaces an item with the same attributes in one step, so a failed store
    // leaves the old password in place.
    SecretValue* value =
        secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    std::string label = std::string(service) + " " + camera.string();
    gboolean stored = secret_service_store_sync(secrets.get(), passwordSchema(), attributes.table,
                                                SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                deadline.cancellable(), error.out());
    secret_value_unref(value);
    if (!stored)
        throw KeychainError("The password could not be stored in the keyring: " +
                            error.message(deadline, "unknown error."));
}

bool PasswordStore::serviceReachable() {
    Deadline deadline;
    Error error;
    ObjectRef<SecretService> secrets(openService(deadline, error.out()));
    return static_cast<bool>(secrets);
}

} // namespace velmora
