#pragma once
// The import's own on/off switches ("+" on, "-" off), read so that no other
// value is taken for either: "/DryRun=Y" written like "/AutoStart=Y", "1",
// "ja" or a bare "/DryRun" would otherwise run a real import.

#include <string>

#include "uException.h"

IMPORTDGEPC_EXCEPTION_CLASS(EInvalidSwitchValue, Exception);

// The switch name in section PARAMETERS as on (true) or off; def when it has
// no value in any source. Raises EInvalidSwitchValue, message
// Ungültiger Wert für NAME: "VALUE" (erlaubt sind + und -), for any value
// other than "+" and "-", and for a command-line entry that names the switch
// without a value ("/DryRun", "/DryRun="), which the sources would pass over.
bool OnOffSwitch(const std::string& name, bool def);
