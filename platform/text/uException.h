#pragma once
// Exception classes of the platform layer. Every error the program raises derives
// from Exception, which knows its class name, so that "EConvertError: x" can be
// formed and an error can be copied and re-thrown with its dynamic type.

#include <exception>
#include <memory>
#include <string>
#include <vector>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  ~Exception() override = default;

  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }

  virtual const char* ClassName() const noexcept { return "Exception"; }
  const char* what() const noexcept override { return FMessage.c_str(); }

  // A copy of the same dynamic type; the caller owns it.
  virtual std::unique_ptr<Exception> Clone() const { return std::make_unique<Exception>(*this); }
  // Throws a copy of this error with its dynamic type.
  [[noreturn]] virtual void Throw() const { throw *this; }

 private:
  std::string FMessage;
};

#define IMPORTDGEPC_EXCEPTION_CLASS(Name, Base)                                                 \
  class Name : public Base {                                                                    \
   public:                                                                                      \
    using Base::Base;                                                                           \
    const char* ClassName() const noexcept override { return #Name; }                           \
    std::unique_ptr<Exception> Clone() const override { return std::make_unique<Name>(*this); } \
    [[noreturn]] void Throw() const override { throw *this; }                                   \
  }

IMPORTDGEPC_EXCEPTION_CLASS(EConvertError, Exception);
IMPORTDGEPC_EXCEPTION_CLASS(EVariantError, Exception);
IMPORTDGEPC_EXCEPTION_CLASS(EVariantTypeCastError, EVariantError);
IMPORTDGEPC_EXCEPTION_CLASS(EInOutError, Exception);
IMPORTDGEPC_EXCEPTION_CLASS(EFOpenError, EInOutError);
IMPORTDGEPC_EXCEPTION_CLASS(EFCreateError, EInOutError);
IMPORTDGEPC_EXCEPTION_CLASS(EDatabaseError, Exception);
// The silent abort: handlers of unhandled errors never show it.
IMPORTDGEPC_EXCEPTION_CLASS(EAbort, Exception);

// An error reported by a database engine, with the engine's ordered list of
// sub-errors (driver text, native code) as detail lines.
class EDBEngineError : public EDatabaseError {
 public:
  EDBEngineError(std::string message, std::vector<std::string> errors)
      : EDatabaseError(std::move(message)), FErrors(std::move(errors)) {}
  const std::vector<std::string>& Errors() const noexcept { return FErrors; }
  const char* ClassName() const noexcept override { return "EDBEngineError"; }
  std::unique_ptr<Exception> Clone() const override {
    return std::make_unique<EDBEngineError>(*this);
  }
  [[noreturn]] void Throw() const override { throw *this; }

 private:
  std::vector<std::string> FErrors;
};

// The engine ended the transaction the program had begun (SQLite on a full
// disk or an I/O error, a RAISE(ROLLBACK) trigger; SQL Server under
// XACT_ABORT, as a deadlock victim). Reason() is the engine's own message.
class ETransactionEnded : public EDBEngineError {
 public:
  ETransactionEnded(std::string reason, std::vector<std::string> errors)
      : EDBEngineError("The database ended the transaction: " + reason, std::move(errors)),
        FReason(std::move(reason)) {}
  const std::string& Reason() const noexcept { return FReason; }
  const char* ClassName() const noexcept override { return "ETransactionEnded"; }
  std::unique_ptr<Exception> Clone() const override {
    return std::make_unique<ETransactionEnded>(*this);
  }
  [[noreturn]] void Throw() const override { throw *this; }

 private:
  std::string FReason;
};

// Class name of any exception: the platform name for Exception, a readable
// type name for other standard exceptions.
std::string ExceptionClassName(const std::exception& e);
