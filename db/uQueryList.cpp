/*
 * Finds a query by pointer identity, scanning from the front.
 */
#include "uQueryList.h"

int TQueryList::IndexOf(const TADOQuery* query) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[static_cast<std::size_t>(i)] == query) return i;
  return -1;
}
