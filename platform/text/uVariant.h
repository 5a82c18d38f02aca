#pragma once
// A field value as the database layer delivers it: null, integer, floating
// point, text (Windows-1252), date-time or boolean. Conversions follow the
// variant rules of the original platform; a failed one raises
// EVariantTypeCastError "Could not convert variant of type (X) into type (Y)".

#include <string>
#include <string_view>
#include <variant>

#include "uLocale.h"

class Variant {
 public:
  enum class Type { Null, Integer, Float, String, DateTime, Boolean };

  Variant() = default;
  static Variant Null() { return Variant(); }
  static Variant FromInt(long long v);
  static Variant FromFloat(double v);
  static Variant FromString(std::string v);
  static Variant FromDateTime(TDateTime v);
  static Variant FromBool(bool v);

  Type VarType() const { return FType; }
  bool IsNull() const { return FType == Type::Null; }

  // Raise EVariantTypeCastError for null and for text that is no number.
  long long AsInt64() const;
  int AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  // Integers in decimal, floating-point numbers in the locale's format,
  // date-times as DateTimeToStr. Raises for null.
  std::string AsString() const;
  // The text of a String, without a copy; empty for every other type.
  std::string_view Text() const {
    return FType == Type::String ? std::string_view(FString) : std::string_view();
  }

  static const char* TypeName(Type t);

  bool operator==(const Variant& o) const;

 private:
  [[noreturn]] void CastError(Type target) const;
  Type FType = Type::Null;
  long long FInt = 0;
  double FFloat = 0;
  std::string FString;
};
