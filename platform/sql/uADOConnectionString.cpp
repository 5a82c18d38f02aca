// Connection strings: the items of an OLE DB style string, their mapping
// onto an ODBC connection string for SQL Server, and masking for logs.

#include "uADODB.h"

#include "uAnsi.h"
#include "uException.h"

std::string QuoteConnectionItemValue(std::string_view value) {
  if (value.find_first_of(";\"'{}") == std::string_view::npos && Trim(value) == value)
    return std::string(value);
  return "\"" + StringReplaceAll(value, "\"", "\"\"") + "\"";
}

std::vector<TConnectionItem> ParseConnectionString(std::string_view cs) {
  std::vector<TConnectionItem> items;
  size_t i = 0;
  const size_t n = cs.size();
  while (i < n) {
    size_t eq = i;
    while (eq < n && cs[eq] != '=' && cs[eq] != ';') ++eq;
    std::string key = Trim(cs.substr(i, eq - i));
    std::string value;
    i = eq;
    if (i < n && cs[i] == '=') {
      ++i;
      while (i < n && (cs[i] == ' ' || cs[i] == '\t')) ++i;
      if (i < n && (cs[i] == '"' || cs[i] == '\'')) {
        const char q = cs[i++];
        while (i < n) {
          if (cs[i] == q) {
            if (i + 1 < n && cs[i + 1] == q) {
              value += q;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          value += cs[i++];
        }
        while (i < n && cs[i] != ';') ++i;
      } else {
        size_t end = cs.find(';', i);
        if (end == std::string_view::npos) end = n;
        value = Trim(cs.substr(i, end - i));
        i = end;
      }
    }
    if (i < n && cs[i] == ';') ++i;
    if (!key.empty() || !value.empty()) items.push_back({std::move(key), std::move(value)});
  }
  return items;
}

std::string ConnectionItemValue(const std::vector<TConnectionItem>& items,
                                std::initializer_list<std::string_view> keys) {
  std::string value;
  for (const TConnectionItem& item : items)
    for (std::string_view k : keys)
      if (AnsiSameText(item.Key, k)) value = item.Value;
  return value;
}

namespace {

bool KeyIn(std::string_view key, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys)
    if (AnsiSameText(key, k)) return true;
  return false;
}

// An ODBC attribute value: braced when it holds characters that end or open one.
std::string OdbcValue(const std::string& v) {
  if (v.find_first_of(";{}") == std::string::npos && Trim(v) == v) return v;
  return "{" + StringReplaceAll(v, "}", "}}") + "}";
}

// What the user calls an item, for a message.
std::string ItemCaption(const std::string& key) {
  if (key == "PWD") return "Kennwort";
  if (key == "UID") return "Benutzer";
  if (key == "DATABASE") return "Datenbank";
  return key;
}

// A value as FreeTDS reads it: FreeTDS ends a braced value at the first "}"
// followed by ";" and takes "}}" as two characters, so a value is braced as
// it stands and every item ends with ";". A value holding "};" has no form
// FreeTDS reads right: it would end there and the rest become items of their
// own (another port, another server).
std::string FreeTdsValue(const std::string& key, const std::string& v) {
  if (v.find("};") != std::string::npos)
    throw EDBEngineError(
        "Der Wert \"" + ItemCaption(key) +
            "\" enth\xE4lt das Zeichen \"}\" direkt vor \";\"; der ODBC-Treiber "
            "FreeTDS kann ihn so nicht lesen. Bitte einen Wert ohne \"};\" w\xE4hlen.",
        {});
  if (v.find(';') == std::string::npos && (v.empty() || v.front() != '{') && Trim(v) == v) return v;
  return "{" + v + "}";
}

}  // namespace

bool IsFreeTdsDriver(std::string_view driver) {
  const size_t slash = driver.rfind('/');
  if (slash != std::string_view::npos) driver.remove_prefix(slash + 1);
  return AnsiPosText("freetds", driver) > 0 || AnsiPosText("libtdsodbc", driver) > 0;
}

std::string OleDbToOdbcConnectionString(std::string_view connectionString) {
  const std::vector<TConnectionItem> items = ParseConnectionString(connectionString);
  std::string driver = "FreeTDS";
  for (const TConnectionItem& item : items)
    if (KeyIn(item.Key, {"Driver"})) {
      driver = item.Value;
      if (driver.size() >= 2 && driver.front() == '{' && driver.back() == '}')
        driver = driver.substr(1, driver.size() - 2);
    }
  const bool freeTds = IsFreeTdsDriver(driver);
  bool tdsVersion = false;
  std::string out;
  for (const TConnectionItem& item : items) {
    std::string key;
    std::string value = item.Value;
    if (KeyIn(item.Key, {"Provider", "Persist Security Info", "Mode"})) {
      continue;
    } else if (KeyIn(item.Key, {"Driver"})) {
      continue;
    } else if (KeyIn(item.Key, {"Data Source", "Server"})) {
      key = "SERVER";
    } else if (KeyIn(item.Key, {"Initial Catalog", "Database"})) {
      key = "DATABASE";
    } else if (KeyIn(item.Key, {"User ID", "UID", "User"})) {
      key = "UID";
    } else if (KeyIn(item.Key, {"Password", "PWD"})) {
      key = "PWD";
    } else if (KeyIn(item.Key, {"Integrated Security", "Trusted_Connection"})) {
      if (!KeyIn(item.Value, {"SSPI", "true", "yes"})) continue;
      key = "Trusted_Connection";
      value = "yes";
    } else {
      key = item.Key;
      if (KeyIn(key, {"TDS_Version"})) tdsVersion = true;
    }
    if (freeTds)
      out += key + "=" + FreeTdsValue(key, value) + ";";
    else
      out += ";" + key + "=" + OdbcValue(value);
  }
  if (!freeTds) return "DRIVER={" + driver + "}" + out;
  // Without a version FreeTDS retries a closed login with TDS 5.0, which
  // carries the password in the clear.
  if (!tdsVersion) out += "TDS_Version=7.4;";
  return "DRIVER={" + driver + "};" + out;
}

bool IsSQLiteOdbcDriver(std::string_view driver) {
  const size_t slash = driver.rfind('/');
  if (slash != std::string_view::npos) driver.remove_prefix(slash + 1);
  return AnsiPosText("sqlite", driver) > 0;
}

std::string MaskConnectionString(std::string_view connectionString) {
  // Rebuilt from the parsed items so that a quoted value is masked whole.
  std::string out;
  bool first = true;
  for (const TConnectionItem& item : ParseConnectionString(connectionString)) {
    if (!first) out += ';';
    first = false;
    if (KeyIn(item.Key, {"User ID", "UID", "User", "User Name", "Username", "Password", "PWD"}))
      out += item.Key + "=***";
    else if (item.Key.empty())
      out += item.Value;
    else
      out += item.Key + "=" + item.Value;
  }
  return out;
}
