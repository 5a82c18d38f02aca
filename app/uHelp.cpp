#include "uHelp.h"

#include "uAnsi.h"
#include "uCommandLine.h"

std::string ImportSwitchHelp() {
  return "Aufruf: importdgepc [/SCHALTER=WERT ...]\n"
         "\n"
         "Schalter des Imports (Abschnitt [PARAMETERS], auch aus INI-Dateien und dem\n"
         "Benutzerspeicher; Kommandozeile > Programm-INI > COMMONS.ini > Benutzerspeicher):\n"
         "  /Source=DATEI          die DGE-PC-Exportdatei\n"
         "  /Destination=HERKUNFT  Herkunft (Code oder Bezeichnung) f\xFCr den unbeaufsichtigten "
         "Lauf;\n"
         "                         eine unbekannte Herkunft wird angelegt\n"
         "  /AutoStart=Y           ohne Fenster importieren (unbeaufsichtigter Lauf)\n"
         "  /ReportFile=DATEI      Protokolldatei (Vorgabe: Programmname.rep); die Fehlerdatei\n"
         "                         hat die Endung .err\n"
         "  /LOGLEVEL=E|D|A|N      was in die Protokolldatei geht (Vorgabe N: nichts)\n"
         "  /MissingList=DATEI     Liste fehlender Zutaten (Vorgabe: Protokolldatei mit .mis)\n"
         "  /DBReadOnly+           die Datenbank darf nicht beschrieben werden\n"
         "  /SQLTrace=DATEI        jede an die Datenbank gesendete Anweisung anh\xE4ngen\n"
         "  /GlobalLogFile=DATEI   Diagnosezeilen des Rahmens (Stufe nach LOGLEVEL)\n"
         "  /Scale=PROZENT         Dialoge vergr\xF6\xDF"
         "ern (ScaleDialogs=N schaltet es ab)\n"
         "\n"
         "Datenbank (Abschnitt [DATA], auf der Kommandozeile /[DATA].Name=Wert):\n"
         "  Provider=Provider=SQLite        Data Source=Data Source=DATEI\n"
         "  Provider=Provider=SQLOLEDB.1    Server=Data Source=HOST, Database=Initial Catalog=DB\n"
         "  User / UserCrypt, Password / PasswordCrypt, AdditionalInfo1..3, CryptKey\n"
         "  importdgepc --encrypt liest einen Text von der Standardeingabe und gibt ihn\n"
         "  verschl\xFCsselt f\xFCr UserCrypt/PasswordCrypt aus.\n"
         "\n"
         "Exit-Codes: 0 normales Ende, 1 Source oder Destination fehlt, 2 Lauf fehlgeschlagen.\n";
}

bool HelpRequested() {
  for (const std::string& entry : CommandLineEntries()) {
    std::string e = Trim(entry);
    if (e == "?" || AnsiSameText(e, "help")) return true;
  }
  return false;
}
