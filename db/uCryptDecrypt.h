#pragma once
// Encrypts and decrypts the stored database credentials: the plain text is
// enciphered byte by byte with a repeated key (TCryptography) and written as
// capital hex pairs joined by "-" (THexStringConverter), e.g. "41-42".
//
// The key is the caller's; kDefaultCryptKey is the key that existing stored
// values were made with. Errors are plain Exceptions (see uStringConverter.h).
// Not for use by two callers at once: the converters keep state.

#include <memory>
#include <string>

#include "uStringConverter.h"

inline constexpr const char* kDefaultCryptKey = "5B0A92E7D4C1F6083A7E2B9D0C5F1E84";

class TCryptDecrypt {
 public:
  explicit TCryptDecrypt(std::string key = kDefaultCryptKey);
  virtual ~TCryptDecrypt();

  // Empty for an empty text; 3n - 1 characters for n plain characters.
  virtual std::string Encrypt(const std::string& plain);
  // Empty for an empty text. Raises "The word does not contain separator!",
  // "The input has a wrong length!", "The input is not hex!" or
  // "Failed by deconverting the string:" + the lower error.
  virtual std::string Decrypt(const std::string& encrypted);

 private:
  std::string FKey;
  std::unique_ptr<TCryptography> FCryptography;
  std::unique_ptr<THexStringConverter> FHexConverter;
};
