/*
 * Turns bytes into fixed-width words and back: TBasisConverter holds the loops, separator handling
 * and error wrapping, and the subclasses supply the arithmetic for one byte in ConvertChar and
 * DeconvertWord. FPosition carries the 1-based number of the current character or word to those
 * two, which is how the cipher finds its key byte. A failure inside a loop empties FOutput, so no
 * partial result remains.
 */
#include "uStringConverter.h"

#include "uException.h"

void TBasisConverter::Convert() {
  FOutput.clear();
  if (FInput.empty()) throw Exception("The input my not be empty!");
  if (FSeparator.size() > 1) throw Exception("The separator may only be one character long!");
  try {
    for (size_t i = 0; i < FInput.size(); ++i) {
      FPosition = static_cast<int>(i) + 1;
      FOutput += ConvertChar(static_cast<unsigned char>(FInput[i]));
      FOutput += FSeparator;
    }
    // Each word was followed by a separator, so the last one is dropped: "AB" in hex with "-"
    // gives "41-42-", then "41-42".
    if (!FSeparator.empty()) FOutput.pop_back();
  } catch (const std::exception& e) {
    FOutput.clear();
    throw Exception(std::string("Failed by converting the string:") + e.what());
  }
}

void TBasisConverter::Deconvert() {
  FOutput.clear();
  FPosition = 1;
  if (FInput.empty()) throw Exception("The input my not be empty!");
  const size_t w = static_cast<size_t>(FWordLength);
  const size_t len = FInput.size();
  if (!FSeparator.empty()) {
    for (size_t p = w + 1; p < len; p += w + 1)
      if (FInput[p - 1] != FSeparator[0]) throw Exception("The word does not contain separator!");
  }
  // n words and n-1 separators make n*(w+1)-1 characters, so the remainder must be w: "41-42" has
  // 5, and 5 % 3 is 2. Testing w > 0 first avoids a division by zero.
  const bool lengthOk = FSeparator.empty() ? w > 0 && len % w == 0 : len % (w + 1) == w;
  if (!lengthOk) throw Exception("The input has a wrong length!");
  CheckInput();
  try {
    if (!FSeparator.empty()) {
      // Positions W+1, 2W+1, ... of the text as it shrinks.
      for (size_t p = w + 1; p < FInput.size(); p += w) FInput.erase(p - 1, 1);
    }
    while (!FInput.empty()) {
      const std::string word = FInput.substr(0, w);
      FInput.erase(0, w);
      FOutput += static_cast<char>(((DeconvertWord(word) % 256) + 256) % 256);
      ++FPosition;
    }
  } catch (const std::exception& e) {
    FOutput.clear();
    throw Exception(std::string("Failed by deconverting the string:") + e.what());
  }
}

// ---------------------------------------------------------------------------

void THexStringConverter::Deconvert() {
  FWordLength = 2;
  TBasisConverter::Deconvert();
}

void THexStringConverter::CheckInput() {
  for (char c : FInput) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    // A separator passes here wherever it stands; one inside a word is refused later by
    // DeconvertWord.
    if (!hex && !(!FSeparator.empty() && c == FSeparator[0]))
      throw Exception("The input is not hex!");
  }
}

std::string THexStringConverter::ConvertChar(unsigned char code) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[code >> 4], kDigits[code & 15]};
}

int THexStringConverter::DeconvertWord(const std::string& word) {
  int value = 0;
  for (char c : word) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      throw EConvertError("'$" + word + "' is not a valid integer value");
    value = value * 16 + digit;
  }
  return value;
}

// ---------------------------------------------------------------------------

void TCryptography::PrepareKey() {
  if (FKey.empty()) throw Exception("The key my not be empty!");
  // Appended characters are read again as k advances, so "abc" for 7 input characters becomes
  // "abcabca"; a longer key stays as it is.
  for (size_t k = 0; FKey.size() < FInput.size(); ++k) FKey += FKey[k];
}

void TCryptography::Convert() {
  FWordLength = 1;
  // Must come first: ConvertChar indexes FKey by FPosition - 1, up to the input length.
  PrepareKey();
  TBasisConverter::Convert();
}

void TCryptography::Deconvert() {
  PrepareKey();
  FWordLength = 1;
  TBasisConverter::Deconvert();
}

std::string TCryptography::ConvertChar(unsigned char code) {
  const int key = static_cast<unsigned char>(FKey[static_cast<size_t>(FPosition) - 1]);
  return std::string(1, static_cast<char>((code + key + 1) % 256));
}

int TCryptography::DeconvertWord(const std::string& word) {
  const int key = static_cast<unsigned char>(FKey[static_cast<size_t>(FPosition) - 1]);
  const int code = static_cast<unsigned char>(word[0]);
  // Undoes ConvertChar; adding 256 lifts a negative remainder. Byte 250 with key byte 10 was
  // written as 261 % 256 = 5, and 5 - 10 - 1 = -6 comes back as 250.
  return ((code - key - 1) % 256 + 256) % 256;
}
