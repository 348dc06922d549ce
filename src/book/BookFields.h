// The fields a reader shows of a book, each as one line of text the way calibre writes them
// ("A & B" for authors, "a, b" for tags, "isbn:..., uuid:..." for identifiers), so that the
// window's dialog, the command line's options and columns and the package document all speak
// of them the same way.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class BookField {
    Title,
    TitleSort,
    Authors,
    AuthorSort,
    Series,
    SeriesIndex,
    Language,
    Publisher,
    Date,
    Comments,
    Tags,
    Identifiers,
};

// How a field is named: Name is the command line's option (without "--") and the table's column,
// Label what "show" and the window print before it, JsonKey its key in "show --json".
struct BookFieldName {
    BookField Field;
    const char* Name;
    const char* Label;
    const char* JsonKey;
};

// Every field, in the order they are shown, printed and written as columns.
inline constexpr BookFieldName kBookFields[] = {
    {BookField::Title, "title", "Title", "title"},
    {BookField::TitleSort, "title-sort", "Title sort", "titleSort"},
    {BookField::Authors, "authors", "Author(s)", "authors"},
    {BookField::AuthorSort, "author-sort", "Author sort", "authorSort"},
    {BookField::Series, "series", "Series", "series"},
    {BookField::SeriesIndex, "index", "Series index", "seriesIndex"},
    {BookField::Language, "language", "Language", "language"},
    {BookField::Publisher, "publisher", "Publisher", "publisher"},
    {BookField::Date, "date", "Date", "date"},
    {BookField::Comments, "comments", "Comments", "comments"},
    {BookField::Tags, "tags", "Tags", "tags"},
    {BookField::Identifiers, "identifiers", "Identifiers", "identifiers"},
};

// A value for each of some fields.
using BookFieldValues = std::map<BookField, std::string>;

// The naming of field, and the field a name (as in kBookFields) stands for.
const BookFieldName& NameOf(BookField field);
std::optional<BookField> FieldNamed(std::string_view name);

// The authors of "A & B & C", each without the blanks around it; empty parts are dropped.
std::vector<std::string> SplitAuthors(std::string_view authors);
// The authors joined as "A & B".
std::string JoinAuthors(const std::vector<std::string>& authors);
// How an author sorts when no sort name is given: "Jane Q. Doe" as "Doe, Jane Q."; a name of
// one word, or one already holding a comma, as it is.
std::string AuthorSortOf(std::string_view author);
// The sort of several authors, "Doe, Jane & Roe, Bob".
std::string AuthorsSortOf(std::string_view authors);

// The tags of "a, b, c" (commas separate them), without blanks and empty ones.
std::vector<std::string> SplitTags(std::string_view tags);

// One identifier: its scheme in lower case ("isbn", "uuid", "doi") and its value.
struct BookIdentifier {
    std::string Scheme;
    std::string Value;

    bool operator==(const BookIdentifier&) const = default;
};
// "isbn:123, uuid:abc" as its identifiers; nothing when a part has no scheme before its ":".
std::optional<std::vector<BookIdentifier>> SplitIdentifiers(std::string_view identifiers);
std::string JoinIdentifiers(const std::vector<BookIdentifier>& identifiers);
// The identifiers of current with each of given set by its scheme: one of a scheme current has
// takes that one's place, a new scheme comes at the end, and an empty value removes its scheme.
std::string MergeIdentifiers(std::string_view current, const std::vector<BookIdentifier>& given);

// Why value cannot be the field's value, or "" when it can: a language must be a language tag
// ("en", "zh-Hant", "pt-BR"), a series index a number, a date a year, year-month or date with an
// optional time ("2024", "2024-05", "2024-05-01", "2024-05-01T10:00:00Z"), identifiers
// "scheme:value" parts. An empty value always can: it empties or removes the field.
std::string FieldValueProblem(BookField field, std::string_view value);

}  // namespace qv
