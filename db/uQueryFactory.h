#pragma once
// Hands out query datasets bound to one connection and keeps the ones given
// back for reuse (no upper bound; nothing is freed before the factory), and
// offers the read operations the importer uses for look-ups: RecordCount,
// LookupValue and LookupFieldValues (with an optional cache that remembers
// values and failures for the factory's life).
//
// The factory owns every query it creates; a query handed out by
// QCreateAndExecute must be given back with ReleaseQuery and must not be used
// after the factory is gone. The connection is borrowed. Main thread only.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "uADODB.h"
#include "uQueryList.h"
#include "uStringList.h"
#include "uVariant.h"

class TQueryFactory {
 public:
  TQueryFactory();
  virtual ~TQueryFactory();
  TQueryFactory(const TQueryFactory&) = delete;
  TQueryFactory& operator=(const TQueryFactory&) = delete;

  // For queries created from now on; existing queries keep theirs.
  void SetConnection(TADOConnection* connection) { FConnection = connection; }

  // A new query "ADOQuery<n>", command time-out 0, on the connection, inactive.
  TADOQuery* createQuery();
  // The query given back most recently (reset), or a new one.
  TADOQuery* GetFreeQuery();
  void AddUsedQuery(TADOQuery* query);
  // Runs a row-returning statement; the caller gives the open query back with
  // ReleaseQuery. Errors are logged and raised again unchanged.
  TADOQuery* QCreateAndExecute(const std::string& statement);
  // Closes the query, clears its SQL and moves it to the free list; a query
  // not in use (given back twice, or from elsewhere) is only closed and cleared.
  void ReleaseQuery(TADOQuery* query);

  // "Select count(*) from <table> with (nolock) [where <where>]". The
  // arguments are pasted unchanged; the caller quotes literals.
  int RecordCount(const std::string& table, const std::string& where);
  // The first column of the first row; null without a row.
  Variant LookupValue(const std::string& field, const std::string& table, const std::string& where);
  // LookupValue as text. A missing row, a null value and a database error
  // all raise a plain Exception (with the cache on, later calls with the same
  // key raise again without a statement).
  std::string LookupFieldValues(const std::string& field, const std::string& table,
                                const std::string& where, bool useCache);

  int QueryCount() const { return FQueryCount; }
  const TQueryList& UsedQueries() const { return *FUsedQueries; }
  const TQueryList& FreeQueries() const { return *FFreeQueries; }
  const TStringList& LookupCache() const { return *FLookupCache; }

 private:
  TADOQuery* OpenPooled(const std::string& statement);
  void FreeQueries(TQueryList& list);

  int FQueryCount = 0;
  std::unique_ptr<TQueryList> FUsedQueries;
  std::unique_ptr<TQueryList> FFreeQueries;
  TADOConnection* FConnection = nullptr;
  std::unique_ptr<TStringList> FLookupCache;
  // The values of FLookupCache by key, so a cached look-up neither walks nor
  // parses the list (a run asks for a unit on every nutrient line).
  struct TLookupValue {
    std::string Text;
    bool Null = false;  // the look-up raised; it raises again
  };
  std::unordered_map<std::string, TLookupValue> FLookupValues;
  std::string FLookupKey;  // the key being built, kept for its capacity
  // Every query ever created; the two lists only point into it.
  std::vector<std::unique_ptr<TADOQuery>> FQueries;
};
