/*
 * Recognises a font by its first bytes, reads its names and characters through HarfBuzz, cuts it
 * down to a set of characters, and gathers such sets from pages and stylesheets. HarfBuzz is
 * reached through the table of function pointers that Hb fills on first use, and the unique_ptr
 * aliases free its objects through the same table. CutFont calls ReadFontFacts before and after
 * subsetting, to refuse an unusable source and to check its own result. The collecting functions
 * only add to the caller's set, so one set can gather many pages and stylesheets before a cut.
 */
#include "book/fonts/FontFile.h"

#include <dlfcn.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <cctype>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/Errors.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Utf8.h"
#include "platform/xml/XmlText.h"

namespace qv {
namespace {

// The subsetter's library as Debian ships it (libharfbuzz-subset0), by its soname.
constexpr const char* kHarfBuzzSubsetLibrary = "libharfbuzz-subset.so.0";

// HarfBuzz and its subsetter, loaded on first use: most runs of the command line read no font,
// and loading the library with those it needs (GLib, FreeType, Graphite...) costs each run about
// as much as opening a small book.
struct HarfBuzz {
    // decltype takes the signature from the HarfBuzz headers without referring to the function
    // itself, so nothing has to be linked. A pointer added here also needs its Load line in Hb, or
    // it stays null.
    decltype(&::hb_blob_create_or_fail) blob_create_or_fail;
    decltype(&::hb_blob_destroy) blob_destroy;
    decltype(&::hb_blob_get_data) blob_get_data;
    decltype(&::hb_face_collect_unicodes) face_collect_unicodes;
    decltype(&::hb_face_count) face_count;
    decltype(&::hb_face_create) face_create;
    decltype(&::hb_face_destroy) face_destroy;
    decltype(&::hb_face_get_glyph_count) face_get_glyph_count;
    decltype(&::hb_face_reference_blob) face_reference_blob;
    decltype(&::hb_language_from_string) language_from_string;
    decltype(&::hb_ot_name_get_utf8) ot_name_get_utf8;
    decltype(&::hb_ot_name_list_names) ot_name_list_names;
    decltype(&::hb_set_add) set_add;
    decltype(&::hb_set_add_range) set_add_range;
    decltype(&::hb_set_clear) set_clear;
    decltype(&::hb_set_create) set_create;
    decltype(&::hb_set_destroy) set_destroy;
    decltype(&::hb_set_invert) set_invert;
    decltype(&::hb_set_next) set_next;
    decltype(&::hb_subset_input_create_or_fail) subset_input_create_or_fail;
    decltype(&::hb_subset_input_destroy) subset_input_destroy;
    decltype(&::hb_subset_input_glyph_set) subset_input_glyph_set;
    decltype(&::hb_subset_input_set) subset_input_set;
    decltype(&::hb_subset_input_set_flags) subset_input_set_flags;
    decltype(&::hb_subset_input_unicode_set) subset_input_unicode_set;
    decltype(&::hb_subset_or_fail) subset_or_fail;
};

// The calls, or Error when the library cannot be loaded (it is a dependency of the package).
const HarfBuzz& Hb() {
    // A function-local static is initialised once, even with several threads calling. If the
    // lambda throws, it stays uninitialised and the next call tries again. The library is not
    // closed after success, since the pointers lead into it.
    static const HarfBuzz calls = [] {
        // The subsetter's library loads HarfBuzz itself; both are looked up through it.
        void* library = ::dlopen(kHarfBuzzSubsetLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            throw Error(std::string("The font library cannot be loaded: ") + ::dlerror());
        HarfBuzz loaded{};
        // The target type comes from the field passed in, so a field and a name that don't belong
        // together still compile; keep the two in step. A missing symbol is reported by name here
        // instead of failing later as a call through null.
        const auto Load = [library](auto& call, const char* name) {
            call =
                reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(library, name));
            if (!call)
                throw Error(std::string("The font library lacks ") + name);
        };
        Load(loaded.blob_create_or_fail, "hb_blob_create_or_fail");
        Load(loaded.blob_destroy, "hb_blob_destroy");
        Load(loaded.blob_get_data, "hb_blob_get_data");
        Load(loaded.face_collect_unicodes, "hb_face_collect_unicodes");
        Load(loaded.face_count, "hb_face_count");
        Load(loaded.face_create, "hb_face_create");
        Load(loaded.face_destroy, "hb_face_destroy");
        Load(loaded.face_get_glyph_count, "hb_face_get_glyph_count");
        Load(loaded.face_reference_blob, "hb_face_reference_blob");
        Load(loaded.language_from_string, "hb_language_from_string");
        Load(loaded.ot_name_get_utf8, "hb_ot_name_get_utf8");
        Load(loaded.ot_name_list_names, "hb_ot_name_list_names");
        Load(loaded.set_add, "hb_set_add");
        Load(loaded.set_add_range, "hb_set_add_range");
        Load(loaded.set_clear, "hb_set_clear");
        Load(loaded.set_create, "hb_set_create");
        Load(loaded.set_destroy, "hb_set_destroy");
        Load(loaded.set_invert, "hb_set_invert");
        Load(loaded.set_next, "hb_set_next");
        Load(loaded.subset_input_create_or_fail, "hb_subset_input_create_or_fail");
        Load(loaded.subset_input_destroy, "hb_subset_input_destroy");
        Load(loaded.subset_input_glyph_set, "hb_subset_input_glyph_set");
        Load(loaded.subset_input_set, "hb_subset_input_set");
        Load(loaded.subset_input_set_flags, "hb_subset_input_set_flags");
        Load(loaded.subset_input_unicode_set, "hb_subset_input_unicode_set");
        Load(loaded.subset_or_fail, "hb_subset_or_fail");
        return loaded;
    }();
    return calls;
}

// The deleters can go through Hb because an object to free exists only after the library was
// loaded. unique_ptr doesn't call them for null.
struct BlobFree {
    void operator()(hb_blob_t* b) const { Hb().blob_destroy(b); }
};
struct FaceFree {
    void operator()(hb_face_t* f) const { Hb().face_destroy(f); }
};
struct InputFree {
    void operator()(hb_subset_input_t* i) const { Hb().subset_input_destroy(i); }
};
struct SetFree {
    void operator()(hb_set_t* s) const { Hb().set_destroy(s); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobFree>;
using Face = std::unique_ptr<hb_face_t, FaceFree>;
using SubsetInput = std::unique_ptr<hb_subset_input_t, InputFree>;
using Set = std::unique_ptr<hb_set_t, SetFree>;

// A blob over bytes that the caller keeps alive while it is used.
Blob BlobOf(std::string_view bytes) {
    // No destroy callback is passed, so freeing the blob leaves the caller's bytes alone.
    return Blob(Hb().blob_create_or_fail(bytes.data(), static_cast<unsigned>(bytes.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr));
}

// Looks the name up by language first and, when that gives nothing, takes the first non-empty
// entry with this id, so a font named only in Chinese still yields a name.
std::string NameOf(hb_face_t* face, hb_ot_name_id_t id) {
    for (const char* language : {"en", ""}) {
        const hb_language_t lang =
            *language ? Hb().language_from_string(language, -1) : HB_LANGUAGE_INVALID;
        // length is the buffer's capacity on the way in and the count written on the way out; the
        // return value is the full length without the closing NUL.
        unsigned length = 0;
        // The first call asks for the length only.
        const unsigned full = Hb().ot_name_get_utf8(face, id, lang, &length, nullptr);
        if (full == 0)
            continue;
        // One more byte than the name, for the NUL HarfBuzz writes: a name of 8 bytes gets a
        // buffer of 9, length comes back as 8, and the resize drops the NUL.
        std::string text(full + 1, '\0');
        length = full + 1;
        Hb().ot_name_get_utf8(face, id, lang, &length, text.data());
        text.resize(length);
        if (!text.empty())
            return text;
    }
    // Any language at all: the first entry of that name.
    unsigned count = 0;
    // The entries belong to the face and must not be freed here.
    const hb_ot_name_entry_t* entries = Hb().ot_name_list_names(face, &count);
    for (unsigned i = 0; i < count; ++i) {
        if (entries[i].name_id != id)
            continue;
        unsigned length = 0;
        const unsigned full =
            Hb().ot_name_get_utf8(face, id, entries[i].language, &length, nullptr);
        std::string text(full + 1, '\0');
        length = full + 1;
        Hb().ot_name_get_utf8(face, id, entries[i].language, &length, text.data());
        text.resize(length);
        if (!text.empty())
            return text;
    }
    return "";
}

std::set<char32_t> CharactersOf(hb_face_t* face) {
    Set set(Hb().set_create());
    Hb().face_collect_unicodes(face, set.get());
    std::set<char32_t> out;
    // Starting from the invalid value makes set_next deliver the smallest member first; it returns
    // false after the last.
    hb_codepoint_t cp = HB_SET_VALUE_INVALID;
    while (Hb().set_next(set.get(), &cp))
        out.insert(static_cast<char32_t>(cp));
    return out;
}

// Keeps everything of a kind the subsetter would otherwise drop by default.
void KeepAll(hb_subset_input_t* input, hb_subset_sets_t which) {
    // The set belongs to input, so it is changed in place and not freed. Clearing comes first
    // because inverting the defaults would drop just what they keep; the inverse of the empty set
    // holds all values.
    hb_set_t* set = Hb().subset_input_set(input, which);
    Hb().set_clear(set);
    Hb().set_invert(set);
}

}  // namespace

FontFormat SniffFontFormat(std::string_view bytes) {
    if (bytes.size() < 4)
        return FontFormat::Unknown;
    const std::string_view tag = bytes.substr(0, 4);
    // The length is given because the tag begins with a NUL, at which a view built from the bare
    // literal would end, leaving it empty.
    if (tag == std::string_view("\0\1\0\0", 4) || tag == "true")
        return FontFormat::TrueType;
    if (tag == "OTTO")
        return FontFormat::OpenType;
    if (tag == "ttcf")
        return FontFormat::Collection;
    if (tag == "wOFF")
        return FontFormat::Woff;
    if (tag == "wOF2")
        return FontFormat::Woff2;
    return FontFormat::Unknown;
}

std::string FontMediaType(FontFormat format) {
    switch (format) {
        case FontFormat::TrueType:
            return "font/ttf";
        case FontFormat::OpenType:
            return "font/otf";
        case FontFormat::Collection:
            return "font/collection";
        case FontFormat::Woff:
            return "font/woff";
        case FontFormat::Woff2:
            return "font/woff2";
        case FontFormat::Unknown:
            break;
    }
    return "";
}

// Collections and unknown formats fall under the default and get ".ttf" like TrueType.
std::string FontExtension(FontFormat format) {
    switch (format) {
        case FontFormat::OpenType:
            return ".otf";
        case FontFormat::Woff:
            return ".woff";
        case FontFormat::Woff2:
            return ".woff2";
        default:
            return ".ttf";
    }
}

// Returns as much as could be read instead of throwing. Faces stays 0 when the bytes can't be
// opened, and is set without the other facts when faceIndex is too high; CutFont tells its two
// error messages apart by this.
FontFacts ReadFontFacts(std::string_view bytes, unsigned faceIndex) {
    FontFacts facts;
    const FontFormat format = SniffFontFormat(bytes);
    // The WOFF formats hold compressed tables, which are not unpacked here, so their facts stay at
    // the defaults.
    if (format == FontFormat::Unknown || format == FontFormat::Woff || format == FontFormat::Woff2)
        return facts;
    Blob blob = BlobOf(bytes);
    if (!blob)
        return facts;
    facts.Faces = Hb().face_count(blob.get());
    if (faceIndex >= facts.Faces)
        return facts;
    Face face(Hb().face_create(blob.get(), faceIndex));
    facts.Glyphs = Hb().face_get_glyph_count(face.get());
    // The typographic family groups all weights under one name, while the older family name may
    // include the weight: "Example" against "Example Light". The older one serves only when the
    // first is missing.
    facts.Family = NameOf(face.get(), HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
    if (facts.Family.empty())
        facts.Family = NameOf(face.get(), HB_OT_NAME_ID_FONT_FAMILY);
    facts.Characters = CharactersOf(face.get());
    return facts;
}

// With characters null the cut keeps all characters and glyphs, which turns one face of a
// collection into a font of its own. Otherwise it keeps the characters asked for and what the
// subsetter needs to draw them. The result is read again before it is returned, so a cut that
// doesn't load or lost a character ends in Error and not in a bad font.
std::string CutFont(std::string_view bytes, unsigned faceIndex,
                    const std::set<char32_t>* characters, const std::string& name) {
    const FontFacts source = ReadFontFacts(bytes, faceIndex);
    if (source.Faces == 0 || faceIndex >= source.Faces)
        throw Error("The font \"" + name + "\" cannot be read" +
                    (source.Faces == 0
                         ? std::string(" (it is damaged, scrambled or no TrueType or "
                                       "OpenType font)")
                         : " (it holds " + std::to_string(source.Faces) +
                               (source.Faces == 1 ? " face" : " faces") + ", numbered from 0)"));
    // A scrambled or damaged font still parses as a table directory, and the subsetter then
    // returns an empty font as if all went well.
    if (source.Glyphs == 0)
        throw Error("The font \"" + name + "\" holds no glyphs (it may be damaged or scrambled)");

    // The blob only refers to bytes, which therefore have to stay alive until the subsetter is
    // done.
    Blob blob = BlobOf(bytes);
    Face face(Hb().face_create(blob.get(), faceIndex));
    SubsetInput input(Hb().subset_input_create_or_fail());
    if (!input)
        throw Error("Out of memory while cutting the font \"" + name + "\"");
    // Owned by input, and empty in a new input.
    hb_set_t* unicodes = Hb().subset_input_unicode_set(input.get());
    if (characters) {
        for (char32_t cp : *characters)
            Hb().set_add(unicodes, cp);
    } else {
        // Inverting the empty set asks for all code points. The glyph range is added because
        // ligatures and alternate forms may have no code point of their own; its upper end can't
        // wrap below zero, as a font without glyphs was refused above.
        Hb().set_invert(unicodes);
        hb_set_t* glyphs = Hb().subset_input_glyph_set(input.get());
        Hb().set_add_range(glyphs, 0, source.Glyphs - 1);
    }
    // Left at its defaults the subsetter drops less common layout features and most name entries.
    // Keeping them preserves optional letter forms, and names in other languages that NameOf may
    // have to fall back on.
    KeepAll(input.get(), HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
    KeepAll(input.get(), HB_SUBSET_SETS_LAYOUT_SCRIPT_TAG);
    KeepAll(input.get(), HB_SUBSET_SETS_NAME_ID);
    KeepAll(input.get(), HB_SUBSET_SETS_NAME_LANG_ID);
    // The tables the subsetter cannot cut are kept whole rather than dropped.
    Hb().subset_input_set_flags(
        input.get(), HB_SUBSET_FLAGS_PASSTHROUGH_UNRECOGNIZED | HB_SUBSET_FLAGS_NAME_LEGACY |
                         HB_SUBSET_FLAGS_GLYPH_NAMES | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    Face cut(Hb().subset_or_fail(face.get(), input.get()));
    if (!cut)
        throw Error("The font \"" + name + "\" cannot be cut down");
    Blob out(Hb().face_reference_blob(cut.get()));
    unsigned length = 0;
    const char* data = Hb().blob_get_data(out.get(), &length);
    // The bytes belong to the blob, so they are copied while out is alive. A null pointer becomes
    // an empty string, which the check below then refuses.
    std::string result(data ? data : "", data ? length : 0);

    // Index 0 whatever faceIndex was, since the subsetter writes a single face.
    const FontFacts made = ReadFontFacts(result, 0);
    if (made.Faces != 1 || made.Glyphs == 0)
        throw Error("Cutting the font \"" + name + "\" gave a font that does not load");
    const std::set<char32_t>& wanted = characters ? *characters : source.Characters;
    // Only characters the source had can be lost: a Chinese character on a page is no error for a
    // Latin font that never held it.
    for (char32_t cp : wanted)
        if (source.Characters.count(cp) && !made.Characters.count(cp))
            throw Error("Cutting the font \"" + name + "\" lost the character U+" + [](char32_t c) {
                static const char* digits = "0123456789ABCDEF";
                std::string hex;
                // Four digits up to U+FFFF, six above: U+4E2D uses the shifts 12, 8, 4 and 0 and
                // gives "4E2D", while U+1F600 starts at shift 20 and gives "01F600".
                for (int shift = (c > 0xFFFF ? 20 : 12); shift >= 0; shift -= 4)
                    hex += digits[(c >> shift) & 15];
                return hex;
            }(cp));
    return result;
}

namespace {

void AddUtf8(std::string_view text, std::set<char32_t>& chars) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned long cp = 0;
        const std::size_t n = DecodeUtf8(text, i, cp);
        // Length 0 means that no character starts here. Moving on by one byte lets decoding resume
        // after damaged text and keeps the loop from standing still.
        if (n == 0) {
            ++i;
            continue;
        }
        chars.insert(static_cast<char32_t>(cp));
        i += n;
    }
}

// The named entities of XHTML that pages use most; others are left out of the count.
void AddReference(std::string_view body, std::set<char32_t>& chars) {
    // body comes without "&" and ";" but with its "#", as in "#x4E2D". A value of 0 or less adds
    // nothing.
    if (!body.empty() && body[0] == '#') {
        const long cp = xml::CharacterReferenceValue(body);
        if (cp > 0)
            chars.insert(static_cast<char32_t>(cp));
        return;
    }
    static const std::pair<std::string_view, char32_t> kNamed[] = {
        {"amp", U'&'},      {"lt", U'<'},       {"gt", U'>'},      {"quot", U'"'},
        {"apos", U'\''},    {"nbsp", 0xA0},     {"mdash", 0x2014}, {"ndash", 0x2013},
        {"hellip", 0x2026}, {"lsquo", 0x2018},  {"rsquo", 0x2019}, {"ldquo", 0x201C},
        {"rdquo", 0x201D},  {"copy", 0xA9},     {"reg", 0xAE},     {"trade", 0x2122},
        {"middot", 0xB7},   {"laquo", 0xAB},    {"raquo", 0xBB},   {"shy", 0xAD},
        {"bull", 0x2022},   {"thinsp", 0x2009}, {"ensp", 0x2002},  {"emsp", 0x2003},
    };
    // Compared in exact case, as XML entity names are. A name not in the table adds nothing.
    for (const auto& [entity, cp] : kNamed)
        if (body == entity)
            chars.insert(cp);
}

}  // namespace

// A single forward scan, not a parser, so a page that isn't well-formed still gives its text. Each
// pass starts at a tag, a reference or a run of text and leaves i behind it; a construct that
// isn't closed takes the rest of the page.
void CollectPageCharacters(std::string_view xhtml, std::set<char32_t>& chars) {
    std::size_t i = 0;
    const std::size_t n = xhtml.size();
    while (i < n) {
        const char c = xhtml[i];
        if (c == '<') {
            if (xhtml.compare(i, 4, "<!--") == 0) {
                const std::size_t end = xhtml.find("-->", i + 4);
                i = end == std::string_view::npos ? n : end + 3;
                continue;
            }
            if (xhtml.compare(i, 9, "<![CDATA[") == 0) {
                const std::size_t end = xhtml.find("]]>", i + 9);
                // Inside CDATA "&" and "<" are plain characters, so the content goes in without
                // looking for references. For "<![CDATA[a&b]]>" at i = 0 the end is at 12, and 12
                // - 0 - 9 = 3 bytes are read.
                AddUtf8(xhtml.substr(i + 9, (end == std::string_view::npos ? n : end) - i - 9),
                        chars);
                i = end == std::string_view::npos ? n : end + 3;
                continue;
            }
            // A tag: skip to its end, minding quoted attribute values.
            std::size_t j = i + 1;
            char quote = 0;
            // A ">" inside quotes doesn't end the tag: <img alt="a>b"/> is skipped whole.
            // Attribute values are thus not counted.
            while (j < n && (quote || xhtml[j] != '>')) {
                if (quote && xhtml[j] == quote)
                    quote = 0;
                else if (!quote && (xhtml[j] == '"' || xhtml[j] == '\''))
                    quote = xhtml[j];
                ++j;
            }
            std::string name;
            // For an end tag the first character is "/", so the name stays empty and can't match
            // script or style below.
            for (std::size_t k = i + 1;
                 k < j && !xml::IsSpace(xhtml[k]) && xhtml[k] != '/' && xhtml[k] != '>'; ++k)
                name += AsciiLower(xhtml[k]);
            // Drops a namespace prefix, so "svg:style" is handled as "style".
            const std::size_t colon = name.rfind(':');
            if (colon != std::string::npos)
                name.erase(0, colon + 1);
            i = j < n ? j + 1 : n;
            // <script src="a.js"/> has no content and no end tag; looking for one would swallow
            // the text after it.
            const bool selfClosed = j > 0 && j < n && xhtml[j - 1] == '/';
            if ((name == "script" || name == "style") && !selfClosed) {
                // Their content is not shown; skip to the matching end tag.
                std::size_t end = i;
                // Passes over other end tags, such as a "</b>" within a script's string, until the
                // name matches. i is then left on the end tag itself, which the next pass skips
                // like other tags. With no match the rest of the page counts as content.
                while (true) {
                    end = xhtml.find("</", end);
                    if (end == std::string_view::npos) {
                        i = n;
                        break;
                    }
                    std::size_t k = end + 2;
                    std::string endName;
                    while (k < n && !xml::IsSpace(xhtml[k]) && xhtml[k] != '>')
                        endName += AsciiLower(xhtml[k++]);
                    const std::size_t endColon = endName.rfind(':');
                    if (endColon != std::string::npos)
                        endName.erase(0, endColon + 1);
                    if (endName == name) {
                        i = end;
                        break;
                    }
                    end += 2;
                }
            }
            continue;
        }
        if (c == '&') {
            const std::size_t semi = xhtml.find(';', i + 1);
            // The limit keeps a lone "&" from pairing with a semicolon far off in the text. For
            // "&amp;" at i = 0 semi is 4 and the body is the 3 bytes "amp". Beyond 32 the "&" is
            // read as text.
            if (semi != std::string_view::npos && semi - i <= 32) {
                AddReference(xhtml.substr(i + 1, semi - i - 1), chars);
                i = semi + 1;
                continue;
            }
        }
        // Searching from i + 1 puts a "&" that began no reference into the run and makes sure that
        // i moves on.
        const std::size_t next = xhtml.find_first_of("<&", i + 1);
        const std::size_t end = next == std::string_view::npos ? n : next;
        std::string_view run = xhtml.substr(i, end - i);
        // Line ends and indentation between tags are no characters a font must draw.
        for (std::size_t k = 0; k < run.size();) {
            const char r = run[k];
            // Spaces are not dropped here and count as characters.
            if (r == '\n' || r == '\r' || r == '\t') {
                ++k;
                continue;
            }
            const std::size_t stop = run.find_first_of("\n\r\t", k);
            AddUtf8(run.substr(k, (stop == std::string_view::npos ? run.size() : stop) - k), chars);
            k = stop == std::string_view::npos ? run.size() : stop;
        }
        i = end;
    }
}

// Finds the word "content" wherever it stands, so "align-content: center" is looked at too, but it
// adds nothing because only quoted strings count.
void CollectStylesheetCharacters(std::string_view css, std::set<char32_t>& chars) {
    std::size_t i = 0;
    while ((i = css.find("content", i)) != std::string_view::npos) {
        i += 7;
        std::size_t j = i;
        while (j < css.size() && xml::IsSpace(css[j]))
            ++j;
        // i is already behind the word, so the search goes on from there and can't find the same
        // place again.
        if (j >= css.size() || css[j] != ':')
            continue;
        ++j;
        // Every quoted string up to the end of the declaration.
        while (j < css.size() && css[j] != ';' && css[j] != '}') {
            const char q = css[j];
            if (q != '"' && q != '\'') {
                ++j;
                continue;
            }
            ++j;
            while (j < css.size() && css[j] != q) {
                if (css[j] == '\\' && j + 1 < css.size()) {
                    std::size_t k = j + 1;
                    unsigned long cp = 0;
                    int digits = 0;
                    // A CSS escape has at most six hex digits, so cp can't exceed 0xFFFFFF and
                    // doesn't overflow.
                    while (k < css.size() && digits < 6 && std::isxdigit((unsigned char)css[k])) {
                        const char h = css[k];
                        cp = cp * 16 + (h <= '9' ? h - '0' : (AsciiLower(h) - 'a' + 10));
                        ++k;
                        ++digits;
                    }
                    if (digits > 0) {
                        // Zero and values above the last Unicode code point are no characters and
                        // are dropped, though the escape is still stepped over.
                        if (cp > 0 && cp <= 0x10FFFF)
                            chars.insert(static_cast<char32_t>(cp));
                        // One blank after the digits ends the escape and belongs to it: "\41 B"
                        // gives A and B but no space, whereas "\41B" would be the single character
                        // U+041B.
                        if (k < css.size() && xml::IsSpace(css[k]))
                            ++k;
                        j = k;
                        continue;
                    }
                    j = k;  // an escaped character stands for itself
                    continue;
                }
                unsigned long cp = 0;
                const std::size_t len = DecodeUtf8(css, j, cp);
                if (len == 0) {
                    ++j;
                    continue;
                }
                chars.insert(static_cast<char32_t>(cp));
                j += len;
            }
            // Steps over the closing quote. After a string that isn't closed j is one past the
            // end; find then returns npos from there and the outer loop stops.
            ++j;
        }
        i = j;
    }
}

void AddCommonPunctuation(std::set<char32_t>& chars) {
    // Runs from the space to "~", without the control character 0x7F. Of these 95 characters the
    // 33 that are neither letters nor digits are added.
    for (char32_t c = 0x20; c < 0x7F; ++c)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            chars.insert(c);
    // Punctuation beyond ASCII, both Western and the ideographic and fullwidth forms of Chinese
    // and Japanese text. The set ignores a value listed twice.
    for (char32_t c : {0xA0,   0xAB,   0xBB,   0xAD,   0xB7,   0x2010, 0x2011, 0x2013, 0x2014,
                       0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x2022, 0x3000, 0x3001, 0x3002,
                       0x300A, 0x300B, 0x300C, 0x300D, 0x300E, 0x300F, 0x3010, 0x3011, 0xFF01,
                       0xFF08, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0x00B7, 0x2027})
        chars.insert(c);
}

}  // namespace qv
