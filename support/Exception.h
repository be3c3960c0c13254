// The program's exceptions: a message, a class name for the exception record,
// and the address of the place that raised it.
#pragma once

#include "FailureKind.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// The general exception class; the encode loops raise it with their fixed texts.
class Exception : public std::runtime_error {
public:
    // Out of line on purpose: the caller's return address is the raise site.
    explicit Exception(const std::string& message);
    // systemError: the errno of the failed call behind it, for a front end
    // that words the cause itself; the message stays as given.
    Exception(const std::string& message, int systemError);
    // kind: what failed, for a front end that words it itself; detail: the
    // cause beyond the kind in plain words, not naming the file.
    Exception(FailureKind kind, const std::string& message, int systemError = 0,
              const std::string& detail = {});
    virtual const char* ClassName() const { return "Exception"; }
    // Offset of the raise site within its module (32 bits, as the log shows it).
    uint32_t RaiseAddress() const { return raiseAddress_; }
    // The errno given when raised; 0 when none was.
    int SystemError() const { return systemError_; }
    // ProgramFault when the raise site gave none.
    FailureKind Kind() const { return kind_; }
    const std::string& Detail() const { return detail_; }

protected:
    Exception(const std::string& message, const void* raiseSite, int systemError = 0,
              FailureKind kind = FailureKind::ProgramFault, const std::string& detail = {});

private:
    uint32_t raiseAddress_;
    int systemError_;
    FailureKind kind_;
    std::string detail_;
};

// Files and folders: a folder that cannot be created, an output that cannot be written.
class EInOutError : public Exception {
public:
    // Of kind Output: the errno tells the cause.
    explicit EInOutError(const std::string& message, int systemError = 0);
    EInOutError(FailureKind kind, const std::string& message, int systemError,
                const std::string& detail);
    const char* ClassName() const override { return "EInOutError"; }
};

// A text that cannot be turned into the value asked for (a settings value of the wrong kind).
class EConvertError : public Exception {
public:
    explicit EConvertError(const std::string& message);
    const char* ClassName() const override { return "EConvertError"; }
};

// A failed HRESULT from the WMA reader library.
class EOleSysError : public Exception {
public:
    EOleSysError(const std::string& message, int32_t errorCode);
    const char* ClassName() const override { return "EOleSysError"; }
    int32_t ErrorCode() const { return errorCode_; }

private:
    int32_t errorCode_;
};

// One file cannot be encoded whole (its source ends early, its decode failed):
// the file fails, the run goes on with the next.
class EEncodeFailed : public Exception {
public:
    explicit EEncodeFailed(const std::string& message);
    // detail: the message as a front end may show it, when that differs
    // (the message names a library's exception class).
    EEncodeFailed(FailureKind kind, const std::string& message, const std::string& detail = {});
    const char* ClassName() const override { return "EEncodeFailed"; }
};

// Offset of code address within the module that holds it, low 32 bits.
uint32_t ModuleOffsetOf(const void* address);

// Class name and raise address of any exception, for the exception record.
const char* ExceptionClassName(const std::exception& e);
uint32_t ExceptionRaiseAddress(const std::exception& e);
