// TImportDGEPC: setting the connection up from the window, through the dialog
// "Datenbankverbindung" (the rest of the class is in uImportDGEPC.cpp).
#include <QComboBox>
#include <QPushButton>

#include <cstdio>

#include "cDBConnection.h"
#include "fDBConnection.h"
#include "fImportDGEPC.h"
#include "uADODB.h"
#include "uAnsi.h"
#include "uConnectionCheck.h"
#include "uDBExtenderParam.h"
#include "uError.h"
#include "uImportDGEPC.h"
#include "uuniquecounter.h"

bool TImportDGEPC::EnsureConnection() {
  if (FConnection && FConnection->Connected()) return true;
  std::exception_ptr reason = FConnectError;
  while (ShowConnectionDialog(reason)) {
    if (Reconnect()) return true;
    reason = FConnectError;
  }
  // Cancelled: the program ends as it did before there was a dialog.
  try {
    if (reason) std::rethrow_exception(reason);
    RaiseError(nullptr, "Die Verbindung mit der Datenbank konnte nicht aufgebaut werden!");
  } catch (const std::exception& e) {
    if (reason && reason == FConnectError) {
      // Connect wrote this error to the report and error files already.
      std::fprintf(stderr, "%s\n", AnsiToUtf8(ErrorChainText(e)).c_str());
      FRunFailed = true;
    } else {
      ReportRunError(e);
    }
  }
  return false;
}

void TImportDGEPC::DatabaseClick() {
  if (FRunning) return;
  std::exception_ptr reason;
  while (ShowConnectionDialog(reason)) {
    if (Reconnect()) return;
    reason = FConnectError;
  }
}

bool TImportDGEPC::ShowConnectionDialog(const std::exception_ptr& reason) {
  TfrmDBConnection dialog(FMainForm);
  if (reason) {
    try {
      std::rethrow_exception(reason);
    } catch (const std::exception& e) {
      dialog.Controller()->SetReason(e);
    }
  }
  return dialog.exec() == QDialog::Accepted;
}

bool TImportDGEPC::Reconnect() {
  // The counter's store and the wrappers' queries refer to the connection.
  FCounter.reset();
  Disconnect();
  FConnectError = nullptr;
  Connect();
  if (!FConnectError && !FConnection->Connected()) {
    try {
      RaiseError(nullptr, "Die Verbindung mit der Datenbank konnte nicht aufgebaut werden!");
    } catch (const std::exception&) {
      FConnectError = std::current_exception();
    }
  }
  if (FConnectError) return false;
  try {
    // A database without the nutrition tables would fail the window or the
    // first run; the dialog says so at once instead.
    CountOrigins(*FConnection);
    if (FMainForm) {
      FExtender = std::make_unique<TDBExtenderParam>(FConnection.get(), "DATA");
      FMainForm->cmbHerkunft->clear();
      LoadOrigins();
    }
  } catch (const std::exception& e) {
    FConnectError = std::current_exception();
    Report(e.what(), true);
    FExtender.reset();
    FConnection->Close();
    return false;
  }
  return true;
}
