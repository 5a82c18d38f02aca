/*
 * Holds one tagged value and converts it on request. The factory functions set the tag and the one
 * member that carries the value: FInt serves integers and booleans, FFloat serves floats and
 * date-times, FString serves text. The As methods switch on that tag and either return a result or
 * leave through CastError, which throws. Numeric text is read with the user's regional settings,
 * so the same string may convert differently under another locale.
 */
#include "uVariant.h"

#include <cmath>
#include <limits>

#include "uAnsi.h"
#include "uException.h"

Variant Variant::FromInt(long long v) {
  Variant r;
  r.FType = Type::Integer;
  r.FInt = v;
  return r;
}

Variant Variant::FromFloat(double v) {
  Variant r;
  r.FType = Type::Float;
  r.FFloat = v;
  return r;
}

Variant Variant::FromString(std::string v) {
  Variant r;
  r.FType = Type::String;
  r.FString = std::move(v);
  return r;
}

Variant Variant::FromDateTime(TDateTime v) {
  Variant r;
  r.FType = Type::DateTime;
  r.FFloat = v;
  return r;
}

Variant Variant::FromBool(bool v) {
  Variant r;
  r.FType = Type::Boolean;
  r.FInt = v ? 1 : 0;
  return r;
}

const char* Variant::TypeName(Type t) {
  switch (t) {
    case Type::Null:
      return "Null";
    case Type::Integer:
      return "Integer";
    case Type::Float:
      return "Double";
    case Type::String:
      return "String";
    case Type::DateTime:
      return "Date";
    case Type::Boolean:
      return "Boolean";
  }
  return "Unknown";
}

void Variant::CastError(Type target) const {
  throw EVariantTypeCastError(std::string("Could not convert variant of type (") + TypeName(FType) +
                              ") into type (" + TypeName(target) + ")");
}

long long Variant::AsInt64() const {
  switch (FType) {
    case Type::Integer:
    case Type::Boolean:
      return FInt;
    case Type::Float:
    case Type::DateTime: {
      // The bound lies just under 2^63, about 9.22e18, beyond which the cast to long long is
      // undefined. NaN and infinity are refused for the same reason.
      if (!std::isfinite(FFloat) || std::fabs(FFloat) > 9.2e18) CastError(Type::Integer);
      // Banker's rounding, as the original variant layer rounds.
      return static_cast<long long>(std::nearbyint(FFloat));
    }
    case Type::String: {
      long long v;
      // Whole numbers are tried first to keep every digit: 9007199254740993 would lose its last
      // one in a double. Trim is needed because TryStrToInt64 refuses trailing blanks.
      if (TryStrToInt64(Trim(FString), v)) return v;
      double d;
      if (TryStrToFloat(FString, d) && std::fabs(d) < 9.2e18)
        return static_cast<long long>(std::nearbyint(d));
      CastError(Type::Integer);
    }
    case Type::Null:
      break;
  }
  CastError(Type::Integer);
}

int Variant::AsInteger() const {
  long long v = AsInt64();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    CastError(Type::Integer);
  return static_cast<int>(v);
}

double Variant::AsFloat() const {
  switch (FType) {
    case Type::Integer:
    case Type::Boolean:
      return static_cast<double>(FInt);
    case Type::Float:
    case Type::DateTime:
      return FFloat;
    case Type::String: {
      double d;
      if (TryStrToFloat(FString, d)) return d;
      CastError(Type::Float);
    }
    case Type::Null:
      break;
  }
  CastError(Type::Float);
}

bool Variant::AsBoolean() const {
  switch (FType) {
    case Type::Integer:
    case Type::Boolean:
      return FInt != 0;
    case Type::Float:
    case Type::DateTime:
      return FFloat != 0;
    case Type::String:
      // The words are tried before the number, so "true" is true, "0" is false and "2" is true.
      if (AnsiSameText(FString, "true")) return true;
      if (AnsiSameText(FString, "false")) return false;
      {
        double d;
        if (TryStrToFloat(FString, d)) return d != 0;
      }
      CastError(Type::Boolean);
    case Type::Null:
      break;
  }
  CastError(Type::Boolean);
}

// Null raises here; TField::AsString is the place that turns it into empty text.
std::string Variant::AsString() const {
  switch (FType) {
    case Type::Integer:
      return IntToStr(FInt);
    case Type::Boolean:
      return FInt ? "True" : "False";
    case Type::Float:
      return FloatToStr(FFloat);
    case Type::DateTime:
      return DateTimeToStr(FFloat);
    case Type::String:
      return FString;
    case Type::Null:
      break;
  }
  CastError(Type::String);
}

// Values of different types are unequal even when they convert alike: Integer 1 differs from Float
// 1 and from Boolean true. Text is compared byte by byte, with letter case.
bool Variant::operator==(const Variant& o) const {
  if (FType != o.FType) return false;
  switch (FType) {
    case Type::Null:
      return true;
    case Type::Integer:
    case Type::Boolean:
      return FInt == o.FInt;
    case Type::Float:
    case Type::DateTime:
      return FFloat == o.FFloat;
    case Type::String:
      return FString == o.FString;
  }
  return false;
}
