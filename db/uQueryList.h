#pragma once
// A list of query datasets with typed access. It owns nothing.

#include <cstddef>
#include <vector>

class TADOQuery;

class TQueryList {
 public:
  int Add(TADOQuery* query) {
    FItems.push_back(query);
    return Count() - 1;
  }
  TADOQuery* Items(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
  int Count() const { return static_cast<int>(FItems.size()); }
  void Delete(int index) { FItems.erase(FItems.begin() + index); }
  int IndexOf(const TADOQuery* query) const;

 private:
  std::vector<TADOQuery*> FItems;
};
