#include "app/secrets.hpp"

#include <libsecret/secret.h>

#include <atomic>
#include <fmt/format.h>

#include "agent/text.hpp"

namespace quorvane_lib::secrets {

using quorvane_base::fail;
using quorvane_base::Result;

namespace {

// Items are matched by their two attributes alone, whatever schema name the
// program that made them gave (secret-tool's generic schema included).
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

// Whether the failure means the keyring cannot be reached at all rather than
// that it refused this one operation.
bool unreachable(const GError* error) {
  if (error->domain == G_IO_ERROR) return true;  // no bus to connect to, or a dismissed prompt
  if (error->domain == G_DBUS_ERROR) return true;  // no Secret Service on the bus, or it did not answer
  if (error->domain == SECRET_ERROR) {
    return error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  }
  return false;
}

quorvane_base::Error keyring_error(GError* raw) {
  std::unique_ptr<GError, ErrorFree> error(raw);
  const std::string message = error->message != nullptr ? error->message : "unknown error";
  if (unreachable(error.get())) return fail(fmt::format("Couldn't access platform secure storage: {}", message));
  return fail(fmt::format("Platform secure storage failure: {}", message));
}

Result<void> refuse_empty(std::string_view service, std::string_view account) {
  if (service.empty() || account.empty()) {
    return fail("Platform secure storage failure: the service and the account must not be empty");
  }
  return {};
}

class SecretServiceStore : public KeyStore {
 public:
  Result<std::optional<std::string>> find(std::string_view service, std::string_view account) override {
    if (auto refused = refuse_empty(service, account); !refused.ok()) return refused.error();
    const std::string s(service), a(account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(key_schema(), nullptr, &error, "service", s.c_str(),
                                                           "account", a.c_str(), nullptr);
    if (error != nullptr) return keyring_error(error);
    if (value == nullptr) {
      // A locked item whose unlock prompt was dismissed is skipped as if it
      // were absent: tell it apart, or a locked keyring would read as "no
      // key" and be remembered so.
      GList* found = secret_password_search_sync(key_schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                                 s.c_str(), "account", a.c_str(), nullptr);
      if (error != nullptr) return keyring_error(error);
      const bool locked = found != nullptr;
      g_list_free_full(found, g_object_unref);
      if (locked) return fail("Couldn't access platform secure storage: the keyring is locked");
      return std::optional<std::string>();
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes, length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
  }

  Result<void> store(std::string_view service, std::string_view account, std::string_view secret) override {
    if (auto refused = refuse_empty(service, account); !refused.ok()) return refused;
    const std::string s(service), a(account), v(secret);
    const std::string label = fmt::format("{} ({})", s, a);
    GError* error = nullptr;
    // Storing with the same attributes replaces the item in place.
    secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(), nullptr, &error,
                               "service", s.c_str(), "account", a.c_str(), nullptr);
    if (error != nullptr) return keyring_error(error);
    return {};
  }

  Result<void> remove(std::string_view service, std::string_view account) override {
    if (auto refused = refuse_empty(service, account); !refused.ok()) return refused;
    const std::string s(service), a(account);
    GError* error = nullptr;
    // False without an error: there was nothing to delete.
    secret_password_clear_sync(key_schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    if (error != nullptr) return keyring_error(error);
    return {};
  }
};

std::atomic<KeyStore*> replacement{nullptr};

}  // namespace

std::unique_ptr<KeyStore> secret_service() { return std::make_unique<SecretServiceStore>(); }

// ---- in memory

Result<std::optional<std::string>> MemoryKeyStore::find(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  ++finds;
  if (fail_find) return fail(*fail_find);
  if (auto refused = refuse_empty(service, account); !refused.ok()) return refused.error();
  auto found = items_.find({std::string(service), std::string(account)});
  if (found == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Result<void> MemoryKeyStore::store(std::string_view service, std::string_view account, std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (fail_store) return fail(*fail_store);
  if (auto refused = refuse_empty(service, account); !refused.ok()) return refused;
  items_[{std::string(service), std::string(account)}] = std::string(secret);
  return {};
}

Result<void> MemoryKeyStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (fail_remove) return fail(*fail_remove);
  if (auto refused = refuse_empty(service, account); !refused.ok()) return refused;
  items_.erase({std::string(service), std::string(account)});
  return {};
}

std::optional<std::string> MemoryKeyStore::item(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto found = items_.find({std::string(service), std::string(account)});
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

void MemoryKeyStore::plant(std::string service, std::string account, std::string secret) {
  std::lock_guard lock(mutex_);
  items_[{std::move(service), std::move(account)}] = std::move(secret);
}

// ---- items

Result<std::optional<std::string>> keychain_read(KeyStore& store, std::string_view service, std::string_view account) {
  auto found = store.find(service, account);
  if (!found.ok()) return found.error();
  if (!*found) return std::optional<std::string>();
  if (!quorvane_agent::text::is_valid_utf8(**found)) return fail("Data is not UTF-8 encoded");
  // An empty key is no key.
  if ((*found)->empty()) return std::optional<std::string>();
  return std::move(*found);
}

Result<void> keychain_set(KeyStore& store, std::string_view account, const std::optional<std::string>& value) {
  if (value) return store.store(kService, account, *value);
  return store.remove(kService, account);
}

Result<std::optional<std::string>> keychain_get(KeyStore& store, std::string_view account) {
  auto current = keychain_read(store, kService, account);
  if (!current.ok() || *current) return current;
  auto former = keychain_read(store, kFormerService, account);
  if (!former.ok() || !*former) return former;
  // The former item goes only once the copy is safely stored; a failed copy
  // leaves it for the next start to try again.
  if (keychain_set(store, account, *former).ok()) (void)store.remove(kFormerService, account);
  return former;
}

// ---- the cache

std::optional<std::optional<std::string>> KeyCache::lookup(std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(account);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void KeyCache::remember(std::string_view account, std::optional<std::string> key) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(account), std::move(key));
}

std::optional<std::string> KeyCache::remember_read(std::string_view account, std::optional<std::string> key) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(account);
  if (found == entries_.end()) found = entries_.emplace(std::string(account), std::move(key)).first;
  return found->second;
}

KeyStore& keyring() {
  if (KeyStore* test = replacement.load()) return *test;
  static const std::unique_ptr<KeyStore> service = secret_service();
  return *service;
}

KeyCache& key_cache() {
  static KeyCache cache;
  return cache;
}

void use_keyring(KeyStore* store) { replacement.store(store); }

std::optional<std::string> saved(KeyStore& store, KeyCache& cache, std::string_view account) {
  std::optional<std::string> key;
  if (auto cached = cache.lookup(account)) {
    key = std::move(*cached);
  } else {
    auto read = keychain_get(store, account);
    if (!read.ok()) return std::nullopt;  // not cached: the next lookup tries again
    key = cache.remember_read(account, std::move(*read));
  }
  if (key && key->empty()) return std::nullopt;
  return key;
}

std::optional<std::string> saved(std::string_view account) { return saved(keyring(), key_cache(), account); }

Result<void> put(KeyStore& store, KeyCache& cache, std::string_view account, std::string_view value) {
  std::optional<std::string> key;
  if (!value.empty()) key = std::string(value);
  auto written = keychain_set(store, account, key);
  if (written.ok() || key) cache.remember(account, std::move(key));
  return written;
}

Result<void> put(std::string_view account, std::string_view value) {
  return put(keyring(), key_cache(), account, value);
}

}  // namespace quorvane_lib::secrets
