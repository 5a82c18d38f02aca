/*
 * Encrypts by running the cipher and then the hex writer, and decrypts by running the two
 * backwards. Both converters keep their input and output in fields, so each call fills them before
 * converting.
 */
#include "uCryptDecrypt.h"

#include "uException.h"

TCryptDecrypt::TCryptDecrypt(std::string key)
    : FKey(std::move(key)),
      FCryptography(std::make_unique<TCryptography>()),
      FHexConverter(std::make_unique<THexStringConverter>()) {
  FHexConverter->FSeparator = "-";
}

TCryptDecrypt::~TCryptDecrypt() = default;

std::string TCryptDecrypt::Encrypt(const std::string& plain) {
  if (plain.empty()) return {};
  try {
    // PrepareKey lengthens the key in place: set it anew for every call.
    FCryptography->FKey = FKey;
    FCryptography->FInput = plain;
    FCryptography->Convert();
    FHexConverter->FInput = FCryptography->FOutput;
    FHexConverter->Convert();
    return FHexConverter->FOutput;
  } catch (const std::exception& e) {
    // Whatever a converter raises leaves as a plain Exception with the same text.
    throw Exception(e.what());
  }
}

std::string TCryptDecrypt::Decrypt(const std::string& encrypted) {
  if (encrypted.empty()) return {};
  FHexConverter->FInput = encrypted;
  // Set again for the same reason as in Encrypt: an earlier call may have lengthened the cipher's
  // key.
  FCryptography->FKey = FKey;
  try {
    FHexConverter->Deconvert();
    FCryptography->FInput = FHexConverter->FOutput;
    FCryptography->Deconvert();
    return FCryptography->FOutput;
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}
