# Writes OUT, a C++ source that holds the bytes of SCHEMA and NUTRIENTS for
# uNutritionData.h. Run as: cmake -DOUT=... -DSCHEMA=... -DNUTRIENTS=... -P EmbedData.cmake
function(embed var file result)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  set(${result} "const char ${var}[] = {\n    ${bytes}'\\0'};\nconstexpr size_t ${var}Size = ${size};\n" PARENT_SCOPE)
endfunction()
embed(kSchema "${SCHEMA}" schema)
embed(kNutrients "${NUTRIENTS}" nutrients)
file(WRITE "${OUT}.new" "// Generated from data/ by app/EmbedData.cmake.\n#include \"uNutritionData.h\"\n\n#include <cstddef>\n\nnamespace {\n${schema}${nutrients}}  // namespace\n\nstd::string_view NutritionSchemaSQLite() {\n  return {kSchema, kSchemaSize};\n}\n\nstd::string_view NutrientList() {\n  return {kNutrients, kNutrientsSize};\n}\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
