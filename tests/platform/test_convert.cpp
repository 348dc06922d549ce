#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "platform/Errors.h"
#include "platform/text/Convert.h"

namespace {

struct IntCase {
    const char* text;
    std::optional<int> value;
};

const IntCase kIntCases[] = {
    {"0", 0},
    {"123", 123},
    {"-123", -123},
    {"+7", 7},
    {"   42", 42},
    {"007", 7},
    {"$1F", 31},
    {"$ff", 255},
    {"-$10", -16},
    {" $A", 10},
    {"$7FFFFFFF", INT_MAX},
    {"$FFFFFFFF", -1},
    {"2147483647", INT_MAX},
    {"-2147483648", INT_MIN},
    {"", std::nullopt},
    {" ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"$", std::nullopt},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"$100000000", std::nullopt},
    {"12 ", std::nullopt},
    {"1.5", std::nullopt},
    {"0x10", std::nullopt},
    {"abc", std::nullopt},
    {"\t12", std::nullopt},
    {"--1", std::nullopt},
    {"$G", std::nullopt},
    {"- 1", std::nullopt},
    {"\xEF\xBC\x91", std::nullopt},  // a full-width digit one
};

TEST(Convert, StrictIntegerConversion) {
    for (const IntCase& c : kIntCases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(qv::TryStrToInt(c.text), c.value);
        if (c.value) {
            EXPECT_EQ(qv::StrToInt(c.text), *c.value);
        } else {
            try {
                qv::StrToInt(c.text);
                ADD_FAILURE() << "no error";
            } catch (const qv::Error& e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("'") + c.text + "' is not a valid integer value");
            }
        }
    }
}

}  // namespace
