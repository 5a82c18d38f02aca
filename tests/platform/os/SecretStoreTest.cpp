// The desktop's password store: against a real GNOME Keyring in a session of
// its own (tests named *Keyring*, see tests/support/with_keyring.sh), and
// without any session bus, as under cron.
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "uException.h"
#include "uSecretStore.h"

TEST(SecretStoreKeyring, StoresReplacesKeepsKeysApartAndClears) {
  if (!testsupport::InKeyringSession()) GTEST_SKIP() << "runs under with_keyring.sh";
  ASSERT_TRUE(SecretServiceAvailable());
  const TSecretKey key{"db1,1433", "n\xE4hrwerte", "importer"};
  // Windows-1252 here, UTF-8 in the keyring; quotes and ";" are plain text there.
  const std::string password = "K\xE4se;\"1 ";
  SecretStorePassword(key, password);
  EXPECT_EQ(SecretLookupPassword(key), password);
  EXPECT_EQ(testsupport::KeyringLookup("db1,1433", "n\xC3\xA4hrwerte", "importer"),
            "K\xC3\xA4se;\"1 ");

  // Each attribute tells passwords apart; an empty one is a value like any other.
  for (const TSecretKey& other :
       {TSecretKey{"db2,1433", key.Database, key.User}, TSecretKey{key.Server, "andere", key.User},
        TSecretKey{key.Server, key.Database, "Importer"}, TSecretKey{key.Server, "", key.User}})
    EXPECT_EQ(SecretLookupPassword(other), std::nullopt)
        << other.Server << other.Database << other.User;

  SecretStorePassword(key, "neu");
  EXPECT_EQ(SecretLookupPassword(key), "neu");
  SecretClearPassword(key);
  EXPECT_EQ(SecretLookupPassword(key), std::nullopt);
  SecretClearPassword(key);  // nothing left to clear is no error
}

TEST(SecretStore, WithoutASessionBusThereIsNoneAndAskingSaysWhy) {
  testsupport::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  EXPECT_FALSE(SecretServiceAvailable());
  const TSecretKey key{"db1", "nw", "u"};
  for (const auto& ask : std::initializer_list<std::function<void()>>{
           [&] { SecretLookupPassword(key); }, [&] { SecretStorePassword(key, "x"); }}) {
    try {
      ask();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("Schl\xFCsselbund"), std::string::npos) << e.what();
    }
  }
}
