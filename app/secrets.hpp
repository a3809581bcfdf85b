#pragma once
// API keys in the desktop keyring (the Secret Service): one item per key
// account under the service "org.quorvane.desktop.ai-key", the one-time move
// of items left under the former product's service, and the process-wide
// cache that answers every account after its first read.
//
// Every call into the keyring may wait on the desktop (an unlock prompt) and
// belongs on the runtime's blocking pool, never on a runtime thread.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane_lib::secrets {

inline constexpr std::string_view kService = "org.quorvane.desktop.ai-key";
inline constexpr std::string_view kFormerService = "org.telbrisk.desktop.ai-key";

// The keyring's items, by service and account.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The item's secret, none when there is no item, or the keyring's text.
  virtual quorvane_base::Result<std::optional<std::string>> find(std::string_view service,
                                                                 std::string_view account) = 0;
  // Replaces the item's secret, or adds the item to the default collection.
  virtual quorvane_base::Result<void> store(std::string_view service, std::string_view account,
                                            std::string_view secret) = 0;
  // Deletes the item; an absent item counts as deleted.
  virtual quorvane_base::Result<void> remove(std::string_view service, std::string_view account) = 0;
};

// The session's Secret Service through libsecret. Its failures read
// "Couldn't access platform secure storage: {}" when the keyring cannot be
// reached (no session bus, no Secret Service, a locked keyring whose prompt
// was dismissed, no default collection) and "Platform secure storage
// failure: {}" otherwise; an empty service or account is refused.
std::unique_ptr<KeyStore> secret_service();

// Items kept in memory, for tests; each operation can be made to fail.
class MemoryKeyStore : public KeyStore {
 public:
  quorvane_base::Result<std::optional<std::string>> find(std::string_view service, std::string_view account) override;
  quorvane_base::Result<void> store(std::string_view service, std::string_view account,
                                    std::string_view secret) override;
  quorvane_base::Result<void> remove(std::string_view service, std::string_view account) override;

  std::optional<std::string> item(std::string_view service, std::string_view account) const;
  void plant(std::string service, std::string account, std::string secret);

  std::optional<std::string> fail_find;    // when set, find fails with this text
  std::optional<std::string> fail_store;   // store
  std::optional<std::string> fail_remove;  // remove
  int finds = 0;                           // calls of find, to show what the cache spares

 private:
  mutable std::mutex mutex_;  // guards items_ and the counters
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

// The keyring item's secret as text: none for no item or an empty secret,
// "Data is not UTF-8 encoded" for bytes that are not text.
quorvane_base::Result<std::optional<std::string>> keychain_read(KeyStore& store, std::string_view service,
                                                                std::string_view account);
// Writes the account's key under the current service, or deletes it for none.
quorvane_base::Result<void> keychain_set(KeyStore& store, std::string_view account,
                                         const std::optional<std::string>& value);
// The account's key under the current service; else the former service's,
// which is then copied over and deleted there once the copy succeeded.
quorvane_base::Result<std::optional<std::string>> keychain_get(KeyStore& store, std::string_view account);

// Answers of successful keyring reads and every key written, by account.
// Entries are replaced, never removed.
class KeyCache {
 public:
  // The cached answer (a key or its absence), or nothing when the account
  // has not been read or written yet.
  std::optional<std::optional<std::string>> lookup(std::string_view account) const;
  void remember(std::string_view account, std::optional<std::string> key);
  // Remembers what a keyring read found, unless the account has an entry by
  // now: a key written while the read waited on the keyring is newer than
  // what the read found. Answers the entry kept.
  std::optional<std::string> remember_read(std::string_view account, std::optional<std::string> key);

 private:
  mutable std::mutex mutex_;  // guards entries_; never held during a keyring call
  std::map<std::string, std::optional<std::string>, std::less<>> entries_;
};

// The program's keyring and cache: the Secret Service unless a test put
// another store in its place.
KeyStore& keyring();
KeyCache& key_cache();
// Tests: the store keyring() answers from now on (null: the Secret Service).
void use_keyring(KeyStore* store);

// The account's non-empty key: from the cache, else from the keyring (the
// answer then cached). A failed read answers none and caches nothing.
std::optional<std::string> saved(KeyStore& store, KeyCache& cache, std::string_view account);
std::optional<std::string> saved(std::string_view account);
// Stores the account's key (an empty value deletes it). A new key the keyring
// would not take is still kept in the cache, so it serves until the program
// quits, and the keyring's failure is answered for the page to say so. A
// failed delete leaves the key in use, since the next start would find it.
quorvane_base::Result<void> put(KeyStore& store, KeyCache& cache, std::string_view account, std::string_view value);
quorvane_base::Result<void> put(std::string_view account, std::string_view value);

}  // namespace quorvane_lib::secrets
