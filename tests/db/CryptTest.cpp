// The credential cipher: round trips over every byte value, the stored form,
// and the error texts for bad input.
#include <gtest/gtest.h>

#include "uCryptDecrypt.h"
#include "uException.h"
#include "uStringConverter.h"

namespace {

std::string Message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");  // plain errors only
    return e.Message();
  }
  return "<no error>";
}

TEST(CryptDecrypt, EveryByteValueAndLengthRoundTrips) {
  TCryptDecrypt cipher;
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Lengths around and beyond the key's 32 characters, every byte value.
  for (size_t length : {1u, 2u, 31u, 32u, 33u, 64u, 65u, 100u, 256u}) {
    for (size_t start = 0; start < 256; start += 37) {
      std::string plain;
      for (size_t k = 0; k < length; ++k) plain += all[(start + k * 7) % 256];
      const std::string encrypted = cipher.Encrypt(plain);
      EXPECT_EQ(encrypted.size(), 3 * length - 1);
      EXPECT_EQ(cipher.Decrypt(encrypted), plain) << "length " << length;
    }
  }
  EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(all)), all);
  EXPECT_EQ(cipher.Encrypt(""), "");
  EXPECT_EQ(cipher.Decrypt(""), "");
}

TEST(CryptDecrypt, StoredFormIsKeyedCapitalHexPairs) {
  TCryptDecrypt cipher;
  // 'A' (65) + '5' (53) + 1 = 119 = 0x77; 'B' (66) + 'B' (66) + 1 = 133 = 0x85.
  EXPECT_EQ(cipher.Encrypt("A"), "77");
  EXPECT_EQ(cipher.Encrypt("AB"), "77-85");
  // Position 33 uses the key's first character again.
  const std::string plain(33, 'A');
  const std::string encrypted = cipher.Encrypt(plain);
  EXPECT_EQ(encrypted.substr(0, 2), "77");
  EXPECT_EQ(encrypted.substr(96, 2), "77");
  // The same character at two positions usually enciphers differently.
  EXPECT_NE(encrypted.substr(0, 2), encrypted.substr(3, 2));
  // Wrap-around: 255 + '5' + 1 = 309 -> 53 = 0x35, and back.
  EXPECT_EQ(cipher.Encrypt("\xFF"), "35");
  EXPECT_EQ(cipher.Decrypt("35"), "\xFF");
  EXPECT_EQ(cipher.Decrypt("00"), std::string(1, static_cast<char>(256 - 54)));
  // Repeated calls: the key is set anew each time.
  EXPECT_EQ(cipher.Encrypt(plain), encrypted);
  EXPECT_EQ(cipher.Decrypt(encrypted), plain);
}

TEST(CryptDecrypt, ItemOfAConnectionString) {
  TCryptDecrypt cipher;
  const std::string item = "User ID=sa";
  EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(item)), item);
  // Another key makes another text, which the default key does not read back.
  TCryptDecrypt other("0123456789ABCDEF");
  EXPECT_NE(other.Encrypt(item), cipher.Encrypt(item));
  EXPECT_EQ(other.Decrypt(other.Encrypt(item)), item);
  EXPECT_NE(cipher.Decrypt(other.Encrypt(item)), item);
}

TEST(CryptDecrypt, BadInputIsRejectedWithItsText) {
  struct Case {
    const char* Input;
    const char* Message;
  } cases[] = {
      {"4a-4b", "The input is not hex!"},
      {"41-4G", "The input is not hex!"},
      {"41 42", "The word does not contain separator!"},
      {"4142", "The word does not contain separator!"},
      {"41-", "The input has a wrong length!"},
      {"4", "The input has a wrong length!"},
      {"41-42-4", "The input has a wrong length!"},
      {"-A-41", "Failed by deconverting the string:'$-A' is not a valid integer value"},
  };
  TCryptDecrypt cipher;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(Message([&] { cipher.Decrypt(c.Input); }), c.Message);
  }
}

TEST(Converters, ErrorsOfTheConverterFramework) {
  THexStringConverter hex;
  hex.FInput = "";
  EXPECT_EQ(Message([&] { hex.Convert(); }), "The input my not be empty!");
  EXPECT_EQ(Message([&] { hex.Deconvert(); }), "The input my not be empty!");
  hex.FInput = "AB";
  hex.FSeparator = "--";
  EXPECT_EQ(Message([&] { hex.Convert(); }), "The separator may only be one character long!");
  hex.FSeparator = "";
  hex.Convert();
  EXPECT_EQ(hex.FOutput, "4142");
  hex.FSeparator = "-";
  hex.Convert();
  EXPECT_EQ(hex.FOutput, "41-42");
  hex.FInput = "0A-FF";
  hex.Deconvert();
  EXPECT_EQ(hex.FOutput, "\x0A\xFF");

  TCryptography crypt;
  crypt.FInput = "x";
  EXPECT_EQ(Message([&] { crypt.Convert(); }), "The key my not be empty!");
  crypt.FKey = "AB";
  crypt.FInput = "12345";
  crypt.PrepareKey();
  EXPECT_EQ(crypt.FKey, "ABABA");
}

}  // namespace
