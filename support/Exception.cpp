/*
 * Records where each of the program's exceptions was raised, and reads a class name and raise
 * address back from any exception. The public constructors take their own return address and hand
 * it to the protected one, which stores it as a module offset. The two lookup functions at the end
 * rely on a dynamic cast, with a fallback for foreign types.
 */
#include "Exception.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

uint32_t ModuleOffsetOf(const void* address)
{
    Dl_info info{};
    const auto at = reinterpret_cast<uintptr_t>(address);
    // Subtracting the load base keeps the number the same wherever the module is loaded: base
    // 0x7f0000400000 and address 0x7f0000401234 give 0x1234. An address in no known module keeps
    // its own low 32 bits, and null gives 0.
    if (address && dladdr(address, &info) != 0 && info.dli_fbase)
        return static_cast<uint32_t>(at - reinterpret_cast<uintptr_t>(info.dli_fbase));
    return static_cast<uint32_t>(at);
}

Exception::Exception(const std::string& message, const void* raiseSite, int systemError,
                     FailureKind kind, const std::string& detail)
    : std::runtime_error(message), raiseAddress_(ModuleOffsetOf(raiseSite)),
      systemError_(systemError), kind_(kind), detail_(detail)
{
}

// Inlined, this would yield the return address of the function around it, so each constructor that
// reads it must stay noinline.
__attribute__((noinline)) Exception::Exception(const std::string& message)
    : Exception(message, __builtin_return_address(0))
{
}

__attribute__((noinline)) Exception::Exception(const std::string& message, int systemError)
    : Exception(message, __builtin_return_address(0), systemError)
{
}

__attribute__((noinline)) Exception::Exception(FailureKind kind, const std::string& message,
                                               int systemError, const std::string& detail)
    : Exception(message, __builtin_return_address(0), systemError, kind, detail)
{
}

__attribute__((noinline)) EInOutError::EInOutError(const std::string& message, int systemError)
    : Exception(message, __builtin_return_address(0), systemError, FailureKind::Output)
{
}

__attribute__((noinline)) EInOutError::EInOutError(FailureKind kind, const std::string& message,
                                                   int systemError, const std::string& detail)
    : Exception(message, __builtin_return_address(0), systemError, kind, detail)
{
}

__attribute__((noinline)) EConvertError::EConvertError(const std::string& message)
    : Exception(message, __builtin_return_address(0))
{
}

__attribute__((noinline)) EEncodeFailed::EEncodeFailed(const std::string& message)
    : Exception(message, __builtin_return_address(0), 0, FailureKind::Damaged, message)
{
}

// An empty detail falls back to the message, so Detail() is blank only if both are.
__attribute__((noinline)) EEncodeFailed::EEncodeFailed(FailureKind kind, const std::string& message,
                                                       const std::string& detail)
    : Exception(message, __builtin_return_address(0), 0, kind, detail.empty() ? message : detail)
{
}

__attribute__((noinline)) EOleSysError::EOleSysError(const std::string& message, int32_t errorCode)
    : Exception(message, __builtin_return_address(0), 0, FailureKind::Damaged, message), errorCode_(errorCode)
{
}

const char* ExceptionClassName(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->ClassName();
    // Foreign exceptions keep their C++ type name; demangled once per type.
    thread_local std::string name;
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
    name = (status == 0 && demangled) ? demangled.get() : typeid(e).name();
    // The pointer holds only until this thread names another foreign exception, so copy it to keep
    // it.
    return name.c_str();
}

uint32_t ExceptionRaiseAddress(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->RaiseAddress();
    return 0;
}
