/*
 * Stores, looks up and clears passwords through libsecret's blocking calls. The three operations
 * name an item by the same schema and the same four attributes, so what one stores the others
 * find. TUtf8Key converts the key on the way in, and failures go through Raise, which turns a
 * GError into an Exception. SecretServiceAvailable reports a failure as false instead.
 */
#include "uSecretStore.h"

#include <libsecret/secret.h>

#include "uAnsi.h"
#include "uException.h"

// Goes into the "service" attribute of each call, so changing it would leave items already stored
// unfound.
const char* const kSecretServiceName = "importdgepc";

namespace {

const SecretSchema* Schema() {
  // Static, so the returned pointer stays valid after the call; the entry with the null name ends
  // the attribute list.
  static const SecretSchema schema = {"importdgepc",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"database", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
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

// Owns the UTF-8 texts whose c_str() pointers are handed to libsecret, so it must live until the
// call returns.
struct TUtf8Key {
  explicit TUtf8Key(const TSecretKey& key)
      : Server(AnsiToUtf8(key.Server)),
        Database(AnsiToUtf8(key.Database)),
        User(AnsiToUtf8(key.User)) {}
  std::string Server, Database, User;
};

[[noreturn]] void Raise(const std::string& lead, GError* error) {
  // The message is copied before the error is freed. A null error is allowed and gives the
  // fallback text.
  std::string reason = error && error->message ? Utf8ToAnsi(error->message) : "unbekannter Fehler";
  if (error) g_error_free(error);
  throw Exception(lead + reason);
}

}  // namespace

bool SecretServiceAvailable() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!service) return false;
  // The caller of secret_service_get_sync owns a reference, which is given back here because only
  // the answer matters.
  g_object_unref(service);
  return true;
}

void SecretStorePassword(const TSecretKey& key, const std::string& password) {
  const TUtf8Key k(key);
  // User "sa", server "srv" and database "db" give "importdgepc: sa@srv/db"; with no database the
  // "/db" part is dropped. The label is for display, as lookups go by the attributes.
  const std::string label = std::string(kSecretServiceName) + ": " + k.User + "@" + k.Server +
                            (k.Database.empty() ? "" : "/" + k.Database);
  const std::string secret = AnsiToUtf8(password);
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(
      Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
      "service", kSecretServiceName, "server", k.Server.c_str(), "database", k.Database.c_str(),
      "user", k.User.c_str(), nullptr);
  if (!stored || error)
    Raise("Das Kennwort konnte nicht im Schl\xFCsselbund gespeichert werden: ", error);
}

std::optional<std::string> SecretLookupPassword(const TSecretKey& key) {
  const TUtf8Key k(key);
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(
      Schema(), nullptr, &error, "service", kSecretServiceName, "server", k.Server.c_str(),
      "database", k.Database.c_str(), "user", k.User.c_str(), nullptr);
  // Checked before found, since a null result without an error means that no password is stored.
  if (error) {
    if (found) secret_password_free(found);
    Raise("Der Schl\xFCsselbund konnte nicht gelesen werden: ", error);
  }
  if (!found) return std::nullopt;
  std::string password = Utf8ToAnsi(found);
  secret_password_free(found);
  return password;
}

void SecretClearPassword(const TSecretKey& key) {
  const TUtf8Key k(key);
  GError* error = nullptr;
  // The result is not used: false without an error means there was nothing to remove, which counts
  // as success.
  secret_password_clear_sync(Schema(), nullptr, &error, "service", kSecretServiceName, "server",
                             k.Server.c_str(), "database", k.Database.c_str(), "user",
                             k.User.c_str(), nullptr);
  if (error) Raise("Der Schl\xFCsselbund konnte nicht ge\xE4ndert werden: ", error);
}
