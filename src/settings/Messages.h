// The messages the window shows, each with the key that names it in section "Messages" of the
// language files and its English text, which stands when no language file gives one. A "%1",
// "%2" in a text takes what the window fills in (a book's name, a folder, a count).
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

namespace qv {

enum class Msg : std::size_t {
    ButtonBuild,
    ButtonDiscard,
    ButtonCancel,
    ButtonYes,
    ButtonNo,
    ButtonOk,
    AddBooksTitle,
    EpubBooksFilter,
    AllFilesFilter,
    NotAnEpubBook,
    CloseWithUnbuiltEdits,
    BuiltBook,
    RemoveWithUnbuiltEdits,
    RemoveFromList,
    OneBookAdded,
    BooksAdded,
    DropNotUsed,
    CoverTakenFrom,
    StylesheetTakenFrom,
    DropHintOneBook,
    DropHintBooks,
    DropHintCover,
    DropHintStylesheet,
    DropHintUnusable,
    ClearTmpQuestion,
    ClearTmpWithUnbuiltEdits,
    TmpCleared,
    ClearOutputQuestion,
    OutputCleared,
    ChooseCoverCommand,
    PasteCoverCommand,
    ChooseCoverTitle,
    PicturesFilter,
    NoPictureToPaste,
    CoverTakenFromClipboard,
    PictureSize,
    DropHintFont,
    NoFontsInBook,
    OneFontInBook,
    FontsInBook,
    FontEmbedded,
    FontEmbeddedWhole,
    Count  // not a message: how many there are
};

struct MessageText {
    Msg Id;
    const char* Key;      // the key in section "Messages"
    const char* English;  // the text when no language file gives one
};

// Every message, in the order of Msg.
inline constexpr MessageText kMessages[] = {
    {Msg::ButtonBuild, "ButtonBuild", "Build"},
    {Msg::ButtonDiscard, "ButtonDiscard", "Discard"},
    {Msg::ButtonCancel, "ButtonCancel", "Cancel"},
    {Msg::ButtonYes, "ButtonYes", "Yes"},
    {Msg::ButtonNo, "ButtonNo", "No"},
    {Msg::ButtonOk, "ButtonOk", "OK"},
    {Msg::AddBooksTitle, "AddBooksTitle", "Add books"},
    {Msg::EpubBooksFilter, "EpubBooksFilter", "EPUB books (*.epub)"},
    {Msg::AllFilesFilter, "AllFilesFilter", "All files (*)"},
    {Msg::NotAnEpubBook, "NotAnEpubBook", "Not an EPUB book: %1"},
    {Msg::CloseWithUnbuiltEdits, "CloseWithUnbuiltEdits",
     "These books have edits not yet built: %1.\nBuild them before closing?"},
    {Msg::BuiltBook, "BuiltBook", "Built %1"},
    {Msg::RemoveWithUnbuiltEdits, "RemoveWithUnbuiltEdits",
     "The book %1 has edits not yet built.\nBuild it before it leaves the list?"},
    {Msg::RemoveFromList, "RemoveFromList", "Remove from the list"},
    {Msg::OneBookAdded, "OneBookAdded", "1 book added to the list"},
    {Msg::BooksAdded, "BooksAdded", "%1 books added to the list"},
    {Msg::DropNotUsed, "DropNotUsed",
     "Not used: %1. The window takes EPUB books, one JPEG, PNG, GIF or WebP picture as the open "
     "book's cover, one stylesheet (.css) and fonts (.ttf, .otf, .ttc, .woff, .woff2) for the "
     "open book."},
    {Msg::CoverTakenFrom, "CoverTakenFrom", "cover taken from %1"},
    {Msg::StylesheetTakenFrom, "StylesheetTakenFrom", "stylesheet taken from %1"},
    {Msg::DropHintOneBook, "DropHintOneBook", "Drop to add 1 book to the list"},
    {Msg::DropHintBooks, "DropHintBooks", "Drop to add %1 books to the list"},
    {Msg::DropHintCover, "DropHintCover", "Drop to make %1 the cover"},
    {Msg::DropHintStylesheet, "DropHintStylesheet", "Drop to take the stylesheet %1"},
    {Msg::DropHintUnusable, "DropHintUnusable", "%1 cannot be used"},
    {Msg::ClearTmpQuestion, "ClearTmpQuestion",
     "Remove the books' work folders in \"%1\" (%2 in all)?"},
    {Msg::ClearTmpWithUnbuiltEdits, "ClearTmpWithUnbuiltEdits",
     "These books have edits not yet built: %1.\nBuild them before their work folders are "
     "removed?"},
    {Msg::TmpCleared, "TmpCleared", "The work folders have been cleared."},
    {Msg::ClearOutputQuestion, "ClearOutputQuestion",
     "Remove the built books in \"%1\" (%2 in all)?"},
    {Msg::OutputCleared, "OutputCleared", "The folder of the built books has been cleared."},
    {Msg::ChooseCoverCommand, "ChooseCoverCommand", "Choose picture…"},
    {Msg::PasteCoverCommand, "PasteCoverCommand", "Paste picture"},
    {Msg::ChooseCoverTitle, "ChooseCoverTitle", "Choose a cover picture"},
    {Msg::PicturesFilter, "PicturesFilter", "Pictures (*.jpg *.jpeg *.png *.gif *.webp)"},
    {Msg::NoPictureToPaste, "NoPictureToPaste",
     "The clipboard holds no picture: copy a JPEG, PNG, GIF or WebP picture, or its file."},
    {Msg::CoverTakenFromClipboard, "CoverTakenFromClipboard", "cover taken from the clipboard"},
    {Msg::PictureSize, "PictureSize", "%1 × %2"},
    {Msg::DropHintFont, "DropHintFont", "Drop to embed the font %1"},
    {Msg::NoFontsInBook, "NoFontsInBook", "no fonts in the book"},
    {Msg::OneFontInBook, "OneFontInBook", "1 font in the book, %1"},
    {Msg::FontsInBook, "FontsInBook", "%1 fonts in the book, %2"},
    {Msg::FontEmbedded, "FontEmbedded", "font %1 embedded as %2 (%3, %4)"},
    {Msg::FontEmbeddedWhole, "FontEmbeddedWhole", ", whole: %1"},
};

namespace detail {
constexpr bool MessagesInOrder() {
    if (std::size(kMessages) != static_cast<std::size_t>(Msg::Count))
        return false;
    for (std::size_t i = 0; i < std::size(kMessages); ++i) {
        if (static_cast<std::size_t>(kMessages[i].Id) != i)
            return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::MessagesInOrder(), "kMessages lists every Msg once, in order");

inline const MessageText& MessageOf(Msg id) {
    return kMessages[static_cast<std::size_t>(id)];
}

// The text of message id in the language file FileName: the value of its key in section
// "Messages", "\n" in it standing for a line break; the English text when FileName is "" or the
// file, the section or the key is missing.
std::string MessageFrom(const std::string& FileName, Msg id);

}  // namespace qv
