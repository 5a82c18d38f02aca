#pragma once
// TImportDGEPC: the import run for DGE-PC export files. Adds to TImport the
// database connection, the main window (interactive runs only), the choice of
// the origin ("Herkunft"), the unique counter service, and the block pass with
// the category, food and recipe imports.
//
// Unattended runs create no widget: status lines go to standard output (with a
// progress bar on a terminal), the origin comes from the switch Destination,
// and statements run through the connection wrapper made at construction.

#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "uADODB.h"
#include "uDGEPCFile.h"
#include "uFoodRows.h"
#include "uImport.h"
#include "uImportJournal.h"
#include "uLocale.h"
#include "uRunSummary.h"
#include "uStringList.h"

class TBlockBatch;
class TCodeRows;
class TDBExtender;
class TDBExtenderParam;
class TFoodPlanner;
class TUniqueCounter;
class TfrmImportDGEPC;
class TTerminalProgress;
class TImportDGEPC : public TImport {
 public:
  TImportDGEPC();
  ~TImportDGEPC() override;

  void RunInteractive() override;
  void AfterInteractive() override {}
  void DoImport() override;
  void Report(const std::string& message, bool toErrorLog) override;
  // Also reads Undo: an unattended run with Undo=LAST or Undo=N takes back
  // that journaled import and needs neither Source nor Destination.
  void ReadParameters() override;

  // Creates the main window, its wrapper, fills it and shows it (the steps of
  // RunInteractive before the message loop). Raises when the wrapper cannot
  // open the connection.
  void CreateMainWindow();

  // Interactive start without a connection: the dialog "Datenbankverbindung"
  // with the reason, until a saved set-up connects or the user cancels (then
  // the run has failed, its reason in the report and error files). True when
  // connected.
  bool EnsureConnection();
  // The window's "Datenbank...": the dialog; saving reconnects and reloads
  // the origin list.
  void DatabaseClick();

  void Connect();
  void Disconnect();
  bool CheckConnection();
  bool ValidateSource();
  void CreateCounter();
  void LoadOrigins();
  void PrepareRun();
  void ShowStatus(const std::string& text, bool newLine);
  void StartClick();
  // "Rückgängig...": the journaled runs; the results of undos go to the
  // status memo and the report file.
  void UndoClick();
  void LoadFile();
  void ProcessBlocks();
  void ImportCategory();
  void ImportFood();
  void ImportRecipe();

  // True when an unattended run failed (no connection, refused origin, or an
  // error ended it); main turns it into exit code 2.
  bool RunFailed() const { return FRunFailed; }
  // Writes an error that ended the run, with its whole chain, to the report
  // and error files and standard error, and marks the run failed.
  void ReportRunError(const std::exception& e);

  // The missing list of the current run (ingredient codes and replacements).
  const TStringList& MissingList() const { return FMissing; }
  const std::string& MissingListFileName() const { return FMissingFileName; }
  TfrmImportDGEPC* MainForm() const { return FMainForm; }
  const std::string& Origin() const { return FOrigin; }
  int CurrentCategory() const { return FCurrentCategory; }
  int RootCategory() const { return FRootCategory; }
  const dgepc::TLineList& Lines() const { return FLines; }
  // The counts of the current or last run.
  const TRunSummary& Summary() const { return FSummary; }
  // True while the current run, or else the last one, is a dry run: one
  // transaction around the whole run, rolled back at its end.
  bool DryRun() const { return FDryRun; }
  TADOConnection* Connection() const { return FConnection.get(); }

  // Writes the missing list file (atomically) from the list of the last run
  // or, while the window exists, from its memo.
  void SaveMissingList();
  void LoadMissingList();

 private:
  // Every statement of a run goes through FExtender, or, in an unattended run,
  // through FConnectionSetup.
  TDBExtender* Extender() const;
  // The connection dialog, with the reason when there is one; true when saved.
  bool ShowConnectionDialog(const std::exception_ptr& reason);
  // Connects anew with the current switches and checks the origins can be
  // read; in the window also its wrapper and origin list. False (the error in
  // FConnectError) when that fails.
  bool Reconnect();
  void ChooseOriginInteractive();
  void ChooseOriginUnattended();
  void InsertOrigin(const std::string& origin);
  // Writes the new origin the run chose, with its journal entry.
  void CreateOrigin();
  // Runs head ("delete from t") + " where " + where; the journal keeps the
  // rows it deletes, as the delete gives them back (OUTPUT DELETED.*) or, where
  // the engine refuses that, as read before. The rows deleted.
  long long DeleteRows(const std::string& head, const std::string& table, const std::string& where,
                       const std::string& label);
  // A table and a condition on its rows.
  struct TRowProbe {
    std::string Table, Where;
  };
  // Per probe whether rows of its table meet it, all asked in one statement.
  // All true when that statement fails: then the reads and deletes it spares
  // run as they would without it.
  std::vector<bool> RowsExist(const std::vector<TRowProbe>& probes);
  // The journal's end of the run, with the summary.
  void EndJournal(bool failed);
  // The run from the counter service to its end, once the file is read and
  // the origin chosen.
  void ImportLoadedFile();
  // An error ended the run: reported (the database's own reason first when it
  // ended the transaction), then the summary when the run had started, then
  // the journal's end. In the window the error goes on to the error dialog.
  void RunEndedBy(const std::exception& e, bool started);
  // The switch JournalRuns (default 20); raises for a value that is no whole
  // number of at least 1.
  static int JournalRunsSwitch();
  // Undo=LAST|N unattended, /DryRun+ as a preview. An error of the database
  // is raised with "Import Nr. N konnte nicht rückgängig gemacht werden: "
  // as its first line.
  void UndoUnattended();
  // True when the command line has an entry Undo, also one without value.
  static bool UndoOnCommandLine();
  void ShowErrorBox(const std::string& text);
  void SetProgressMax(int max);
  void SetProgress(int position);
  void FlushStatus();
  // Another writer holds the database: "Warte auf die Datenbank ..." in the
  // status memo and on stderr every few seconds, and the window answers.
  void WaitingForDatabase(long long waitedMs);
  // Report to both files and show as a status line (no second echo on stderr).
  void ReportAndShow(const std::string& text);
  bool FEchoReports = true;
  void WriteNutrient(const std::string& code, double value, const std::string& nutrient);
  // The rows of a food in one statement (one round trip); should the database
  // refuse it, row by row, with the outcome of writing them one at a time.
  // literals, when given, are the rows' NutrientLiterals. The nutrient codes
  // stored go to written.
  // The number and checksum of the rows as the database stored them, when the
  // statement gave them back (for the journal), else none.
  // Rows as stored that were worked out ahead (TFoodPlanner) for a table of
  // that shape; taken where the table is written so now.
  // Brace-initialized; {} is none.
  struct TPlannedRows {
    const journal::TWrittenTable* Table;
    const journal::TStoredRows* Rows;
  };
  std::optional<journal::TStoredRows> WriteNutrients(const std::string& code,
                                                     const std::vector<dgepc::TNutrientRow>& rows,
                                                     const std::vector<std::string>* literals,
                                                     const TPlannedRows& planned,
                                                     std::vector<std::string>& written);
  // Whether the journal takes rows from the statements that write them
  // (OUTPUT INSERTED.* / DELETED.*) instead of reading them.
  bool RowsComeBack() const;
  // Decides it for the blocks that follow: asked when a run and each of its
  // batches begin, while the batch holds the database (no one adds a trigger
  // in between).
  void CheckRowsComeBack();
  bool FRowsComeBack = false;
  // The rows of table given as literals (QuotedStr, FloatToSQL, IntToStr;
  // names.size() a row) in one statement. Where RowsComeBack, the rows as
  // stored are summed up: worked out from the literals where the table is
  // one of FWrittenTables (planned's, when it has them for the table as it
  // is), else as they come back with the statement; the plain statement runs
  // and the journal reads them back where the engine does not give or store
  // all of them. Errors as of the plain statement.
  std::optional<journal::TStoredRows> InsertRows(const std::string& table,
                                                 const std::vector<std::string>& names,
                                                 const std::vector<std::string>& literals,
                                                 const TPlannedRows& planned = {});
  // The tables whose rows as stored follow from the literals written, as
  // CheckRowsComeBack found them.
  std::map<std::string, journal::TWrittenTable> FWrittenTables;
  // The table's sink for rows that come back, emptied; none unless
  // RowsComeBack.
  journal::TChecksumSink* StoredRowSink(const std::string& table);
  // The rows of table as values (texts in the program's code page), in one
  // statement where the engines allow (InsertRows). With a sink they come back
  // into it, adding to what it holds; should the engine refuse that form, the
  // plain statement runs, and its rows are not in the sink. Errors as of the
  // plain statement.
  void InsertValues(const std::string& table, const std::vector<std::string>& names,
                    const std::vector<std::vector<Variant>>& rows, journal::TChecksumSink* sink);
  // What the sink holds, when it holds all of the rows written.
  static std::optional<journal::TStoredRows> StoredRows(const journal::TChecksumSink* sink,
                                                        int rows);
  // Missing list access during a run (the memo is read-only meanwhile).
  void MissingAppend(const std::string& line);
  void MissingSetValue(const std::string& name, const std::string& value);
  void MissingToForm();
  QString MissingText() const;
  // FMissing.IndexOfName through an index of the names: a run asks for every
  // ingredient.
  int MissingIndexOfName(const std::string& name);
  std::unordered_map<std::string, int> FMissingIndex;  // upper-case name, first line
  size_t FMissingIndexed = 0;                          // lines of FMissing in the index
  // The unit of each nutrient code this run has read (from the query
  // factory's cache): a food asks for one on every nutrient line, and the
  // factory's key and condition texts cost 3.6 % of a run's instructions.
  std::unordered_map<std::string, std::string> FUnits;
  // The literals of a food's nutrient rows, kept between foods.
  std::vector<std::string> FNutrientLiterals;
  // What sums up the rows an insert gives back, by table (InsertRows).
  std::map<std::string, journal::TChecksumSink> FStoredRowSinks;
  // After a dry run the memo shows its entries until the next run or until
  // the window closes; then it gets back what it held before.
  void RestoreMissingAfterDryRun();
  // The summary line as a status line and into the report file.
  void ShowSummary();
  // What an ingredient's first look-up asks: a code the missing list
  // replaces, a code of digits as it stands (Prefix false), any other by its
  // longest prefix (Prefix true).
  struct TFirstLookup {
    std::string Code;
    bool Prefix;
  };
  TFirstLookup FirstLookup(const std::string& code);
  // The rows of tbllebensmittel the first look-ups of a recipe's ingredients
  // ask for, read in one statement (none when it fails).
  TCodeRows IngredientCodeRows(const std::vector<dgepc::TIngredientLine>& ingredients);
  // One block of the file, by its type (FBlockRange of FLines; FBlock holds
  // the lines of a category or recipe).
  void ImportBlock(const std::string& type);

  // What the blocks change in the run's memory, kept when a batch begins so a
  // batch the database gave up can be done again from the same state.
  struct TBlockState {
    TRunSummary Summary;
    std::optional<size_t> CodeCapacity;
    TStringList Missing;
    int CurrentCategory = 0;
    int RootCategory = 0;
    int JournalSeq = 0;
  };
  TBlockState SaveBlockState();
  void RestoreBlockState(const TBlockState& state);
  // The codes written this run are many: a batch keeps how to take back its
  // changes of them rather than a copy.
  void Remember(std::function<void()> takeBack);
  std::vector<std::function<void()>> FTakeBack;
  // Output of the run (report and error files, stderr, status lines, the
  // memo of missing codes) runs at once, or, while FHoldOutput, when the
  // batch whose blocks gave it is committed.
  void Emit(std::function<void()> output);
  void ReleaseOutput();
  // Output and take-backs of a batch that is given up.
  void DropHeld();
  void ShowStatusNow(const std::string& text, bool newLine);
  bool FHoldOutput = false;
  const TBlockBatch* FBatch = nullptr;  // the open batch's, while the blocks run
  std::vector<std::function<void()>> FHeldOutput;
  // While held output is given out: standard output is flushed once at the
  // end (and before anything goes to standard error), not line by line.
  bool FReleasingOutput = false;

  TfrmImportDGEPC* FMainForm = nullptr;
  std::unique_ptr<TfrmImportDGEPC> FMainFormOwner;
  std::unique_ptr<TADOConnection> FConnection;
  std::unique_ptr<TDBExtenderParam> FConnectionSetup;
  std::unique_ptr<TDBExtenderParam> FExtender;
  std::exception_ptr FConnectError;  // why the last Connect failed
  std::unique_ptr<TUniqueCounter> FCounter;
  std::unique_ptr<TImportJournal> FJournal;  // the current run's, while it runs
  int FCurrentCategory = 0;
  int FRootCategory = 0;
  std::string FOrigin;
  bool FNewOrigin = false;     // FOrigin is to be created by the run
  std::string FUndo;           // the run to undo (unattended), "LAST" or its number
  bool FUndoInWindow = false;  // Undo given to an interactive start
  int FJournalRuns = 20;       // runs the journal keeps
  dgepc::TLineList FLines;
  std::unique_ptr<TStringList> FBlock;  // lines of the block being imported
  dgepc::TBlockRange FBlockRange;       // and where they are in FLines
  size_t FBlockIndex = 0;               // its number in the run's blocks
  // Works the food blocks out ahead of the run, while the blocks run.
  std::unique_ptr<TFoodPlanner> FPlanner;
  TStringList FOriginCodes;
  // How the export's numbers are read: the regional settings, or the
  // separator of the switch DecimalSeparator; chosen at the start of a run.
  TFormatSettings FNumberFormat = FormatSettings();
  dgepc::TExportEncoding FEncoding = dgepc::TExportEncoding::Auto;
  // Lines of the file the run cannot read as given, reported once it starts.
  std::vector<std::string> FLoadProblems;
  bool FJournalOn = true;
  bool FFoodPlannerOn = true;  // FoodPlanner: foods worked out ahead (TFoodPlanner)
  bool FSummaryShown = false;
  // Codes this run wrote, upper-cased: a recipe replaced again within the run
  // counts once, and a food a recipe replaces no longer counts as new.
  // Hashed: a tree of a large run's codes cost a cache miss a level.
  std::unordered_map<std::string, std::pair<int, int>> FRecipesThisRun;  // ingredients, not found
  std::unordered_set<std::string> FFoodsThisRun;
  // The longest code the prefix search starts with; read once a run.
  std::optional<size_t> FCodeCapacity;
  size_t CodeCapacity();
  // Counts a recipe block as the database got it.
  void CountRecipe(const std::string& code, bool removedRows, int ingredients, int notFound);
  TStringList FMissing;
  std::string FMissingFileName;
  bool FRunning = false;
  long long FNextWaitNotice = 0;  // ms of the current wait at the next notice
  bool FDryRun = false;
  std::optional<std::string> FMissingBeforeDryRun;
  std::string FMissingAfterDryRun;  // the memo as the dry run left it
  TRunSummary FSummary;
  bool FRunFailed = false;
  std::vector<std::string> FStatus;  // status lines not yet in the memo or on stdout
  std::unique_ptr<TTerminalProgress> FProgress;
  int FProgressMax = 0;
};
