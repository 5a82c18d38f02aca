/*
 * Supplies the German texts with which the switch unit registers its built-in switches, builds the
 * switch overview and words its duplicate error. The allowed values are display text only: neither
 * RegisterSwitch nor GetParameter checks a value against them. Letters outside ASCII are hex
 * escapes, which fixes their bytes whatever encoding the source is read in.
 */
#pragma once
// The texts of the switch unit, Windows-1252 encoded.

// Descriptions of the built-in switches.
inline constexpr char SDescRegOff[] =
    "Dieser Schalter schaltet das Auslesen aus der Registry ein oder aus.";
inline constexpr char SDescIniOff[] =
    "Dieser Schalter schaltet das Auslesen aus der INI Datei ein oder aus.";
// The escape ends before the "g", which is no hex digit. A following digit or letter from a to f
// would be read into it, which is why SDescHelp splits its literal before "bersicht".
inline constexpr char SDescCommonIniOff[] =
    "Dieser Schalter schaltet das Auslesen aus der Common INI Datei ein oder aus. Die Werte aus "
    "der Common INI Datei werden nur ausgelesen. Schreiben ist nicht m\xF6glich.";
inline constexpr char SDescCmdOff[] =
    "Dieser Schalter schaltet das Auslesen aus der Kommandozeile ein oder aus.";
inline constexpr char SDescRegPath[] = "Dieser Schalter setzt den Pfad der Registry.";
inline constexpr char SDescIniPath[] = "Dieser Schalter setzt den Pfad der Ini Datei.";
inline constexpr char SDescIniFile[] = "Dieser Schalter setzt den Namen der Ini Datei.";
inline constexpr char SDescWriteIni[] =
    "Dieser Schalter aktiviert das Schreiben der registrierten Schalter in die Ini Datei. Danach "
    "terminiert sofort die Applikation.";
inline constexpr char SDescWriteReg[] =
    "Dieser Schalter aktiviert das Schreiben der registrierten Schalter in die Registry. Danach "
    "terminiert sofort die Applikation.";
inline constexpr char SDescShowHidden[] =
    "Dieser Schalter zeigt oder versteckt die Schalter, die mit der Prozedur RegisterHidden "
    "registriert sind.";
inline constexpr char SDescSystemPath[] = "Dieser Schalter dient um den Systempfad zu setzen.";
inline constexpr char SDescPrivatePath[] = "Dieser Schalter dient um den Privatpfad zu setzen.";
// The switch "/?".
inline constexpr char SDescHelp[] =
    "Dieser Schalter gibt die \xDC"
    "bersicht aller registrierten Schalter. Danach terminiert sofort die Applikation.";

// Allowed values and fixed defaults of the built-in switches.
inline constexpr char SOptOnOff[] = "+, -";
// Shown in the overview only: ReadSourceSwitches passes no default, so an absent switch is read
// through the null holder.
inline constexpr char SDefaultOff[] = "-";
inline constexpr char SOptRegPath[] = "\\Software\\VELK";
// Shared by INIPATH, SystemPath and PrivatePath as a sample of the form, not a location that is
// used.
inline constexpr char SOptPath[] = "c:\\win";
inline constexpr char SOptIniFile[] = "win32.ini";
inline constexpr char SOptWrite[] = "all, [Parameters], [Resources], ...";
inline constexpr char SDefaultWrite[] = "kein";
inline constexpr char SOptShowHidden[] = "on, off";
inline constexpr char SDefaultShowHidden[] = "off";
// Base of the registry key path; the application title and "\" follow.
inline constexpr char SRegistryBase[] = "\\Software\\VELK\\";

// The overview of registered switches.
inline constexpr char SSwitchListTitle[] = "Liste der registrierten Schalter";
// The leading blanks indent the line under "/NAME", and the closing blank separates the value,
// which SwitchOverview appends directly.
inline constexpr char SSwitchOpt[] = "     Opt: ";
inline constexpr char SSwitchDefault[] = "     Default: ";
inline constexpr char SSwitchDescription[] = "     Beschreibung: ";

// Errors; %s stands for the switch name.
inline constexpr char SDuplicateSwitch[] =
    "Mehrfache Registrierung des Schalters: %s ist nicht m\xF6glich!";
inline constexpr char SParameterFormatError[] =
    "Format des Abschnittes und Parameters ist ung\xFCltig:";
inline constexpr char SIniSearchError[] = "Fehler w\xE4hrend der Suche der INI Datei:";
