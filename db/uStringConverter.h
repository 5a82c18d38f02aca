#pragma once
// Converters that turn a text into words character by character (Convert)
// and a text of words back into characters (Deconvert): THexStringConverter
// writes each byte as two capital hex digits, TCryptography is a byte-wise
// additive cipher with a repeated key. Set FInput (and FKey, FSeparator where
// they apply), call Convert or Deconvert, read FOutput.
//
// Every error is a plain Exception carrying only its message.

#include <string>

class TBasisConverter {
 public:
  // Empties FInput, FOutput and FSeparator.
  TBasisConverter() = default;
  virtual ~TBasisConverter() = default;

  // Raises "The input my not be empty!", "The separator may only be one
  // character long!", or "Failed by converting the string:" + the lower error.
  virtual void Convert();
  // Consumes FInput. Raises "The input my not be empty!", "The word does not
  // contain separator!", "The input has a wrong length!", CheckInput's error,
  // or "Failed by deconverting the string:" + the lower error.
  virtual void Deconvert();

  std::string FInput;
  std::string FOutput;
  std::string FSeparator;
  int FWordLength = 0;
  int FPosition = 0;

 protected:
  virtual void CheckInput() = 0;
  virtual std::string ConvertChar(unsigned char code) = 0;
  virtual int DeconvertWord(const std::string& word) = 0;
};

class THexStringConverter : public TBasisConverter {
 public:
  void Deconvert() override;

 protected:
  // Raises "The input is not hex!".
  void CheckInput() override;
  std::string ConvertChar(unsigned char code) override;
  int DeconvertWord(const std::string& word) override;
};

class TCryptography : public TBasisConverter {
 public:
  void Convert() override;
  void Deconvert() override;
  // Repeats FKey until it is at least as long as FInput; raises "The key my
  // not be empty!".
  void PrepareKey();

  std::string FKey;

 protected:
  void CheckInput() override {}
  std::string ConvertChar(unsigned char code) override;
  int DeconvertWord(const std::string& word) override;
};
