"""End-to-end: quirevale-cli on books as other tools make them.

A pandoc EPUB 3 book with two stylesheets, the second declaring its font as real books do
(quoted url(...) and format(...), several sources), and a calibre-style EPUB 3 book whose title and
author carry file-as refinements and a calibre sort title. Each is edited, the built book is
checked with epubcheck (only the notices about the reader's res:/// font path are allowed) and read
back, with calibre's ebook-meta as well where it is installed.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import CLI, CliTestCase, RES_FONT_MESSAGES, epubcheck_problems, write  # noqa: E402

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
                self.assertEqual(shown["fontPath"], "../fonts/DejaVuSans.ttf")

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
