// The client-side filter of a dataset: a small parser over the SQL token
// scanner, and the evaluation of the parsed comparisons on a row.

#include "uADOFilter.h"

#include <algorithm>

#include "uAnsi.h"
#include "uException.h"
#include "uLocale.h"
#include "uSQLTokens.h"

namespace {

// Wildcard match, letter case ignored: "*" and "%" stand for any text.
bool LikeMatch(std::string_view s, std::string_view p) {
  // On a mismatch the search returns to the last wildcard and lets it take one more character.
  // With "abcbd" and "a*bd", the "b" at index 1 matches but "c" is not "d", so mark moves on until
  // the "b" at index 3 fits. Earlier wildcards never need another try.
  size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '*' || p[pi] == '%')) {
      star = pi++;
      mark = si;
    } else if (pi < p.size() && AnsiUpperChar(p[pi]) == AnsiUpperChar(s[si])) {
      ++pi;
      ++si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && (p[pi] == '*' || p[pi] == '%')) ++pi;
  return pi == p.size();
}

using TFilterNode = TDataSetFilter::TNode;

// Recursive descent with one method per level: ParseOr() calls ParseAnd(), which calls
// ParseTerm(). AND therefore binds tighter, and "a = 1 or b = 2 and c = 3" groups the last two
// comparisons. P is the shared read position, and each method leaves it just after what it has
// used.
class TFilterParser {
 public:
  TFilterParser(std::string_view text, const std::vector<std::string>& fields)
      : S(text), Fields(fields) {
    // Spaces and comments are dropped here, so the parsing methods can look at T[P] without
    // skipping anything.
    for (const TSQLToken& t : SQLTokenize(text))
      if (t.Kind != TSQLTokenKind::Space && t.Kind != TSQLTokenKind::Comment) T.push_back(t);
  }

  TFilterNode Parse() {
    TFilterNode node = ParseOr();
    // Tokens left over mean the text went on after a complete condition, as in "a = 1 b", and the
    // whole filter is refused.
    if (P != T.size()) Error();
    return node;
  }

 private:
  [[noreturn]] void Error() const {
    throw EDatabaseError("The filter \"" + std::string(S) + "\" is not valid");
  }
  bool Word(std::string_view w) const { return P < T.size() && SQLTokenIsWord(S, T[P], w); }
  bool Sym(char c) const { return P < T.size() && SQLTokenIsSymbol(S, T[P], c); }

  TFilterNode ParseOr() {
    TFilterNode left = ParseAnd();
    // A single operand is returned as it is, so an Or or And node has at least two children.
    if (!Word("or")) return left;
    TFilterNode node;
    node.Kind = TFilterNode::Op::Or;
    node.Children.push_back(std::move(left));
    while (Word("or")) {
      ++P;
      node.Children.push_back(ParseAnd());
    }
    return node;
  }

  TFilterNode ParseAnd() {
    TFilterNode left = ParseTerm();
    if (!Word("and")) return left;
    TFilterNode node;
    node.Kind = TFilterNode::Op::And;
    node.Children.push_back(std::move(left));
    while (Word("and")) {
      ++P;
      node.Children.push_back(ParseTerm());
    }
    return node;
  }

  TFilterNode ParseTerm() {
    if (Sym('(')) {
      ++P;
      // Parentheses start again at the loosest level, which lets an OR stand inside an AND. They
      // leave no node of their own.
      TFilterNode node = ParseOr();
      if (!Sym(')')) Error();
      ++P;
      return node;
    }
    if (P >= T.size()) Error();
    std::string name(T[P].Text(S));
    if (T[P].Kind == TSQLTokenKind::QuotedName)
      name = name.substr(1, name.size() - 2);
    else if (T[P].Kind != TSQLTokenKind::Word)
      Error();
    ++P;
    TFilterNode node;
    for (size_t i = 0; i < Fields.size(); ++i)
      if (AnsiSameText(Fields[i], name)) node.Field = static_cast<int>(i);
    // A negative index means that no field matched. Refusing it here lets the evaluation index the
    // row without a check.
    if (node.Field < 0) throw EDatabaseError("Field '" + name + "' not found");
    if (Word("like")) {
      node.Relation = "LIKE";
      ++P;
    } else {
      // The operator is gathered sign by sign and then checked against the list, so "> =" is read
      // as ">=" while "=>" is refused.
      while (P < T.size() && (Sym('=') || Sym('<') || Sym('>') || Sym('!'))) {
        node.Relation += S[T[P].Start];
        ++P;
      }
      if (node.Relation == "!=") node.Relation = "<>";
      static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
      if (std::none_of(std::begin(kOps), std::end(kOps),
                       [&](const char* o) { return node.Relation == o; }))
        Error();
    }
    node.Literal = ParseLiteral();
    return node;
  }

  Variant ParseLiteral() {
    if (P >= T.size()) Error();
    if (T[P].Kind == TSQLTokenKind::String) {
      std::string_view q = T[P++].Text(S);
      std::string v;
      // The loop leaves out the outer quotes and keeps one of each doubled quote: 'it''s' gives
      // it's.
      for (size_t i = 1; i + 1 < q.size(); ++i) {
        v += q[i];
        if (q[i] == '\'') ++i;
      }
      return Variant::FromString(v);
    }
    if (Word("null")) {
      ++P;
      return Variant::Null();
    }
    // The number is put together from its tokens, so "-1.5" is rebuilt from the sign, the digits
    // and the dot. The invariant settings make the dot the decimal separator whatever the user's
    // locale, and text that is no number fails the conversion.
    std::string number;
    if (Sym('-') || Sym('+')) number += S[T[P++].Start];
    while (P < T.size() && (T[P].Kind == TSQLTokenKind::Word || Sym('.'))) number += T[P++].Text(S);
    double d;
    if (!TryStrToFloat(number, d, InvariantFormatSettings())) Error();
    return Variant::FromFloat(d);
  }

  std::string_view S;
  const std::vector<std::string>& Fields;
  std::vector<TSQLToken> T;
  size_t P = 0;
};

bool FilterMatches(const TFilterNode& node, const std::vector<Variant>& row) {
  switch (node.Kind) {
    case TFilterNode::Op::Or:
      return std::any_of(node.Children.begin(), node.Children.end(),
                         [&](const TFilterNode& c) { return FilterMatches(c, row); });
    case TFilterNode::Op::And:
      return std::all_of(node.Children.begin(), node.Children.end(),
                         [&](const TFilterNode& c) { return FilterMatches(c, row); });
    case TFilterNode::Op::Compare:
      break;
  }
  // The row must have its values in the order of the field names given to the parser, since Field
  // is a position in that list.
  const Variant& v = row[static_cast<size_t>(node.Field)];
  const std::string& rel = node.Relation;
  // Unlike in SQL, "= null" and "<> null" test for null. Any other relation with null matches no
  // row.
  if (node.Literal.IsNull()) {
    if (rel == "=") return v.IsNull();
    if (rel == "<>") return !v.IsNull();
    return false;
  }
  // A null value matches no comparison with a real literal, not even "<>".
  if (v.IsNull()) return false;
  int cmp;
  // The literal's type decides how to compare, not the column's. A value of 10 is less than '9' as
  // text, but greater than 9 as a number.
  if (node.Literal.VarType() == Variant::Type::String) {
    const std::string text = v.AsString();
    if (rel == "LIKE") return LikeMatch(text, node.Literal.AsString());
    cmp = AnsiCompareText(text, node.Literal.AsString());
  } else {
    double d;
    // A value that cannot be read as a number just fails to match, so one odd row does not stop
    // the filtering of the others.
    try {
      d = v.AsFloat();
    } catch (const Exception&) {
      return false;
    }
    const double l = node.Literal.AsFloat();
    if (rel == "LIKE") return false;
    cmp = d < l ? -1 : (d > l ? 1 : 0);
  }
  if (rel == "=") return cmp == 0;
  if (rel == "<>") return cmp != 0;
  if (rel == "<") return cmp < 0;
  if (rel == ">") return cmp > 0;
  if (rel == "<=") return cmp <= 0;
  // Only ">=" is left here, because the parser lets no other relation through and LIKE has
  // returned above.
  return cmp >= 0;
}

}  // namespace

TDataSetFilter::TDataSetFilter(std::string_view text, const std::vector<std::string>& fieldNames)
    : FRoot(TFilterParser(text, fieldNames).Parse()) {}

bool TDataSetFilter::Matches(const std::vector<Variant>& row) const {
  return FilterMatches(FRoot, row);
}
