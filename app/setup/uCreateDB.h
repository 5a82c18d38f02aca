#pragma once
// A new, empty nutrition database on the embedded engine, made by the program
// itself: the built-in schema and the nutrient list (katnaehrwert), in one
// transaction on a temporary file that takes the file's name only when it is
// complete. The command "--create-db FILE" and the connection dialog use it.

#include <optional>
#include <string>

// path is Windows-1252; missing parent directories are created. Raises
// EFCreateError (the file exists already, or cannot be written) or
// EDBEngineError; nothing is left behind then.
void CreateNutritionDatabase(const std::string& path);

// FILE of "--create-db FILE" or "--create-db=FILE" among the arguments
// (empty when it is missing); nullopt when the command is not given.
std::optional<std::string> CreateDbArgument(int argc, char** argv);
// Creates FILE, prints "Datenbank angelegt: FILE" and returns 0; otherwise
// prints the German failure with its reason to standard error and returns 2:
// a missing FILE, a folder, an existing file (never touched), a failure.
int RunCreateDB(const std::string& file);
