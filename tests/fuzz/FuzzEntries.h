#pragma once
// Entry functions of the fuzz targets: each runs one parser of the program over
// arbitrary bytes and checks what must hold for every input. The libFuzzer
// targets (FuzzTarget.cpp) and the replay test (ReplayTest.cpp) share them, so
// that every corpus file and every crash reproducer also runs in the normal
// build.
//
// An entry returns normally for every input. The errors a parser documents
// (Exception and its kinds) are expected and caught inside; a broken property
// raises TFuzzFinding, which a fuzz target does not catch (it aborts and
// libFuzzer keeps the input).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzz {

class TFuzzFinding : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The export: loaded into lines (TStringList::SetText), cut into blocks
// (dgepc::CutBlocks), each line split by the rules of its block's type.
void ExportFile(const uint8_t* data, size_t size);
// The first byte picks the form: even, the rest is one switch entry
// (TParameter::ParseEntry); odd, the rest split at NUL bytes is an argument
// vector (SetCommandLineArguments), whose entries are parsed and looked up
// through TCommandParameter.
void SwitchEntry(const uint8_t* data, size_t size);
// TCryptDecrypt::Decrypt of the bytes, and Encrypt/Decrypt round trips.
void Decrypt(const uint8_t* data, size_t size);
// TSqlToSQLite: the first byte picks a raw statement or one built the way the
// program builds them, with the rest as a quoted value.
void SQLiteDialect(const uint8_t* data, size_t size);
// TIniFile over the bytes as a file; its entries through the entry parser.
void IniFile(const uint8_t* data, size_t size);

struct TFuzzTarget {
  const char* Name;  // folder name under corpus/ and crashes/
  void (*Entry)(const uint8_t*, size_t);
};
const std::vector<TFuzzTarget>& FuzzTargets();

}  // namespace fuzz
