/*
 * Supplies the import's part of the help text and recognises the request for it. RunProgram asks
 * HelpRequested before it looks for the other commands, so help wins when several are given, and
 * prints ImportSwitchHelp below the framework's own switch overview. The text is written by hand
 * and nothing derives it from the code: whoever changes a switch, a default or an exit code has to
 * change it here as well.
 */
#include "uHelp.h"

#include "uAnsi.h"
#include "uCommandLine.h"

// The result is Windows-1252 with umlauts as one-byte escapes, and RunProgram converts the whole
// to UTF-8. Umlauts typed directly into a UTF-8 source would be converted a second time and come
// out garbled.
std::string ImportSwitchHelp() {
  // Some literals are split after an umlaut because a \x escape takes in all hex digits that
  // follow: pr\xFCft in one piece would read FCf as a single value, too large for a char, so the
  // literal ends before "ft". Before letters such as s or r no split is needed. Switch
  // descriptions begin after 25 characters and command descriptions after 32, where an escape
  // counts as one character.
  return "Aufruf: importdgepc [/SCHALTER=WERT ...]\n"
         "        importdgepc --encrypt   verschl\xFCsselt eine Zeile der Standardeingabe\n"
         "        importdgepc --create-db DATEI\n"
         "                                legt eine neue, leere N\xE4hrwertdatenbank (SQLite) an;\n"
         "                                fehlende Ordner werden angelegt, eine vorhandene\n"
         "                                Datei bleibt unber\xFChrt\n"
         "        importdgepc --check-connection [/SCHALTER=WERT ...]\n"
         "                                pr\xFC"
         "ft die Verbindung aus [DATA] (liest tblherkunft);\n"
         "                                Exit-Code 0 erfolgreich, 2 fehlgeschlagen\n"
         "\n"
         "Ohne Verbindung \xF6"
         "ffnet das Fenster den Dialog \"Datenbankverbindung\", der [DATA] in\n"
         "~/.config/VELK/Importdgepc.conf speichert (Benutzer und Kennwort verschl\xFCsselt);\n"
         "im Fenster \xF6"
         "ffnet ihn \"Datenbank...\".\n"
         "\n"
         "Quellen der Schalter, die sp\xE4tere gewinnt: ~/.config/VELK/Importdgepc.conf,\n"
         "COMMONS.ini, importdgepc.ini (beide neben dem Programm oder in /INIPATH=VERZEICHNIS),\n"
         "Kommandozeile. Werte d\xFCrfen Makros %NAME% aus dem Abschnitt [MACROS] enthalten.\n"
         "\n"
         "Schalter des Imports (Abschnitt [PARAMETERS]):\n"
         "  /Source=DATEI          die DGE-PC-Exportdatei\n"
         "  /Destination=HERKUNFT  Herkunft (Code oder Bezeichnung) f\xFCr den unbeaufsichtigten "
         "Lauf;\n"
         "                         eine unbekannte Herkunft wird angelegt\n"
         "  /AutoStart=Y           ohne Fenster importieren (unbeaufsichtigter Lauf)\n"
         "  /ReportFile=DATEI      Protokolldatei (Vorgabe: importdgepc.rep neben dem Programm,\n"
         "                         f\xFCr ein installiertes Programm (/usr, /opt) oder ohne\n"
         "                         Schreibrecht in ~/.local/state/importdgepc/); die\n"
         "                         Fehlerdatei hat die Endung .err\n"
         "  /LOGLEVEL=E|D|A|N      was in die Protokolldatei geht (Vorgabe N: nichts)\n"
         "  /MissingList=DATEI     Liste fehlender Zutaten (Vorgabe: Protokolldatei mit .mis)\n"
         "  /DBReadOnly+           die Datenbank ist schreibgesch\xFCtzt (passende Meldung, wenn\n"
         "                         kein Schl\xFCssel vergeben werden kann)\n"
         "  /SQLTrace=DATEI        jede an die Datenbank gesendete Anweisung anh\xE4ngen\n"
         "  /GlobalLogFile=DATEI   Diagnosezeilen des Rahmens (Stufe nach LOGLEVEL, D: alle;\n"
         "                         Benutzer und Kennwort unkenntlich)\n"
         "  /Scale=PROZENT         Dialoge vergr\xF6\xDF"
         "ern (ScaleDialogs=N schaltet es ab)\n"
         "\n"
         "Datenbank (Abschnitt [DATA], auf der Kommandozeile /[DATA].Name=Wert); jeder Wert\n"
         "ist ein ganzer Eintrag der Verbindungszeichenfolge:\n"
         "  SQLite:      Provider=Provider=SQLite, Server=Data Source=DATEI\n"
         "  SQL Server:  Provider=Provider=SQLOLEDB.1, Server=Data Source=HOST,\n"
         "               Database=Initial Catalog=DB, AdditionalInfo1=Driver=FreeTDS\n"
         "  weiter: User / UserCrypt, Password / PasswordCrypt, AdditionalInfo1..3, CryptKey\n"
         "  importdgepc --encrypt liest einen Eintrag (z. B. Password=geheim) von der\n"
         "  Standardeingabe und gibt ihn verschl\xFCsselt f\xFCr UserCrypt/PasswordCrypt aus.\n"
         "\n"
         "Zahlen mit \",\" in der Exportdatei brauchen LC_NUMERIC=de_DE.UTF-8.\n"
         "Exit-Codes: 0 normales Ende, 1 Source oder Destination fehlt, 2 Lauf fehlgeschlagen.\n";
}

bool HelpRequested() {
  for (const std::string& entry : CommandLineEntries()) {
    std::string e = Trim(entry);
    // An entry is compared whole and without its leading slash or dashes; help matches in upper or
    // lower case.
    if (e == "?" || AnsiSameText(e, "help")) return true;
  }
  return false;
}
