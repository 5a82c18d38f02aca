/*
 * Keeps a pool of queries on one connection and offers small lookups on top of it. FQueries owns
 * the queries, while the used and free lists only refer to them. GetFreeQuery takes one from the
 * free list or makes one, AddUsedQuery records it, and ReleaseQuery moves it back, so whoever
 * receives an open query has to release it before it can be reused. LookupFieldValues can also
 * remember its results and then answers without a query.
 */
#include "uQueryFactory.h"

#include <algorithm>

#include "uAnsi.h"
#include "uException.h"
#include "uLog.h"

namespace {

const char* const kCachedNull = "$#_NULL_#$";

}  // namespace

TQueryFactory::TQueryFactory()
    : FUsedQueries(std::make_unique<TQueryList>()),
      FFreeQueries(std::make_unique<TQueryList>()),
      FLookupCache(std::make_unique<TStringList>()) {}

TQueryFactory::~TQueryFactory() {
  FLookupCache.reset();
  FreeQueries(*FUsedQueries);
  FreeQueries(*FFreeQueries);
  FUsedQueries.reset();
  FFreeQueries.reset();
}

void TQueryFactory::FreeQueries(TQueryList& list) {
  // Takes the first entry until the list is empty. The query is closed while it still exists, then
  // destroyed through its owner, and last its stale pointer leaves the list.
  while (list.Count() > 0) {
    TADOQuery* query = list.Items(0);
    try {
      query->Close();
    } catch (...) {
      // Freeing goes on whatever a query says.
    }
    auto owned = std::find_if(FQueries.begin(), FQueries.end(),
                              [&](const auto& q) { return q.get() == query; });
    if (owned != FQueries.end()) FQueries.erase(owned);
    list.Delete(0);
  }
}

TADOQuery* TQueryFactory::createQuery() {
  TADOQuery* query;
  try {
    auto made = std::make_unique<TADOQuery>();
    // Only ever counts up, so the names ADOQuery1, ADOQuery2 and so on stay distinct within a
    // factory.
    ++FQueryCount;
    made->SetName("ADOQuery" + IntToStr(FQueryCount));
    made->SetCommandTimeout(0);
    made->SetConnection(FConnection);
    FQueries.push_back(std::move(made));
    // The local pointer is empty after the move, so the address is read back from the owner.
    query = FQueries.back().get();
  } catch (...) {
    GlobalLog->Add("TQueryFactory.createQuery created", 1);
    throw;
  }
  GlobalLog->Add("TQueryFactory.createQuery created", 1);
  return query;
}

TADOQuery* TQueryFactory::GetFreeQuery() {
  if (FFreeQueries->Count() == 0) return createQuery();
  // The most recently released query is reused first. Its text, options and filter are reset
  // because the previous user's settings would otherwise affect the next statement.
  const int last = FFreeQueries->Count() - 1;
  TADOQuery* query = FFreeQueries->Items(last);
  query->Close();
  query->SQL().Clear();
  query->SetExecuteOptions(0);
  query->SetFilter("");
  query->SetFiltered(false);
  FFreeQueries->Delete(last);
  return query;
}

void TQueryFactory::AddUsedQuery(TADOQuery* query) {
  FUsedQueries->Add(query);
}

TADOQuery* TQueryFactory::QCreateAndExecute(const std::string& statement) {
  try {
    TADOQuery* query = GetFreeQuery();
    AddUsedQuery(query);
    query->SetSQLText(statement);
    query->Open();
    return query;
  } catch (const std::exception& e) {
    GlobalLog->Add(std::string("TQueryFactory.QCreateAndExecute ") + e.what(), 1);
    throw;
  }
}

void TQueryFactory::ReleaseQuery(TADOQuery* query) {
  query->Close();
  query->SQL().Clear();
  // Counts down because Delete shifts the entries behind it. A query that is not in the used list
  // is closed and cleared but not added to the free list, so a second release does not enter it
  // twice.
  for (int i = FUsedQueries->Count() - 1; i >= 0; --i) {
    try {
      if (FUsedQueries->Items(i) == query) {
        FFreeQueries->Add(query);
        FUsedQueries->Delete(i);
      }
    } catch (...) {
      // One entry that cannot be moved must not keep the others in use.
    }
  }
}

TADOQuery* TQueryFactory::OpenPooled(const std::string& statement) {
  TADOQuery* query = GetFreeQuery();
  AddUsedQuery(query);
  query->SQL().Clear();
  query->SQL().Add(statement);
  query->Open();
  return query;
}

int TQueryFactory::RecordCount(const std::string& table, const std::string& where) {
  // The hint nolock reads without shared locks, so the count may include rows that other
  // transactions have not committed. The condition comes without the word "where".
  const std::string statement =
      where.empty() ? "Select count(*) from " + table + " with (nolock) "
                    : "Select count(*) from " + table + " with (nolock) where " + where;
  TADOQuery* query = OpenPooled(statement);
  const int count = query->Fields(0).Value().AsInteger();
  ReleaseQuery(query);
  return count;
}

Variant TQueryFactory::LookupValue(const std::string& field, const std::string& table,
                                   const std::string& where) {
  const std::string statement =
      where.empty()
          ? "Select " + field + " from " + table + "  with (nolock)  "
          : "Select " + field + " from " + table + "  with (nolock) Where (" + where + " )";
  TADOQuery* query = OpenPooled(statement);
  // Copied out before the release, which closes the dataset the field belongs to.
  Variant value = query->Fields(0).Value();
  ReleaseQuery(query);
  return value;
}

std::string TQueryFactory::LookupFieldValues(const std::string& field, const std::string& table,
                                             const std::string& where, bool useCache) {
  std::string key;
  if (useCache) {
    // field/table/where without "=" and blanks, in capitals.
    FLookupKey.resize(field.size() + table.size() + where.size() + 2);
    size_t n = 0;
    bool ascii = true;
    auto add = [&](const std::string& part) {
      for (char c : part) {
        // Without "=" in the key, the first "=" of a "key=text" entry in FLookupCache is where the
        // text begins.
        if (c == '=' || c == ' ') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // A set high bit marks a character beyond ASCII, whose capital the simple shift above
        // cannot give; such a key goes through AnsiUpperCase as a whole.
        ascii = ascii && (c & 0x80) == 0;
        FLookupKey[n++] = c;
      }
    };
    add(field);
    FLookupKey[n++] = '/';
    add(table);
    FLookupKey[n++] = '/';
    add(where);
    FLookupKey.resize(n);
    key = ascii ? FLookupKey : AnsiUpperCase(FLookupKey);
    const auto hit = FLookupValues.find(key);
    if (hit != FLookupValues.end()) {
      // A remembered null must not return its marker text, so the cached call ends in an exception
      // as the first one did.
      if (hit->second.Null) (void)Variant::Null().AsString();  // raises as for a null value
      return hit->second.Text;
    }
  }
  try {
    // A null value raises in AsString and so lands in the handler below, which stores it with the
    // null flag.
    std::string text = LookupValue(field, table, where).AsString();
    if (useCache) {
      try {
        FLookupCache->Add(key + "=" + text);
        FLookupValues.emplace(key, TLookupValue{text});
      } catch (...) {
        // The value is good even when it cannot be remembered.
      }
    }
    return text;
  } catch (const std::exception& e) {
    if (useCache) {
      FLookupCache->Add(key + "=" + kCachedNull);
      FLookupValues.emplace(key, TLookupValue{kCachedNull, true});
    }
    // The caller gets a plain Exception with the same text, whatever type was raised below.
    throw Exception(e.what());
  }
}
