/*
 * Splits the one-line texts of book fields into lists, joins them again, and tells whether a text
 * can stand as a field's value. Lists are cut by Split, which trims the parts and drops empty
 * ones, so splitting and joining gives a tidied text: "A&&B " comes back as "A & B". Merging and
 * checking identifiers both go through SplitIdentifiers and so agree on what is well formed.
 * Nothing here keeps state, and bad input is answered with an empty optional or a message for the
 * user, not with an exception.
 */
#include "book/BookFields.h"

#include <algorithm>
#include <cctype>

#include "platform/text/AsciiCase.h"

namespace qv {

namespace {

// The result is a view into the caller's characters, so it is valid only as long as they are.
std::string_view Trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The parts of text between the separators, trimmed, empty ones dropped.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (;;) {
        // With no separator left, at is npos and substr takes the whole rest, so the last part is
        // trimmed and tested like the others. "a, ,b" cut at ',' gives "a" and "b"; the blank
        // middle part is dropped.
        const std::size_t at = text.find(separator);
        const std::string_view part = Trimmed(text.substr(0, at));
        if (!part.empty())
            parts.emplace_back(part);
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

bool IsAlpha(char c) {
    // The cast is needed because isalpha is undefined for negative values, which bytes of
    // non-ASCII text have where char is signed.
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A language tag as BCP 47 writes it: a primary language of 2 to 8 letters (or "i"/"x" for
// the old registered and private forms), then subtags of 1 to 8 letters or digits.
bool IsLanguageTag(std::string_view tag) {
    std::size_t index = 0;
    for (;;) {
        const std::size_t dash = tag.find('-');
        const std::string_view part = tag.substr(0, dash);
        if (part.empty() || part.size() > 8)
            return false;
        const bool alnum =
            std::all_of(part.begin(), part.end(), [](char c) { return IsAlpha(c) || IsDigit(c); });
        const bool alpha = std::all_of(part.begin(), part.end(), IsAlpha);
        // "zh-Hans" passes with parts of 2 and 4 letters. "e-US" fails at index 0, and "en-" fails
        // above because the part after its dash is empty.
        if (index == 0 ? !(alpha && (part.size() >= 2 || part == "i" || part == "x")) : !alnum)
            return false;
        if (dash == std::string_view::npos)
            return true;
        tag.remove_prefix(dash + 1);
        ++index;
    }
}

bool IsNumber(std::string_view s) {
    std::size_t digits = 0;
    std::size_t dots = 0;
    for (char c : s) {
        if (IsDigit(c))
            ++digits;
        else if (c == '.')
            ++dots;
        else
            return false;
    }
    // ".5" and "2." pass, "." has no digit and "1.2.3" too many dots. A sign, blank or comma has
    // already failed in the loop.
    return digits > 0 && dots <= 1;
}

bool DigitsAt(std::string_view s, std::size_t at, std::size_t n) {
    // The length is tested first so that the iterators below stay inside s; callers can therefore
    // probe a text that may be too short.
    if (s.size() < at + n)
        return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(at),
                       s.begin() + static_cast<std::ptrdiff_t>(at + n), IsDigit);
}

// "YYYY", "YYYY-MM", "YYYY-MM-DD", the last with "Thh:mm[:ss[.fff]]" and a zone "Z" or "+hh:mm".
bool IsDate(std::string_view s) {
    if (!DigitsAt(s, 0, 4))
        return false;
    // Each precision ends at a fixed length, 4, 7 or 10. A text that stops there is accepted, and
    // a longer one has a character at that index to compare with the next separator.
    if (s.size() == 4)
        return true;
    if (s[4] != '-' || !DigitsAt(s, 5, 2))
        return false;
    if (s.size() == 7)
        return true;
    if (s[7] != '-' || !DigitsAt(s, 8, 2))
        return false;
    if (s.size() == 10)
        return true;
    // DigitsAt(s, 11, 2) guarantees only 13 characters, so the size must be tested before s[13] is
    // read.
    if (s[10] != 'T' || !DigitsAt(s, 11, 2) || s.size() < 16 || s[13] != ':' || !DigitsAt(s, 14, 2))
        return false;
    std::string_view rest = s.substr(16);
    if (!rest.empty() && rest[0] == ':') {
        if (!DigitsAt(rest, 1, 2))
            return false;
        rest.remove_prefix(3);
        if (!rest.empty() && rest[0] == '.') {
            // Counting starts behind the dot, so n still being 1 means that no digit follows it.
            std::size_t n = 1;
            while (n < rest.size() && IsDigit(rest[n]))
                ++n;
            if (n == 1)
                return false;
            rest.remove_prefix(n);
        }
    }
    if (rest.empty() || rest == "Z")
        return true;
    // For "2024-05-01T10:00+02:00" the rest is "+02:00". The size comes first because the indexes
    // after it rely on six characters.
    return rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && DigitsAt(rest, 1, 2) &&
           rest[3] == ':' && DigitsAt(rest, 4, 2);
}

}  // namespace

const BookFieldName& NameOf(BookField field) {
    for (const BookFieldName& name : kBookFields) {
        if (name.Field == field)
            return name;
    }
    // Reached only for a value that is not in the table; it keeps the returned reference valid.
    return kBookFields[0];
}

std::optional<BookField> FieldNamed(std::string_view name) {
    for (const BookFieldName& n : kBookFields) {
        if (name == n.Name)
            return n.Field;
    }
    return std::nullopt;
}

std::vector<std::string> SplitAuthors(std::string_view authors) {
    return Split(authors, '&');
}

std::string JoinAuthors(const std::vector<std::string>& authors) {
    std::string joined;
    for (const std::string& a : authors)
        joined += (joined.empty() ? "" : " & ") + a;
    return joined;
}

std::string AuthorSortOf(std::string_view author) {
    // Trimming comes first, or a blank at the end would be taken for the one before the surname.
    // "Jane Q. Doe" is cut at its last space into "Doe" and "Jane Q.".
    author = Trimmed(author);
    if (author.find(',') != std::string_view::npos)
        return std::string(author);
    const std::size_t space = author.find_last_of(' ');
    if (space == std::string_view::npos)
        return std::string(author);
    return std::string(author.substr(space + 1)) + ", " +
           std::string(Trimmed(author.substr(0, space)));
}

std::string AuthorsSortOf(std::string_view authors) {
    std::vector<std::string> sorts;
    // The authors keep their order; only each name is turned round.
    for (const std::string& a : SplitAuthors(authors))
        sorts.push_back(AuthorSortOf(a));
    return JoinAuthors(sorts);
}

std::vector<std::string> SplitTags(std::string_view tags) {
    return Split(tags, ',');
}

std::optional<std::vector<BookIdentifier>> SplitIdentifiers(std::string_view identifiers) {
    std::vector<BookIdentifier> result;
    for (const std::string& part : Split(identifiers, ',')) {
        // The first colon divides, so a value may hold more of them: "urn:isbn:123" has the scheme
        // "urn" and the value "isbn:123". One part without a scheme rejects the whole text.
        const std::size_t colon = part.find(':');
        if (colon == std::string::npos || colon == 0)
            return std::nullopt;
        // Schemes are lowered here because MergeIdentifiers compares them exactly; those in its
        // given list must be in lower case already.
        result.push_back({AsciiLower(std::string(Trimmed(part.substr(0, colon)))),
                          std::string(Trimmed(std::string_view(part).substr(colon + 1)))});
    }
    return result;
}

std::string JoinIdentifiers(const std::vector<BookIdentifier>& identifiers) {
    std::string joined;
    for (const BookIdentifier& id : identifiers)
        joined += (joined.empty() ? "" : ", ") + id.Scheme + ":" + id.Value;
    return joined;
}

std::string MergeIdentifiers(std::string_view current, const std::vector<BookIdentifier>& given) {
    // A current text that cannot be split counts as empty, so the result then holds only what
    // given adds.
    std::vector<BookIdentifier> merged =
        SplitIdentifiers(current).value_or(std::vector<BookIdentifier>{});
    for (const BookIdentifier& id : given) {
        const auto same = [&](const BookIdentifier& m) { return m.Scheme == id.Scheme; };
        const auto at = std::find_if(merged.begin(), merged.end(), same);
        // Given is applied in order, so the later of two entries for a scheme wins. "isbn:1,
        // uuid:2" with an empty isbn and a doi of 3 becomes "uuid:2, doi:3".
        if (id.Value.empty())
            std::erase_if(merged, same);
        else if (at != merged.end())
            at->Value = id.Value;
        else
            merged.push_back(id);
    }
    return JoinIdentifiers(merged);
}

std::string FieldValueProblem(BookField field, std::string_view value) {
    if (value.empty())
        return "";
    const std::string quoted = "\"" + std::string(value) + "\"";
    switch (field) {
        case BookField::Language:
            if (!IsLanguageTag(value))
                return "The language " + quoted +
                       " is no language tag such as en, zh-Hans or pt-BR";
            break;
        case BookField::SeriesIndex:
            if (!IsNumber(value))
                return "The series index " + quoted + " is no number such as 2 or 1.5";
            break;
        case BookField::Date:
            if (!IsDate(value))
                return "The date " + quoted + " is no date such as 2024-05-01";
            break;
        case BookField::Identifiers:
            if (!SplitIdentifiers(value))
                return "The identifiers " + quoted +
                       " are not written as scheme:value, such as isbn:9780306406157";
            break;
        // The other fields are free text and take any value.
        default:
            break;
    }
    return "";
}

}  // namespace qv
