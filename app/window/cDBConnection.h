#pragma once
// The behaviour of the dialog "Datenbankverbindung" (fDBConnection.h): shows
// the database that the [DATA] switches configure, tests what is entered,
// creates a new embedded database, and saves the entries (after a test; failing
// ones only when the user confirms) as [DATA] items into the per-user settings
// store, user and password only encrypted (UserCrypt,
// PasswordCrypt with the configured CryptKey). The dialog is accepted once
// the items are saved; its caller then connects anew.
//
// Managed items: Provider, Server, Database, UserCrypt, PasswordCrypt,
// AdditionalInfo1 (the ODBC driver) and AdditionalInfo2 (the driver's
// options); plain User and Password are removed. AdditionalInfo3 and every
// other line of the store stay as they are.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cController.h"
#include "uException.h"

class TfrmDBConnection;

class TDBConnectionController : public TBaseController {
 public:
  ~TDBConnectionController() override;

  // Shows why the dialog opened: "Die Verbindung mit der Datenbank konnte
  // nicht aufgebaut werden:" and the error's message; "Details..." shows its
  // whole chain in the error dialog. With nothing configured yet (a first
  // start) a welcome instead, and ~/importdgepc/naehrwerte.db proposed.
  void SetReason(const std::exception& reason);
  // No [DATA] item names a database.
  static bool NothingConfigured();

  // The form's events.
  void EngineChanged();
  void DriverChanged();
  void BrowseFile();
  void CreateDatabase();
  void TestConnection();
  void Save();
  void ShowDetails();

  // A [DATA] item as the entries give it; an empty value removes the item.
  struct TItem {
    std::string Name;
    std::string Value;
  };
  // The managed items of the entries: for saving, an empty password field
  // keeps the password in the store; for a test, the one the switches give.
  // Raises Exception with a German message for an entry that cannot be stored.
  std::vector<TItem> DataItems(bool forSave) const;

  // Ask for the file of an existing or of a new database; nullopt when the
  // user cancels. The defaults show file dialogs; tests replace them.
  std::function<std::optional<std::string>()> AskDatabaseFile;
  std::function<std::optional<std::string>()> AskNewDatabaseFile;

  // The driver offered first: FreeTDS, then Microsoft's (the newest), else
  // the first; empty for an empty list.
  static std::string PreferredOdbcDriver(const std::vector<std::string>& drivers);
  // Microsoft's ODBC Driver NN for SQL Server.
  static bool IsMicrosoftDriver(const std::string& driver);

 protected:
  // Driver list, entries from the switches, scaling by "Scale".
  void Created() override;

 private:
  TfrmDBConnection* Dialog() const;
  void Prefill();
  std::string CryptKey() const;
  // One line per item whose saved value would not take effect.
  std::vector<std::string> Overrides(const std::vector<TItem>& items) const;
  // Opens and checks a connection with the items; the failure's German text,
  // empty on success (origins then set), or cancelled when the user gave up.
  // Puts a password entered in the dialog where it is kept (keyring, else
  // PasswordCrypt), changing the items to match. The text for the user when a
  // keyring refused it; empty otherwise.
  std::string PlaceEnteredPassword(std::vector<TItem>& items) const;
  std::string TryConnection(const std::vector<TItem>& items, int& origins, bool& cancelled) const;
  void ShowError(const std::string& text) const;
  void ShowInfo(const std::string& text) const;

  std::unique_ptr<Exception> FReason;
  // The stored user could not be decrypted (another CryptKey): an empty user
  // field then keeps it, as an empty password field keeps the password.
  bool FUserUnreadable = false;
};
