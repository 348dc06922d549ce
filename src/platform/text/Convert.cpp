/*
 * Parses integers strictly, in two stages. TryStrToInt takes off leading spaces and one sign, then
 * ParseHex or ParseDecimal must consume all that remains and return a 32-bit magnitude. The sign
 * is applied last, and StrToInt turns an empty result into an Error.
 */
#include "platform/text/Convert.h"

#include <cstdint>

#include "platform/Errors.h"

namespace qv {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

// Up to eight hexadecimal digits, as the 32 bits of the result.
std::optional<std::uint32_t> ParseHex(std::string_view digits) {
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return value;
}

// Decimal digits whose value is at most limit.
std::optional<std::uint32_t> ParseDecimal(std::string_view digits, std::uint32_t limit) {
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so value stays far below the 64-bit range however many digits
        // follow.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<int> TryStrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The decimal limit depends on the sign: "-2147483648" is accepted, "2147483648" is not.
    std::optional<std::uint32_t> magnitude;
    if (i < text.size() && text[i] == '$')
        magnitude = ParseHex(text.substr(i + 1));
    else
        magnitude = ParseDecimal(text.substr(i), negative ? 2147483648u : 2147483647u);
    if (!magnitude)
        return std::nullopt;
    // Negated as unsigned, which wraps, because negating the int -2147483648 would overflow.
    // "-$FFFFFFFF" gives 1.
    const std::uint32_t bits = negative ? 0u - *magnitude : *magnitude;
    return static_cast<int>(bits);
}

int StrToInt(const std::string& text) {
    if (const auto value = TryStrToInt(text))
        return *value;
    throw Error("'" + text + "' is not a valid integer value");
}

}  // namespace qv
