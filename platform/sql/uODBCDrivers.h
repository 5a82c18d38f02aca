#pragma once
// The ODBC drivers that the driver manager (unixODBC) reports as installed,
// as it reports them: odbcinst.ini of the system, or of ODBCSYSINI when set.

#include <string>
#include <vector>

// Driver names in the driver manager's order; empty when none is installed
// or the driver manager cannot be asked. Raises nothing.
std::vector<std::string> InstalledOdbcDrivers();
