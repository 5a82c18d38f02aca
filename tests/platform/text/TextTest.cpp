/*
 * Pins the text, locale, variant and exception helpers to literal expected results. Narrow strings
 * hold Windows-1252 bytes, written as hex escapes so that the source file's encoding plays no
 * part. Format settings are state shared by the tests and read from the environment: a test that
 * changes the environment reloads them inside the scope and again after it, or later tests would
 * see German formats. Calls that pass settings of their own do not depend on that state.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "uAnsi.h"
#include "uException.h"
#include "uLocale.h"
#include "uVariant.h"

using testsupport::ScopedEnv;

TEST(AnsiText, CaseMappingPairsWindows1252Letters) {
  // The distance between the cases varies: \xE4 to \xC4 is 0x20, \x9A to \x8A is 0x10, and \xFF
  // goes to \x9F. One fixed offset cannot pass.
  EXPECT_EQ(AnsiUpperCase("\xE4\xF6\xFC\xE9\x9A\x9C\x9E\xFF abc"),
            "\xC4\xD6\xDC\xC9\x8A\x8C\x8E\x9F ABC");
  EXPECT_EQ(AnsiLowerCase("\xC4\xD6\xDC"), "\xE4\xF6\xFC");
  // ß, ÷ and µ have no capital in Windows-1252.
  EXPECT_EQ(AnsiUpperCase("\xDF\xF7\xB5"), "\xDF\xF7\xB5");
  EXPECT_TRUE(AnsiSameText("M\xFCller", "M\xDCLLER"));
  EXPECT_FALSE(AnsiSameText("abc", "abcd"));
  // Case is ignored before ordering: by plain bytes 'a' (0x61) would sort after 'A' (0x41).
  EXPECT_LT(AnsiCompareText("abc", "ABD"), 0);
  // Positions count from 1, so a match at index 2 gives 3.
  EXPECT_EQ(AnsiPosText("MG", "xxmgyy"), 3u);
}

TEST(AnsiText, TrimRemovesBlanksAndControlCharacters) {
  // The blank before \x01 goes too, while the one between a and b stays.
  EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
  // Bytes above 0x7F are text, not control characters.
  EXPECT_EQ(Trim("\xA0x\xB5"), "\xA0x\xB5");
}

TEST(AnsiText, EveryByteRoundTripsThroughUnicode) {
  std::string all;
  // Starts at NUL and includes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which Windows-1252 leaves
  // unassigned; they must survive as well.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(QStringToAnsi(AnsiToQString(all)), all);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_EQ(AnsiToUtf8("\xB5g"), "\xC2\xB5g");               // µg
  EXPECT_EQ(AnsiToQString("\x80"), QString(QChar(0x20AC)));  // €
  // The euro sign has a byte of its own, the Chinese character has none and becomes a question
  // mark.
  EXPECT_EQ(QStringToAnsi(QString::fromUtf8("\xE2\x82\xAC \xE4\xB8\xAD")), "\x80 ?");
  EXPECT_EQ(ExternalToAnsi("\xC3\xA4"), "\xE4");  // UTF-8 ä
  // A lone \xE4 is not valid UTF-8, so the byte is kept.
  EXPECT_EQ(ExternalToAnsi("\xE4"), "\xE4");      // already Windows-1252
}

// A byte above 127 is found wherever it stands: at the start, inside or at the
// end of an eight-byte word, or in the tail after the last whole word.
TEST(AnsiText, NonAsciiByteIsFoundAtEveryPosition) {
  // Nineteen bytes are two whole words and a tail of three.
  for (size_t length = 1; length <= 19; ++length) {
    for (size_t at = 0; at < length; ++at) {
      std::string ansi(length, 'a');
      ansi[at] = '\xE4';
      std::string utf8 = ansi;
      utf8.replace(at, 1, "\xC3\xA4");
      EXPECT_FALSE(IsAscii(ansi)) << length << " " << at;
      EXPECT_EQ(AnsiToUtf8(ansi), utf8) << length << " " << at;
      EXPECT_EQ(Utf8ToAnsi(utf8), ansi) << length << " " << at;
    }
    // 0x7F is the highest ASCII value, the boundary case.
    EXPECT_TRUE(IsAscii(std::string(length, '\x7F')));
  }
}

TEST(AnsiText, QuotedStrDoublesQuotes) {
  EXPECT_EQ(QuotedStr("D'Amico"), "'D''Amico'");
  EXPECT_EQ(QuotedStr(""), "''");
}

TEST(Locale, DecimalSeparatorFollowsEnvironment) {
  {
    // LC_ALL overrides LC_NUMERIC, so it has to be unset for the next line to count.
    ScopedEnv all("LC_ALL", std::nullopt);
    ScopedEnv num("LC_NUMERIC", "de_DE.UTF-8");
    ReloadFormatSettings();
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
    double v = 0;
    EXPECT_TRUE(TryStrToFloat("1,5", v));
    EXPECT_DOUBLE_EQ(v, 1.5);
    EXPECT_FALSE(TryStrToFloat("1.5", v));
    EXPECT_FALSE(TryStrToFloat("1.000,5", v));
    EXPECT_EQ(FloatToStr(2.25), "2,25");
  }
  // Runs after the ScopedEnv objects have put the environment back; inside the block it would read
  // de_DE again.
  ReloadFormatSettings();
  EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
}

TEST(Locale, NumberParsingTable) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {{"12", true, 12},    {" -3.25 ", true, -3.25}, {"+7", true, 7},
                        {"1e3", true, 1000}, {"", false, 0},           {"abc", false, 0},
                        {"1.", true, 1},     {".5", true, 0.5},        {"1e", false, 0},
                        {"12a", false, 0},   {"inf", false, 0},        {"--1", false, 0}};
  for (const auto& c : cases) {
    double v = -1;
    // Invariant settings keep the table independent of the environment.
    EXPECT_EQ(TryStrToFloat(c.text, v, InvariantFormatSettings()), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  int i = 0;
  EXPECT_TRUE(TryStrToInt(" 42", i));
  EXPECT_EQ(i, 42);
  // Unlike the float parser, which takes " -3.25 ", the integer parser refuses a trailing blank.
  EXPECT_FALSE(TryStrToInt("42 ", i));
  // This is 2 to the power of 32, which would wrap to 0 if cut to 32 bits.
  EXPECT_FALSE(TryStrToInt("4294967296", i));
  EXPECT_FALSE(TryStrToInt("+-1", i));
  EXPECT_THROW(StrToInt("x"), EConvertError);
  try {
    StrToFloat("abc");
    FAIL() << "no error for abc";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid floating point value");
  }
  // With settings of its own, whatever the environment's.
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  EXPECT_DOUBLE_EQ(StrToFloat("1,5", comma), 1.5);
  EXPECT_THROW(StrToFloat("1.5", comma), EConvertError);
}

TEST(Locale, FormatDateTimeTokens) {
  TDateTime dt = EncodeDateTime(2024, 1, 31, 13, 45, 7, 5);
  const auto& inv = InvariantFormatSettings();
  EXPECT_EQ(FormatDateTime("yyyy.mm.dd hh:nn:ss.zzz", dt, inv), "2024.01.31 13:45:07.005");
  // After hh the letters MM mean minutes (45), while mm after dd is the month (01).
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:MM:ss", dt, inv), "31.01.2024 13:45:07");
  EXPECT_EQ(FormatDateTime("yyyymmdd", dt, inv), "20240131");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", dt, inv), "2024-01-31 13:45:07");
  int y, mo, d, h, mi, s, ms;
  // 30 December 1899 is day 0 of TDateTime; the fraction is the time, so noon is 0.5.
  DecodeDateTime(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), y, mo, d, h, mi, s, ms);
  EXPECT_EQ(y * 10000 + mo * 100 + d, 18991230);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30, 12, 0, 0, 0), 0.5);
}

TEST(Locale, DateTimeTextHasDayMonthAndYearInEveryLocale) {
  TDateTime dt = EncodeDateTime(2026, 12, 3, 9, 5, 7, 0);
  EXPECT_EQ(DateTimeToStr(dt), "2026-12-03 09:05:07");  // the tests run under LC_ALL=C
  {
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    ReloadFormatSettings();
    EXPECT_EQ(DateTimeToStr(dt), "03.12.26 09:05:07");
  }
  ReloadFormatSettings();
}

TEST(Variant, ConversionsAndNullErrors) {
  EXPECT_EQ(Variant::FromInt(42).AsString(), "42");
  EXPECT_EQ(Variant::FromString("17").AsInteger(), 17);
  EXPECT_EQ(Variant::FromFloat(2.5).AsInteger(), 2);  // banker's rounding
  // Together with 2.5 this rules out rounding half up (3 and 4) and truncation (2 and 3).
  EXPECT_EQ(Variant::FromFloat(3.5).AsInteger(), 4);
  try {
    Variant().AsString();
    FAIL();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (String)");
  }
  EXPECT_THROW(Variant().AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Variant::FromString("x").AsInteger(), EVariantTypeCastError);
  // The low 32 bits of this value are zero, so a silent cut would return 0.
  EXPECT_THROW(Variant::FromInt(1LL << 40).AsInteger(), EVariantTypeCastError);
}

TEST(Exceptions, ClassNamesAndCopies) {
  EConvertError e("x");
  EXPECT_STREQ(e.ClassName(), "EConvertError");
  std::unique_ptr<Exception> copy = e.Clone();
  // The copy is held as the base class, yet must throw its real type; a plain throw of the
  // dereferenced pointer would slice it.
  EXPECT_THROW(copy->Throw(), EConvertError);
  EXPECT_EQ(ExceptionClassName(std::runtime_error("y")), "std::runtime_error");
  EDBEngineError db("bad", {"a", "b"});
  EXPECT_EQ(ExceptionClassName(db), "EDBEngineError");
}
