#pragma once
// The client-side filter of a dataset (internal to platform_sql): comparisons
// "Field op value" (op one of = <> != < > <= >= LIKE, value a number, a quoted
// text or null; "*" and "%" wild in LIKE, letter case ignored) joined by AND
// and OR, AND binding tighter, with parentheses.

#include <string>
#include <string_view>
#include <vector>

#include "uVariant.h"

class TDataSetFilter {
 public:
  // Raises EDatabaseError: "The filter "<text>" is not valid", or
  // "Field '<name>' not found" for a name that is none of fieldNames.
  TDataSetFilter(std::string_view text, const std::vector<std::string>& fieldNames);
  bool Matches(const std::vector<Variant>& row) const;

  struct TNode {
    enum class Op { Or, And, Compare } Kind = Op::Compare;
    std::vector<TNode> Children;
    int Field = -1;
    std::string Relation;  // = <> < > <= >= LIKE
    Variant Literal;
  };

 private:
  TNode FRoot;
};
