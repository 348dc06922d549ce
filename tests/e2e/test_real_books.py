"""End-to-end: quirevale-cli on books as other tools make them.

A pandoc EPUB 3 book with two stylesheets, the second declaring its font as real books do
(quoted url(...) and format(...), several sources), and a calibre-style EPUB 3 book whose title and
author carry file-as refinements and a calibre sort title. Each is edited, the built book is
checked with epubcheck (only the notices about the reader's res:/// font path are allowed) and read
back, with calibre's ebook-meta as well where it is installed.

Books made by the tools themselves (pandoc: EPUB 3 without --css, EPUB 2 with one; calibre's
ebook-convert; Sphinx's epub builder; AsciiDoc through DocBook XSL; a book whose pages use no
stylesheet) get a font path together with a new title: each built book passes epubcheck as well as
its input did (but for the notices about the res:/// path), and where chromium is installed it
judges as a reader would: the text of every page resolves to the family whose src is the path.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import (CLI, CliTestCase, FieldsTest, RES_FONT_MESSAGES,  # noqa: E402
                      epubcheck_problems, write)

FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
NEW_FONT = "res:///media/fonts/NEW-Font.ttf"

PLAIN_CSS = "body { margin: 0 5%; }\np { text-indent: 2em; }\n"
FONT_CSS = (
    '@font-face {\n  font-family: "DejaVu";\n'
    '  src: url("../fonts/DejaVuSans.ttf") format("truetype"), '
    'url(../fonts/DejaVuSans.ttf) format("opentype");\n}\n'
    'body { font-family: "DejaVu"; }\np { margin: 0; }\n'
)
# The same @font-face on one line, as most books write it: the whole value goes.
FONT_CSS_ONE_LINE = (
    '@font-face { font-family: "DejaVu"; src: url("../fonts/DejaVuSans.ttf") format("truetype"), '
    'url(../fonts/DejaVuSans.ttf) format("opentype"); }\n'
    'body { font-family: "DejaVu"; }\n'
)

CALIBRE_OPF = """<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uuid_id" prefix="calibre: https://calibre-ebook.com">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <dc:identifier id="uuid_id">urn:uuid:5b0f7a8e-1f1e-4d8c-9a53-6a2b1c3d4e5f</dc:identifier>
    <dc:title id="id">Quick Start Guide</dc:title>
    <meta refines="#id" property="file-as">Quick Start Guide, The</meta>
    <meta refines="#id" property="title-type">main</meta>
    <dc:creator id="id-1">John Schember</dc:creator>
    <meta refines="#id-1" property="file-as">Schember, John</meta>
    <meta refines="#id-1" property="role" scheme="marc:relators">aut</meta>
    <dc:language>en</dc:language>
    <meta property="dcterms:modified">2024-01-01T00:00:00Z</meta>
    <meta name="calibre:title_sort" content="Quick Start Guide, The"/>
    <meta property="calibre:timestamp" scheme="dcterms:W3CDTF">2024-01-01T00:00:00+00:00</meta>
  </metadata>
  <manifest>
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
    <item id="ch1" href="ch1.xhtml" media-type="application/xhtml+xml"/>
    <item id="css" href="stylesheet.css" media-type="text/css"/>
  </manifest>
  <spine><itemref idref="ch1"/></spine>
</package>
"""

XHTML = """<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops" lang="en" xml:lang="en">
<head><title>{title}</title><link rel="stylesheet" type="text/css" href="stylesheet.css"/></head>
<body>{body}</body></html>
"""

CONTAINER = """<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>
"""


def calibre_book(path):
    """A calibre-style EPUB 3 book; its mimetype file carries a line end, as some editors save it."""
    nav = XHTML.format(title="Contents", body='<nav epub:type="toc"><ol><li>'
                       '<a href="ch1.xhtml">One</a></li></ol></nav>')
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip\n",
                   compress_type=zipfile.ZIP_STORED)
        for name, data in [("META-INF/container.xml", CONTAINER),
                           ("OEBPS/content.opf", CALIBRE_OPF),
                           ("OEBPS/nav.xhtml", nav),
                           ("OEBPS/ch1.xhtml", XHTML.format(title="One", body="<p>Text.</p>")),
                           ("OEBPS/stylesheet.css", PLAIN_CSS)]:
            z.writestr(name, data, compress_type=zipfile.ZIP_DEFLATED)
    return path


def pandoc_two_stylesheets(folder, name, font_css):
    md = write(os.path.join(folder, "src", name + ".md"), "# Chapter 1\n\nSome text.\n")
    first = write(os.path.join(folder, "src", "a.css"), PLAIN_CSS)
    second = write(os.path.join(folder, "src", "b.css"), font_css)
    out = os.path.join(folder, name)
    subprocess.run(
        ["pandoc", "-t", "epub3", "--metadata", "title=Two Sheets", "--metadata",
         "author=Ann Bee", "--metadata", "lang=en", "--css", first, "--css", second,
         "--epub-embed-font=" + FONT_FILE, "-o", out, md],
        check=True)
    return out


# A stylesheet whose only picture is a list bullet, and which holds no font at all.
BULLET_CSS = "body { margin: 1em; }\nli { background: url(../image/b.png) no-repeat 0px 6px; }\n"
BOOK_MD = "# One\n\nHello *world*.\n\n* first\n* second\n\n# Two\n\nMore text.\n"


def zip_folder(folder, out):
    """An EPUB of an unpacked book folder: mimetype first and stored."""
    with zipfile.ZipFile(out, "w") as z:
        z.write(os.path.join(folder, "mimetype"), "mimetype", compress_type=zipfile.ZIP_STORED)
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                full = os.path.join(root, name)
                rel = os.path.relpath(full, folder)
                if rel != "mimetype":
                    z.write(full, rel, compress_type=zipfile.ZIP_DEFLATED)
    return out


def pandoc_book(folder, name, target, css=None):
    md = write(os.path.join(folder, "src", "book.md"), BOOK_MD)
    args = ["pandoc", "-t", target, "--metadata", "title=Made by pandoc", "--metadata",
            "author=Ann Bee", "--metadata", "lang=en"]
    if css:
        args += ["--css", write(os.path.join(folder, "src", "bullets.css"), css)]
    out = os.path.join(folder, name)
    subprocess.run(args + ["-o", out, md], check=True)
    return out


def calibre_converted_book(folder, name):
    source = pandoc_book(folder, "calibre-source.epub", "epub3")
    out = os.path.join(folder, name)
    subprocess.run(["ebook-convert", source, out], check=True, capture_output=True, timeout=600)
    return out


def sphinx_book(folder, name):
    src = os.path.join(folder, "sphinx-src")
    write(os.path.join(src, "conf.py"),
          "project = 'Made by Sphinx'\nauthor = 'Ann Bee'\ncopyright = '2024, Ann Bee'\n"
          "version = release = '1'\nlanguage = 'en'\n")
    write(os.path.join(src, "index.rst"),
          "Title\n=====\n\nHello *world*.\n\n* one\n* two\n")
    out = os.path.join(folder, "sphinx-out")
    subprocess.run(["sphinx-build", "-q", "-b", "epub", src, out], check=True,
                   capture_output=True, timeout=600)
    built = [f for f in os.listdir(out) if f.endswith(".epub")]
    return shutil.copy(os.path.join(out, built[0]), os.path.join(folder, name))


def docbook_book(folder, name):
    adoc = write(os.path.join(folder, "db", "d.adoc"),
                 "= Made by DocBook\nAnn Bee\n\n== Chapter\n\nSome text.\n\n* item\n")
    xml_file = os.path.join(folder, "db", "d.xml")
    subprocess.run(["asciidoctor", "-b", "docbook5", "-o", xml_file, adoc], check=True)
    unpacked = os.path.join(folder, "db", "out")
    subprocess.run(["xsltproc", "--stringparam", "base.dir", unpacked + "/OEBPS/",
                    DOCBOOK_EPUB3, xml_file], check=True, capture_output=True, cwd=unpacked
                   if os.path.isdir(unpacked) else os.path.join(folder, "db"))
    return zip_folder(unpacked, os.path.join(folder, name))


DOCBOOK_EPUB3 = "/usr/share/xml/docbook/stylesheet/docbook-xsl-nons/epub3/chunk.xsl"

NO_CSS_OPF = """<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="uid">urn:uuid:0b7c3c52-7a43-4d4e-9a4e-1f0e4c1d2b3a</dc:identifier>
    <dc:title>No Stylesheet</dc:title>
    <dc:creator>Ann Bee</dc:creator>
    <dc:language>en</dc:language>
    <meta property="dcterms:modified">2024-01-01T00:00:00Z</meta>
  </metadata>
  <manifest>
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
    <item id="ch1" href="text/ch1.xhtml" media-type="application/xhtml+xml"/>
    <item id="ch2" href="text/ch2.xhtml" media-type="application/xhtml+xml"/>
  </manifest>
  <spine><itemref idref="ch1"/><itemref idref="ch2"/></spine>
</package>
"""

PLAIN_PAGE = """<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" lang="en" xml:lang="en">
  <head>
    <title>{title}</title>
  </head>
  <body><p>{title} text.</p></body>
</html>
"""


def book_without_stylesheet(folder, name):
    nav = XHTML.format(title="Contents", body='<nav epub:type="toc"><ol><li>'
                       '<a href="text/ch1.xhtml">One</a></li></ol></nav>').replace(
                           '<link rel="stylesheet" type="text/css" href="stylesheet.css"/>', "")
    with zipfile.ZipFile(os.path.join(folder, name), "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        for entry, data in [("META-INF/container.xml", CONTAINER),
                            ("OEBPS/content.opf", NO_CSS_OPF),
                            ("OEBPS/nav.xhtml", nav),
                            ("OEBPS/text/ch1.xhtml", PLAIN_PAGE.format(title="One")),
                            ("OEBPS/text/ch2.xhtml", PLAIN_PAGE.format(title="Two"))]:
            z.writestr(entry, data, compress_type=zipfile.ZIP_DEFLATED)
    return os.path.join(folder, name)


# Which tool makes which book: (name, what must be installed, maker).
TOOL_BOOKS = [
    ("pandoc3.epub", ["pandoc"], lambda d, n: pandoc_book(d, n, "epub3")),
    ("pandoc2-bullets.epub", ["pandoc"], lambda d, n: pandoc_book(d, n, "epub2", BULLET_CSS)),
    ("calibre.epub", ["pandoc", "ebook-convert"], calibre_converted_book),
    ("sphinx.epub", ["sphinx-build"], sphinx_book),
    ("docbook.epub", ["asciidoctor", "xsltproc", DOCBOOK_EPUB3], docbook_book),
    ("no-stylesheet.epub", [], book_without_stylesheet),
]


def missing_tools(tools):
    return [t for t in tools if not (os.path.exists(t) if t.startswith("/") else shutil.which(t))]


def epubcheck_ids(archive):
    return {msg_id for msg_id, _ in epubcheck_problems(archive)}


def without_comments(css):
    return re.sub(r"/\*.*?\*/", "", css, flags=re.S)


def spine_pages(unpacked):
    """The spine's documents of an unpacked book, as paths, in reading order."""
    container = ET.parse(os.path.join(unpacked, "META-INF", "container.xml"))
    opf_rel = container.find(".//{urn:oasis:names:tc:opendocument:xmlns:container}rootfile").get(
        "full-path")
    opf_path = os.path.join(unpacked, opf_rel)
    opf = ET.parse(opf_path)
    ns = {"opf": "http://www.idpf.org/2007/opf"}
    items = {i.get("id"): i.get("href") for i in opf.findall(".//opf:manifest/opf:item", ns)}
    return opf_path, [os.path.normpath(os.path.join(os.path.dirname(opf_path),
                                                    items[r.get("idref")]))
                      for r in opf.findall(".//opf:spine/opf:itemref", ns)]


def families_with_src(unpacked, path):
    """The families of the @font-face rules, in any stylesheet of the book, whose src is path."""
    families = set()
    for root, _, files in os.walk(unpacked):
        for name in files:
            if not name.endswith(".css"):
                continue
            with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                css = without_comments(f.read())
            for block in re.findall(r"@font-face\s*\{([^}]*)\}", css, re.I):
                src = re.search(r"src\s*:\s*([^;]*)", block)
                family = re.search(r"font-family\s*:\s*[\"']?([^;\"']+)", block)
                if src and family and "url(" + path + ")" in src.group(1).replace(" ", ""):
                    families.add(family.group(1).strip())
    return families


JUDGE_SCRIPT = (
    '<script type="text/javascript">//<![CDATA[\n'
    'window.addEventListener("load", function () {'
    ' var p = document.querySelector("p") || document.body;'
    ' var out = document.createElement("div"); out.id = "qv-judge";'
    ' out.textContent = "[" + getComputedStyle(document.body).fontFamily + "][" +'
    ' getComputedStyle(p).fontFamily + "]"; document.body.appendChild(out); });\n'
    '//]]></script>')


def computed_families(page):
    """What chromium computes as the font-family of the page's body and first paragraph."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    end = text.rfind("</body>")
    judge = os.path.join(os.path.dirname(page), "qv-judge-" + os.path.basename(page))
    write(judge, text[:end] + JUDGE_SCRIPT + text[end:])
    with tempfile.TemporaryDirectory() as profile:
        r = subprocess.run(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--no-first-run", "--user-data-dir=" + profile, "--virtual-time-budget=5000",
             "--dump-dom", "file://" + judge],
            capture_output=True, timeout=120)
    os.remove(judge)
    found = re.search(r'id="qv-judge"[^>]*>\[(.*?)\]\[(.*?)\]<', r.stdout.decode("utf-8", "replace"))
    if not found:
        raise AssertionError("chromium gave no computed style for " + page + ":\n" +
                             r.stderr.decode("utf-8", "replace")[-2000:])
    return [f.split(",")[0].strip().strip('"\'') for f in found.groups()]


class RealBooksTest(CliTestCase):
    def show(self, book):
        r = self.run_cli("show", "--json", book)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)[0]

    def assert_valid(self, built):
        with zipfile.ZipFile(built) as z:
            first = z.infolist()[0]
            self.assertEqual((first.filename, first.compress_type), ("mimetype", zipfile.ZIP_STORED))
            self.assertEqual(z.read("mimetype"), b"application/epub+zip")
        for msg_id, text in epubcheck_problems(built):
            self.assertIn(msg_id, RES_FONT_MESSAGES, text)

    def ebook_meta(self, built):
        """calibre's reading of the built book, or None when calibre is not installed."""
        tool = shutil.which("ebook-meta")
        if not tool:
            return None
        r = subprocess.run([tool, built], capture_output=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr)
        return dict(re.findall(r"^(.+?)\s*:\s(.*)$", r.stdout.decode("utf-8"), re.M))

    def test_font_path_of_the_second_stylesheet_is_found_and_set(self):
        for font_css in (FONT_CSS, FONT_CSS_ONE_LINE):
            with self.subTest(font_css=font_css):
                book = pandoc_two_stylesheets(self.dir, "sheets.epub", font_css)
                shown = self.show(book)
                self.assertEqual(shown["stylesheet"], "EPUB/styles/stylesheet2.css")
                # Both sources of the src, as a reader tries them.
                self.assertEqual(shown["fontSources"],
                                 ["../fonts/DejaVuSans.ttf", "../fonts/DejaVuSans.ttf"])

                out = os.path.join(self.dir, "out")
                r = self.run_cli("edit", "--title", "Two Sheets, Edited", "--font-path", NEW_FONT,
                                 "--output-dir", out, book)
                self.assertEqual(r.returncode, 0, r.stderr)
                built = os.path.join(out, "sheets.epub")
                self.assert_valid(built)

                shown = self.show(built)
                self.assertEqual((shown["title"], shown["fontPath"]),
                                 ("Two Sheets, Edited", NEW_FONT))
                with zipfile.ZipFile(built) as z:
                    first = z.read("EPUB/styles/stylesheet1.css").decode("utf-8")
                    second = z.read("EPUB/styles/stylesheet2.css").decode("utf-8")
                self.assertEqual(first.replace("\r\n", "\n"), PLAIN_CSS)
                self.assertIn("src: url(" + NEW_FONT + ");", second)
                self.assertNotIn("format(", second)
                self.assertIn('body { font-family: "DejaVu"; }', second)
                meta = self.ebook_meta(built)
                if meta is not None:
                    self.assertEqual(meta.get("Title"), "Two Sheets, Edited")

    def test_font_path_reaches_the_text_of_books_made_by_other_tools(self):
        judge = shutil.which("chromium")
        for name, tools, make in TOOL_BOOKS:
            with self.subTest(book=name):
                lacking = missing_tools(tools)
                if lacking:
                    self.skipTest(name + " needs " + ", ".join(lacking))
                folder = os.path.join(self.dir, name + ".d")
                os.makedirs(folder)
                book = make(folder, name)
                before = epubcheck_ids(book)

                out = os.path.join(self.dir, "out")
                r = self.run_cli("edit", "--title", "Edited", "--font-path", NEW_FONT,
                                 "--output-dir", out, book)
                self.assertEqual(r.returncode, 0, r.stderr)
                built = os.path.join(out, name)
                self.assertLessEqual(epubcheck_ids(built), before | RES_FONT_MESSAGES)
                shown = self.show(built)
                self.assertEqual((shown["title"], shown["fontPath"]), ("Edited", NEW_FONT))

                unpacked = os.path.join(folder, "built")
                with zipfile.ZipFile(built) as z:
                    z.extractall(unpacked)
                    # A picture keeps its reference and position, whatever else changed.
                    for entry in z.namelist():
                        if entry.endswith(".css"):
                            css = z.read(entry).decode("utf-8", "replace")
                            if "image/b.png" in BULLET_CSS and "b.png" in css:
                                self.assertIn("url(../image/b.png) no-repeat 0px 6px;", css)
                families = families_with_src(unpacked, NEW_FONT)
                self.assertEqual(len(families), 1, families)
                if not judge:
                    continue
                _, pages = spine_pages(unpacked)
                for page in pages:
                    with open(page, encoding="utf-8") as f:
                        if "<p" not in f.read():
                            continue
                    self.assertEqual(computed_families(page), [*families] * 2, page)

    def test_every_field_reads_back_on_books_made_by_other_tools(self):
        for name, tools, make in TOOL_BOOKS:
            with self.subTest(book=name):
                lacking = missing_tools(tools)
                if lacking:
                    self.skipTest(name + " needs " + ", ".join(lacking))
                folder = os.path.join(self.dir, name + ".f")
                os.makedirs(folder)
                book = make(folder, name)
                before = epubcheck_ids(book)
                out = os.path.join(self.dir, "out-fields")
                args = ["edit", "--output-dir", out, "--isbn", "9780306406157"]
                for option, value in FieldsTest.FIELDS.items():
                    args += ["--" + option, value]
                r = self.run_cli(*args, book)
                self.assertEqual(r.returncode, 0, r.stderr)
                built = os.path.join(out, name)
                self.assertLessEqual(epubcheck_ids(built), before)
                shown = self.show(built)
                for option, value in FieldsTest.FIELDS.items():
                    key = {"index": "seriesIndex", "author-sort": "authorSort"}.get(option, option)
                    self.assertEqual(shown[key], value, option)
                self.assertIn("isbn:9780306406157", shown["identifiers"])
                meta = self.ebook_meta(built)
                if meta is None:
                    continue
                self.assertEqual(meta["Title"], "New & Title")
                self.assertEqual(meta["Author(s)"], "Ann One & Cy Two [One, Ann & Two, Cy]")
                self.assertEqual(meta["Series"], "Saga #3")
                self.assertEqual(meta["Publisher"], "P & Q")
                self.assertEqual(meta["Tags"], "x, y z")
                self.assertEqual(meta["Comments"], "Hello there")
                self.assertEqual(meta["Languages"], "zho")
                self.assertIn("isbn:9780306406157", meta["Identifiers"])

    def edit_calibre_book(self):
        book = calibre_book(os.path.join(self.dir, "guide.epub"))
        out = os.path.join(self.dir, "out")
        r = self.run_cli("edit", "--title", "Getting Started", "--author", "Kovid Goyal",
                         "--output-dir", out, book)
        self.assertEqual(r.returncode, 0, r.stderr)
        return os.path.join(out, "guide.epub")

    def test_calibre_book_loses_the_old_sort_names(self):
        built = self.edit_calibre_book()
        self.assert_valid(built)
        shown = self.show(built)
        self.assertEqual((shown["title"], shown["author"]), ("Getting Started", "Kovid Goyal"))
        with zipfile.ZipFile(built) as z:
            opf = z.read("OEBPS/content.opf").decode("utf-8")
        for gone in ("Quick Start Guide, The", "Schember, John", "calibre:title_sort"):
            self.assertNotIn(gone, opf)
        for kept in ('property="title-type">main<', 'property="role" scheme="marc:relators">aut<',
                     '<dc:title id="id">', '<dc:creator id="id-1">', "calibre:timestamp"):
            self.assertIn(kept, opf)

    def test_calibre_reads_back_the_new_values(self):
        if not shutil.which("ebook-meta"):
            self.skipTest("calibre's ebook-meta is not installed")
        meta = self.ebook_meta(self.edit_calibre_book())
        self.assertEqual(meta.get("Title"), "Getting Started")
        self.assertTrue(meta.get("Author(s)", "").startswith("Kovid Goyal"), meta)
        self.assertNotIn("Schember", meta.get("Author(s)", ""))
        self.assertNotIn("Quick Start", meta.get("Title sort", ""))


def main():
    if not os.access(CLI, os.X_OK):
        print(f"no executable at {CLI}")
        return 1
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(RealBooksTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len({test.id() for test, _ in result.failures + result.errors})
    print(f"{result.testsRun - failed - len(result.skipped)} passed, {failed} failed"
          f", {len(result.skipped)} skipped")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
