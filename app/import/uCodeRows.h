#pragma once
// TCodeRows: the rows of tbllebensmittel (code and origin) that one statement
// gave for all the codes of a recipe's ingredients: every row whose code
// begins with one of the prefixes or equals one of the codes asked for. It
// answers the recipe's look-ups (the first code with a prefix, the origin of
// a code) only where these rows give the answer the look-up alone would give,
// whatever the engine's row order and collation; for anything else (several
// rows to choose from, a text beyond ASCII, trailing blanks, a code outside
// what was asked for) it says it does not know and the caller asks the
// database as before.

#include <string>
#include <utility>
#include <vector>

class TCodeRows {
 public:
  struct TAnswer {
    bool Known = false;  // false: ask the database
    bool Found = false;  // a row was found (Value holds the answer)
    std::string Value;
  };

  TCodeRows() = default;
  TCodeRows(std::vector<std::string> prefixes, std::vector<std::string> codes);

  const std::vector<std::string>& Prefixes() const { return FPrefixes; }
  const std::vector<std::string>& Codes() const { return FCodes; }
  // The rows the statement gave: code, origin.
  void SetRows(std::vector<std::pair<std::string, std::string>> rows);

  // The code of the first row whose code begins with prefix, one of Prefixes.
  TAnswer FirstCodeWithPrefix(const std::string& prefix) const;
  // The origin of the first row with this code.
  TAnswer OriginOf(const std::string& code) const;

 private:
  bool Complete(const std::string& code) const;
  std::vector<std::string> FPrefixes, FCodes;
  std::vector<std::pair<std::string, std::string>> FRows;
  bool FLoaded = false;
  bool FAscii = true;
};
