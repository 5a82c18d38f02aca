/*
 * Names an exception by its own ClassName if it derives from Exception, otherwise by its demangled
 * type name, or the raw one if demangling fails.
 */
#include "uException.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

std::string ExceptionClassName(const std::exception& e) {
  if (auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
  const char* raw = typeid(e).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : raw;
  std::free(demangled);
  return name;
}
