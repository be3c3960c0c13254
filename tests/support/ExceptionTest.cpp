/*
 * Checks that the exception classes report their class name, message, error code and raise
 * address, and that ModuleOffsetOf yields offsets relative to a module. The parameterised test
 * calls a raising function through a pointer, catches the result as std::exception and compares it
 * with the table row. The other tests query exceptions that are constructed but not thrown.
 */
#include "Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Each raise site sits in a function of its own so that its module offset is known.
__attribute__((noinline)) void RaiseException() { throw Exception("plain"); }
__attribute__((noinline)) void RaiseInOut() { throw EInOutError("folder"); }
__attribute__((noinline)) void RaiseConvert() { throw EConvertError("value"); }
__attribute__((noinline)) void RaiseOleSys() { throw EOleSysError("hresult", -2147467259); }

struct RaiseCase {
    const char* className;
    // Called to throw, and also used as the lower bound for the raise address.
    void (*raise)();
    const char* message;
};

class ExceptionClassTest : public ::testing::TestWithParam<RaiseCase> {};

TEST_P(ExceptionClassTest, NameMessageAndRaiseSite)
{
    const RaiseCase& c = GetParam();
    try {
        c.raise();
        FAIL() << "nothing raised";
    } catch (const std::exception& e) {
        EXPECT_STREQ(ExceptionClassName(e), c.className);
        EXPECT_STREQ(e.what(), c.message);
        // The return address of the constructor call lies inside the raising function.
        const uint32_t site = ModuleOffsetOf(reinterpret_cast<const void*>(c.raise));
        const uint32_t raised = ExceptionRaiseAddress(e);
        // A return address lies behind the start of its function, hence strictly greater; 4096
        // bytes is a generous bound for functions this small.
        EXPECT_GT(raised, site);
        EXPECT_LT(raised, site + 4096u);
        // Stops here on a null result, because the reference cast below would then throw
        // std::bad_cast out of the handler.
        ASSERT_NE(dynamic_cast<const Exception*>(&e), nullptr);
        EXPECT_EQ(dynamic_cast<const Exception&>(e).RaiseAddress(), raised);
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, ExceptionClassTest, ::testing::Values(
    RaiseCase{"Exception", &RaiseException, "plain"},
    RaiseCase{"EInOutError", &RaiseInOut, "folder"},
    RaiseCase{"EConvertError", &RaiseConvert, "value"},
    RaiseCase{"EOleSysError", &RaiseOleSys, "hresult"}),
    [](const auto& info) { return std::string(info.param.className); });

TEST(Exception, OleSysErrorKeepsItsCode)
{
    // The value exceeds INT32_MAX, so the code is negative and must come back with its sign bit.
    const EOleSysError error("failed", static_cast<int32_t>(0xC00D0BCF));
    EXPECT_EQ(error.ErrorCode(), static_cast<int32_t>(0xC00D0BCF));
}

TEST(Exception, ForeignExceptionsKeepTheirTypeName)
{
    EXPECT_STREQ(ExceptionClassName(std::runtime_error("x")), "std::runtime_error");
    EXPECT_STREQ(ExceptionClassName(std::out_of_range("x")), "std::out_of_range");
    // An exception from outside the hierarchy has no recorded raise address, which is reported as
    // 0.
    EXPECT_EQ(ExceptionRaiseAddress(std::runtime_error("x")), 0u);
}

TEST(Exception, ModuleOffsetIsRelativeToItsModule)
{
    // An address within this executable is far below any absolute load address.
    const uint32_t offset = ModuleOffsetOf(reinterpret_cast<const void*>(&RaiseException));
    EXPECT_GT(offset, 0u);
    EXPECT_LT(offset, 256u * 1024 * 1024);
    EXPECT_EQ(ModuleOffsetOf(nullptr), 0u);
}

} // namespace
