"""End-to-end tests of the quirevale-cli executable on real books.

Books are made here: two by pandoc (EPUB 2 and EPUB 3) and one written with zipfile that has a
cover. Every run points TMPDIR at a folder of the test, so that the private work folders can be
seen to go away afterwards.
"""

import csv
import hashlib
import io
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import warnings
import xml.etree.ElementTree as ET
import zipfile

PROGRAM_DIR = os.environ["QV_PROGRAM_DIR"]
CLI = os.path.join(PROGRAM_DIR, "quirevale-cli")

NS = {
    "opf": "http://www.idpf.org/2007/opf",
    "dc": "http://purl.org/dc/elements/1.1/",
    "c": "urn:oasis:names:tc:opendocument:xmlns:container",
}

FONT_CSS = (
    b'@font-face { font-family: "F"; src:url(res:///media/fonts/FZLTXIHK.ttf); }\n'
    b'body { font-family: "F"; }\n'
)

# The messages that epubcheck raises for a stylesheet whose font is a reader's built-in
# res:/// path, and that alone: the reference is neither inside the book nor declared remote.
RES_FONT_MESSAGES = {"OPF-014", "RSC-006", "RSC-008"}


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    return path


def pandoc_book(folder, name, fmt, title, author):
    md = write(os.path.join(folder, "src", name + ".md"), "# Chapter 1\n\nSome text.\n")
    css = write(os.path.join(folder, "src", "font.css"), FONT_CSS)
    out = os.path.join(folder, name)
    subprocess.run(
        ["pandoc", "-t", fmt, "--metadata", "title=" + title, "--metadata", "author=" + author,
         "--metadata", "lang=en", "--css", css, "-o", out, md],
        check=True)
    return out


def zip_book(path, entries):
    """Writes an EPUB container: mimetype first and stored, then the other entries deflated."""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip",
                   compress_type=zipfile.ZIP_STORED)
        for name, data in entries:
            z.writestr(name, data, compress_type=zipfile.ZIP_DEFLATED)
    return path


def jpeg(path, colour):
    subprocess.run(["convert", "-size", "16x16", "xc:" + colour, path], check=True)
    with open(path, "rb") as f:
        return f.read()


COVER_BOOK_TITLE = 'A "Quoted" \\ Title 书名'
COVER_BOOK_AUTHOR = "Zoë Writer"


def cover_book(folder, name, cover_bytes):
    """An EPUB 2 book with its package document in OPS/ and a cover at OPS/images/front.jpg."""
    opf = f"""<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="bookid">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <dc:title>A "Quoted" \\ Title 书名</dc:title>
    <dc:creator opf:role="aut">{COVER_BOOK_AUTHOR}</dc:creator>
    <dc:identifier id="bookid">urn:uuid:0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9</dc:identifier>
    <dc:language>zh</dc:language>
    <meta name="cover" content="front"/>
  </metadata>
  <manifest>
    <item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
    <item id="front" href="images/front.jpg" media-type="image/jpeg"/>
    <item id="css" href="style.css" media-type="text/css"/>
    <item id="ch1" href="ch1.xhtml" media-type="application/xhtml+xml"/>
  </manifest>
  <spine toc="ncx"><itemref idref="ch1"/></spine>
</package>
"""
    ncx = """<?xml version="1.0" encoding="UTF-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
  <head><meta name="dtb:uid" content="urn:uuid:0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9"/>
  <meta name="dtb:depth" content="1"/><meta name="dtb:totalPageCount" content="0"/>
  <meta name="dtb:maxPageNumber" content="0"/></head>
  <docTitle><text>Title</text></docTitle>
  <navMap><navPoint id="n1" playOrder="1"><navLabel><text>One</text></navLabel>
  <content src="ch1.xhtml"/></navPoint></navMap>
</ncx>
"""
    chapter = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>One</title>
<link rel="stylesheet" type="text/css" href="style.css"/></head>
<body><p>Chapter one.</p></body></html>
"""
    container = """<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OPS/content.opf" media-type="application/oebps-package+xml"/>
  </rootfiles>
</container>
"""
    return zip_book(os.path.join(folder, name), [
        ("META-INF/container.xml", container),
        ("OPS/content.opf", opf),
        ("OPS/toc.ncx", ncx),
        ("OPS/style.css", "p { margin: 0; }\n@font-face { src:url(fonts/Old.ttf); }\n"),
        ("OPS/ch1.xhtml", chapter),
        ("OPS/images/front.jpg", cover_bytes),
    ])


SMALL_CONTAINER = """<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>
  </rootfiles>
</container>
"""

SMALL_OPF = """<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:title>Small</dc:title><dc:identifier id="id">small</dc:identifier>
    <meta name="cover" content="front"/>
  </metadata>
  <manifest><item id="front" href="images/front.jpg" media-type="image/jpeg"/></manifest>
</package>
"""


def small_book(path, changes=None):
    """A book with its package document at OEBPS/content.opf, a stylesheet and a cover; changes
    maps an entry's name to the data it holds instead, or to None to leave it out."""
    files = {"OEBPS/content.opf": SMALL_OPF, "OEBPS/style.css": FONT_CSS,
             "OEBPS/images/front.jpg": Fixtures.cover}
    files.update(changes or {})
    return zip_book(path, [("META-INF/container.xml", SMALL_CONTAINER)] +
                    [(name, data) for name, data in files.items() if data is not None])


class Package:
    """The package document of a built book, read back from the archive."""

    def __init__(self, archive):
        with zipfile.ZipFile(archive) as z:
            container = ET.fromstring(z.read("META-INF/container.xml"))
            self.path = container.find(".//c:rootfile", NS).get("full-path")
            self.dir = self.path.rsplit("/", 1)[0] + "/" if "/" in self.path else ""
            self.root = ET.fromstring(z.read(self.path))

    def text(self, tag):
        element = self.root.find(".//dc:" + tag, NS)
        return None if element is None else element.text

    def items(self):
        return self.root.findall("./opf:manifest/opf:item", NS)

    def cover_href(self):
        marker = self.root.find(".//opf:meta[@name='cover']", NS)
        if marker is None:
            return None
        for item in self.items():
            if item.get("id") == marker.get("content"):
                return item.get("href")
        return None


# The lines and keys that "show" prints of the fields beyond title and author.
FIELD_LABELS = ("Title sort:", "Author sort:", "Series:", "Series index:", "Language:",
                "Publisher:", "Date:", "Comments:", "Tags:", "Identifiers:")
FIELD_KEYS = ("titleSort", "authors", "authorSort", "series", "seriesIndex", "language",
              "publisher", "date", "comments", "tags", "identifiers")


def without_fields(shown):
    """The text of show without the lines of the further fields."""
    return "".join(line for line in shown.splitlines(keepends=True)
                   if not line.strip().startswith(FIELD_LABELS))


class CliTestCase(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="qv-cli-e2e-")
        self.dir = self._dir.name
        self.tmp = os.path.join(self.dir, "tmp")
        os.makedirs(self.tmp)

    def tearDown(self):
        # Every run's private work folders are gone, whatever happened to the books.
        left = os.listdir(self.tmp)
        self._dir.cleanup()
        self.assertEqual(left, [], "work folders left behind")

    def run_cli(self, *args, cwd=None, tmpdir=None):
        env = dict(os.environ, TMPDIR=self.tmp if tmpdir is None else tmpdir)
        return subprocess.run([CLI, *args], cwd=cwd or self.dir, env=env, capture_output=True,
                              timeout=300)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def run_with_terminal_stderr(self, *args):
        """Runs with standard error on a pseudo-terminal; returns (status, what it showed)."""
        return self.run_with_terminal("stderr", args)

    def run_with_terminal_stdout(self, *args):
        """Runs with standard output on a pseudo-terminal; returns (status, what it showed, with
        the terminal's line ends as "\\n")."""
        status, seen = self.run_with_terminal("stdout", args)
        return status, seen.replace("\r\n", "\n")

    def run_with_terminal(self, stream, args):
        main, sub = pty.openpty()
        env = dict(os.environ, TMPDIR=self.tmp)
        streams = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, stream: sub}
        p = subprocess.Popen([CLI, *args], cwd=self.dir, env=env, **streams)
        os.close(sub)
        seen = b""
        while True:
            try:
                chunk = os.read(main, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        p.communicate(timeout=300)
        os.close(main)
        return p.returncode, seen.decode("utf-8")

    def copy_fixture(self, name, folder="books"):
        os.makedirs(self.path(folder), exist_ok=True)
        return shutil.copy(os.path.join(Fixtures.dir, name), self.path(folder, name))


class Fixtures:
    """Books made once for all tests; each test copies what it needs."""

    dir = None
    cover = b""

    @classmethod
    def make(cls):
        cls._holder = tempfile.TemporaryDirectory(prefix="qv-cli-fixtures-")
        cls.dir = cls._holder.name
        pandoc_book(cls.dir, "two.epub", "epub2", "Second Edition", "Ann Bee")
        pandoc_book(cls.dir, "three.epub", "epub3", "Third Edition", "Cy Dee")
        cls.cover = jpeg(os.path.join(cls.dir, "front.jpg"), "#3366cc")
        cover_book(cls.dir, "covered.epub", cls.cover)
        write(os.path.join(cls.dir, "broken.epub"), b"this is not a zip archive\n")


class ShowTest(CliTestCase):
    def books(self):
        return [self.copy_fixture(n) for n in ("two.epub", "three.epub", "covered.epub")]

    def test_show_prints_what_the_window_shows(self):
        two, three, covered = self.books()
        r = self.run_cli("show", two, three, covered)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        expected = ""
        for book, title, author, cover, size, css, font in [
            (two, "Second Edition", "Ann Bee", "", "", "EPUB/styles/stylesheet1.css",
             "res:///media/fonts/FZLTXIHK.ttf"),
            (three, "Third Edition", "Cy Dee", "", "", "EPUB/styles/stylesheet1.css",
             "res:///media/fonts/FZLTXIHK.ttf"),
            (covered, COVER_BOOK_TITLE, COVER_BOOK_AUTHOR, "OPS/images/front.jpg", "16 x 16",
             "OPS/style.css", "fonts/Old.ttf"),
        ]:
            expected += (f"{book}\n  Title:        {title}\n  Author:       {author}\n"
                         f"  Cover:        {cover}\n  Cover size:   {size}\n"
                         f"  Stylesheet:   {css}\n"
                         f"  Font path:    {font}\n"
                         f"  Fonts:        0\n")
        self.assertEqual(without_fields(r.stdout.decode("utf-8")), expected)
        # Every value, those of the longest labels included, stands in one column.
        for line in r.stdout.decode("utf-8").splitlines():
            if line.startswith("  "):
                self.assertEqual(re.match(r"  [^:]+: +", line).end(), 16, line)

    def test_show_json_is_one_document_with_an_object_per_book(self):
        two, three, covered = self.books()
        r = self.run_cli("show", "--json", two, three, covered)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        shown = json.loads(r.stdout.decode("utf-8"))
        for book in shown:
            self.assertEqual(book.pop("authors"), book["author"])
            for key in FIELD_KEYS[:1] + FIELD_KEYS[2:]:
                self.assertIsInstance(book.pop(key), str)
        self.assertEqual(shown, [
            {"file": two, "title": "Second Edition", "author": "Ann Bee", "cover": "",
             "coverSize": None, "stylesheet": "EPUB/styles/stylesheet1.css",
             "fontPath": "res:///media/fonts/FZLTXIHK.ttf",
             "fontSources": ["res:///media/fonts/FZLTXIHK.ttf"], "fonts": []},
            {"file": three, "title": "Third Edition", "author": "Cy Dee", "cover": "",
             "coverSize": None, "stylesheet": "EPUB/styles/stylesheet1.css",
             "fontPath": "res:///media/fonts/FZLTXIHK.ttf",
             "fontSources": ["res:///media/fonts/FZLTXIHK.ttf"], "fonts": []},
            {"file": covered, "title": COVER_BOOK_TITLE, "author": COVER_BOOK_AUTHOR,
             "cover": "OPS/images/front.jpg", "coverSize": {"width": 16, "height": 16},
             "stylesheet": "OPS/style.css",
             "fontPath": "fonts/Old.ttf", "fontSources": ["fonts/Old.ttf"], "fonts": []},
        ])

    def test_a_bad_book_is_reported_and_the_others_shown(self):
        two = self.copy_fixture("two.epub")
        broken = self.copy_fixture("broken.epub")
        missing = self.path("books", "missing.epub")
        r = self.run_cli("show", "--json", broken, two, missing)
        self.assertEqual(r.returncode, 1)
        shown = json.loads(r.stdout.decode("utf-8"))
        self.assertEqual([o["file"] for o in shown], [broken, two, missing])
        self.assertEqual(shown[1]["title"], "Second Edition")
        self.assertEqual(set(shown[0]), {"file", "error"})
        self.assertEqual(set(shown[2]), {"file", "error"})
        lines = r.stderr.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual(lines[0], broken + ": " + shown[0]["error"])
        self.assertEqual(lines[1], missing + ": " + shown[2]["error"])
        self.assertIn(missing, shown[2]["error"])

        r = self.run_cli("show", two, broken)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.decode("utf-8").startswith(two + "\n  Title:        Second"))
        self.assertRegex(r.stderr.decode("utf-8"), "^" + re.escape(broken) + r": .+\.\n$")

    def test_a_book_without_a_stylesheet_opens_and_refuses_only_a_font_path(self):
        book = zip_book(self.path("nocss.epub"), [
            ("META-INF/container.xml", "<container/>"),
            ("content.opf", '<package xmlns="http://www.idpf.org/2007/opf"><metadata/></package>'),
        ])
        r = self.run_cli("show", "--json", book)
        self.assertEqual(r.returncode, 0, r.stderr)
        shown = json.loads(r.stdout)[0]
        self.assertEqual((shown["stylesheet"], shown["fontPath"]), ("", ""))

        out = self.path("out")
        r = self.run_cli("edit", "--font-path", "res:///f.ttf", "--output-dir", out, book)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode("utf-8"), book + ": The book \"nocss\" has no "
                         "stylesheet (.css file), so the font path cannot be set.\n")
        self.assertFalse(os.path.exists(os.path.join(out, "nocss.epub")))

        r = self.run_cli("edit", "--title", "Plain", "--output-dir", out, book)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.run_cli("show", "--json", os.path.join(out, "nocss.epub"))
        self.assertEqual(json.loads(r.stdout)[0]["title"], "Plain")

    def test_entries_left_out_are_a_warning_and_bounds_an_error(self):
        covered = self.copy_fixture("covered.epub")
        with zipfile.ZipFile(covered) as z:
            entries = [(i.filename, z.read(i)) for i in z.infolist() if i.filename != "mimetype"]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # zipfile warns of the duplicate name
            book = zip_book(self.path("odd.epub"), entries + [
                ("../evil.txt", "x"), ("OPS/\x1b[2Jwipe.txt", "x"), ("OPS/style.css", "second")])
        left_out = ('%s: warning: Some entries of "%s" were left out: ../evil.txt (its path '
                    'climbs out of the book with ".."); OPS/style.css (a later entry of a name '
                    'already unpacked)\n' % (book, book))
        r = self.run_cli("show", book)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.decode("utf-8"), left_out)
        self.assertIn("Font path:    fonts/Old.ttf", r.stdout.decode("utf-8"))
        r = self.run_cli("edit", "--title", "T", book)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.decode("utf-8"), left_out)
        with zipfile.ZipFile(self.path("output", "odd.epub")) as z:
            self.assertIn("OPS/\x1b[2Jwipe.txt", z.namelist())
            self.assertEqual(z.read("OPS/style.css"), entries[[n for n, _ in entries].index(
                "OPS/style.css")][1])

        r = self.run_cli("show", "--max-unpacked-size", "1K", book)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr.decode("utf-8"),
                         r'^.*odd\.epub: Cannot unpack ".*odd\.epub": its entries declare .* in '
                         r'all, more than the limit of 1\.0 KiB \(1024 bytes\)\n$')

    def test_progress_line_only_on_a_terminal_and_for_several_books(self):
        two, three = self.copy_fixture("two.epub"), self.copy_fixture("three.epub")

        def stderr_on_terminal(*books):
            status, seen = self.run_with_terminal_stderr("show", *books)
            self.assertEqual(status, 0)
            return seen

        both = stderr_on_terminal(two, three)
        self.assertIn("[1/2] two.epub", both)
        self.assertIn("[2/2] three.epub", both)
        self.assertTrue(both.endswith("\r\x1b[K"), repr(both))
        self.assertEqual(stderr_on_terminal(two), "")
        self.assertEqual(self.run_cli("show", two, three).stderr, b"")


class FieldsTest(CliTestCase):
    FIELDS = {"title": "New & Title", "authors": "Ann One & Cy Two",
              "author-sort": "One, Ann & Two, Cy", "series": "Saga", "index": "3",
              "language": "zh-Hant", "publisher": "P & Q", "date": "2024-05-01",
              "comments": "Hello there", "tags": "x, y z"}

    def pandoc_book(self, fmt):
        src = self.path("src.md")
        with open(src, "w", encoding="utf-8") as f:
            f.write("---\ntitle:\n- type: main\n  text: Old\n- type: subtitle\n  text: Sub\n"
                    "creator:\n- role: editor\n  text: Ed Itor\n- role: author\n  text: Old One\n"
                    "- role: author\n  text: Old Two\nlang: en\n---\n\n# One\n\nHi.\n")
        book = self.path("book-%s.epub" % fmt)
        subprocess.run(["pandoc", "-t", fmt, src, "-o", book], check=True)
        return book

    def test_every_field_reads_back_here_and_in_calibre_and_the_editor_stays(self):
        for fmt in ("epub2", "epub3"):
            with self.subTest(fmt):
                book = self.pandoc_book(fmt)
                out = self.path("out-" + fmt)
                args = ["edit", "--output-dir", out, "--isbn", "9780306406157"]
                for name, value in self.FIELDS.items():
                    args += ["--" + name, value]
                r = self.run_cli(*args, book)
                self.assertEqual(r.returncode, 0, r.stderr)
                built = os.path.join(out, os.path.basename(book))
                shown = json.loads(self.run_cli("show", "--json", built).stdout)[0]
                for name, value in self.FIELDS.items():
                    key = {"index": "seriesIndex", "author-sort": "authorSort"}.get(name, name)
                    self.assertEqual(shown[key], value, name)
                self.assertIn("isbn:9780306406157", shown["identifiers"])
                with zipfile.ZipFile(built) as z:
                    opf = z.read("EPUB/content.opf").decode("utf-8")
                self.assertIn(">Ed Itor</dc:creator>", opf)
                self.assertNotIn(">Sub</dc:title>", opf)
                if shutil.which("ebook-meta") is None:
                    continue
                meta = subprocess.run(["ebook-meta", built], capture_output=True,
                                      check=True).stdout.decode("utf-8")
                read = dict(re.match(r"(.+?)\s*: (.*)", line).groups()
                            for line in meta.splitlines() if " : " in line)
                self.assertEqual(read["Title"], "New & Title")
                self.assertEqual(read["Author(s)"], "Ann One & Cy Two [One, Ann & Two, Cy]")
                self.assertEqual(read["Series"], "Saga #3")
                self.assertEqual(read["Publisher"], "P & Q")
                self.assertEqual(read["Tags"], "x, y z")
                self.assertEqual(read["Comments"], "Hello there")
                self.assertEqual(read["Languages"], "zho")
                self.assertEqual(read["Identifiers"], "isbn:9780306406157")

    def test_a_field_value_that_cannot_be_is_a_usage_error_before_any_book(self):
        for args in (["--language", "not a tag"], ["--index", "two"], ["--date", "May"],
                     ["--identifier", "9780306406157"], ["--author", "A", "--authors", "B"]):
            with self.subTest(args):
                r = self.run_cli("edit", *args, self.path("missing.epub"))
                self.assertEqual(r.returncode, 2, r.stderr)


class CsvTest(CliTestCase):
    """show --csv writes every field of the books as a table; edit --metadata applies one."""

    def show_csv(self, *books, cwd=None):
        r = self.run_cli("show", "--csv", *books, cwd=cwd)
        rows = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"), newline="")))
        return r, rows

    def test_show_csv_has_a_row_per_book_with_what_show_json_says(self):
        two, broken, three = (self.copy_fixture(n) for n in
                              ("two.epub", "broken.epub", "three.epub"))
        r, rows = self.show_csv(two, broken, three)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.endswith(b"\r\n"))
        self.assertEqual(r.stdout.count(b"\r\n"), 4, r.stdout)
        self.assertEqual(rows[0], ["file", "title"] + list(FIELD_KEYS))
        self.assertEqual(rows[2], [broken] + [""] * 12)
        lines = r.stderr.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(broken + ": "), lines)
        shown = json.loads(self.run_cli("show", "--json", two, three).stdout)
        for row, book in zip((rows[1], rows[3]), shown):
            self.assertEqual(row, [book["file"], book["title"]] + [book[k] for k in FIELD_KEYS])
        # A cell with a comma, a quote or a line end is quoted, its quotes doubled.
        out = self.path("out")
        self.assertEqual(self.run_cli("edit", "--title", 'A, "B"', "--comments", "one\ntwo",
                                      "--output-dir", out, two).returncode, 0)
        r, rows = self.show_csv(os.path.join(out, "two.epub"))
        self.assertIn(b'"A, ""B""",', r.stdout)
        # Line ends of a text read back as CR LF, as the window shows them.
        self.assertIn(b',"one\r\ntwo",', r.stdout)
        self.assertEqual(rows[1][1:2], ['A, "B"'])

    def test_a_table_edited_in_a_spreadsheet_changes_those_cells_and_nothing_else(self):
        books = self.path("books")
        self.copy_fixture("two.epub")
        self.copy_fixture("three.epub")
        r, rows = self.show_csv("two.epub", "three.epub", cwd=books)
        self.assertEqual(r.returncode, 0, r.stderr)
        header = rows[0]
        changes = [
            {"title": 'Tale, "Told"', "authors": "Ann One & Cy Two",
             "authorSort": "One, Ann & Two, Cy", "series": "Saga", "seriesIndex": "2",
             "language": "fr", "tags": "x, y z", "comments": "line one\nline two",
             "identifiers": rows[1][header.index("identifiers")] + ", isbn:9780306406157"},
            {"publisher": "P & Q", "date": "2020-02-03", "titleSort": "Third"},
        ]
        expected = [row[:] for row in rows]
        for row, change in zip(expected[1:], changes):
            for key, value in change.items():
                row[header.index(key)] = value.replace("\n", "\r\n")
        # As a spreadsheet saves it: a byte-order mark, LF line ends, only the changed cells
        # filled in (an empty cell leaves its field alone).
        table = io.StringIO(newline="")
        writer = csv.writer(table, lineterminator="\n")
        writer.writerow(header)
        for row, change in zip(rows[1:], changes):
            writer.writerow([row[0]] + [change.get(key, "") for key in header[1:]])
        write(self.path("books", "t.csv"), "\ufeff" + table.getvalue())

        out = self.path("out")
        r = self.run_cli("edit", "--metadata", os.path.join("books", "t.csv"), "--output-dir", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        r, again = self.show_csv("two.epub", "three.epub", cwd=out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(again, expected)

        if shutil.which("ebook-meta") is None:
            self.skipTest("calibre's ebook-meta is not installed")
        for name, fields in (("two.epub", expected[1]), ("three.epub", expected[2])):
            meta = subprocess.run(["ebook-meta", os.path.join(out, name)], capture_output=True,
                                  check=True).stdout.decode("utf-8")
            read = dict(re.match(r"(.+?)\s*: (.*)", line).groups()
                        for line in meta.splitlines() if " : " in line)
            value = dict(zip(header, fields))
            self.assertEqual(read["Title"], value["title"], name)
            self.assertEqual(read["Author(s)"].split(" [")[0], value["authors"], name)
            if value["authorSort"]:
                self.assertEqual(read["Author(s)"], "%s [%s]" % (value["authors"],
                                                                 value["authorSort"]), name)
            if value["series"]:
                self.assertEqual(read["Series"], "%s #%s" % (value["series"],
                                                            value["seriesIndex"]))
            for key, label in (("publisher", "Publisher"), ("tags", "Tags"),
                               ("titleSort", "Title sort")):
                if value[key]:
                    self.assertEqual(read[label], value[key], name)
            if value["comments"]:
                # ebook-meta prints the first line of the comments
                self.assertEqual(read["Comments"], value["comments"].splitlines()[0], name)
            if value["language"] == "fr":
                self.assertEqual(read["Languages"], "fra")
            if value["date"]:
                self.assertEqual(read["Published"][:10], value["date"][:10], name)
            if "isbn" in value["identifiers"]:
                self.assertIn("isbn:9780306406157", read["Identifiers"])

    def test_a_table_that_cannot_be_applied_is_a_usage_error_before_any_book(self):
        two = self.copy_fixture("two.epub")
        out = self.path("out")
        for table, message in (
                ("file,colour\n%s,red\n" % two, "the column 'colour' is no field"),
                ("title\nT\n", "the table has no 'file' column"),
                ("file,title\n%s,\"T\n" % two, "line 2: a quoted cell that never ends"),
                ("file,date\n%s,May\n" % two, "line 2: column 'date': The date \"May\"")):
            with self.subTest(table):
                path = write(self.path("t.csv"), table)
                r = self.run_cli("edit", "--metadata", path, "--output-dir", out)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr.decode("utf-8"))
                self.assertTrue(r.stderr.decode("utf-8").startswith(
                    "quirevale-cli: option '--metadata': " + path + ": "))
                self.assertFalse(os.path.exists(out))


class TerminalTextTest(CliTestCase):
    TITLE = "Evil\u202etxt.exe\u0085 \u2066x\u2069"
    AUTHOR = "A\u200fB\u061cC\u200e"

    def test_show_escapes_controls_and_direction_marks_on_a_terminal_only(self):
        opf = SMALL_OPF.replace("<dc:title>Small</dc:title>",
                                f"<dc:title>{self.TITLE}</dc:title><dc:creator>{self.AUTHOR}"
                                "</dc:creator>").replace(
            "</manifest>", '<item id="css" href="st\u202eyle.css" media-type="text/css"/></manifest>')
        book = small_book(self.path("bi\u202edi\x1b[31m.epub"),
                          {"OEBPS/content.opf": opf, "OEBPS/style.css": None,
                           "OEBPS/st\u202eyle.css": FONT_CSS})
        shown = ("{}\n  Title:        {}\n  Author:       {}\n  Cover:        OEBPS/images/front.jpg\n"
                 "  Cover size:   16 x 16\n  Stylesheet:   {}\n"
                 "  Font path:    res:///media/fonts/FZLTXIHK.ttf\n  Fonts:        0\n")
        status, seen = self.run_with_terminal_stdout("show", book)
        self.assertEqual(status, 0)
        self.assertEqual(without_fields(seen), shown.format(
            self.path("bi\\u202edi\\x1b[31m.epub"), "Evil\\u202etxt.exe\\u0085 \\u2066x\\u2069",
            "A\\u200fB\\u061cC\\u200e", "OEBPS/st\\u202eyle.css"))

        # To a pipe, and as JSON also on a terminal, the text is what the book holds.
        r = self.run_cli("show", book)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(without_fields(r.stdout.decode("utf-8")),
                         shown.format(book, self.TITLE, self.AUTHOR, "OEBPS/st\u202eyle.css"))
        status, seen = self.run_with_terminal_stdout("show", "--json", book)
        self.assertEqual(status, 0)
        self.assertIn(self.TITLE, seen)
        self.assertEqual(json.loads(seen)[0]["author"], self.AUTHOR)

    def test_what_is_said_of_a_book_is_escaped_on_a_terminal_only(self):
        """A warning of edit is held back while the books are edited, then shown as it would be."""
        book = small_book(self.path("bi\u202edi.epub"), {"../evil\u2066.txt": "x"})
        warning = ('{0}: warning: Some entries of "{0}" were left out: ../evil{1}.txt (its path '
                   'climbs out of the book with "..")\n')
        status, seen = self.run_with_terminal_stderr("edit", "--output-dir", "out", book)
        self.assertEqual(status, 0)
        self.assertTrue(seen.startswith(warning.format(self.path("bi\\u202edi.epub"), "\\u2066")
                                        .replace("\n", "\r\n")), repr(seen))
        r = self.run_cli("edit", "--output-dir", "out", book)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr.decode("utf-8"), warning.format(book, "\u2066"))


class InterruptTest(CliTestCase):
    """Stopping a long run leaves no work folder behind and ends by the signal, as tools do."""

    def many_books(self, count):
        first = self.copy_fixture("covered.epub")
        books = [first]
        for i in range(1, count):
            books.append(shutil.copy(first, self.path("books", f"copy{i}.epub")))
        return books

    def start(self, *args, ignoring=None):
        """Starts the program with the stopping signals at their defaults, whatever this test
        inherited, except the one it is to find ignored (as nohup or a background job would)."""
        def dispositions():
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
                signal.signal(sig, signal.SIG_IGN if sig == ignoring else signal.SIG_DFL)

        env = dict(os.environ, TMPDIR=self.tmp)
        return subprocess.Popen([CLI, *args], cwd=self.dir, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=dispositions)

    def wait_for_a_work_folder(self, p):
        deadline = time.monotonic() + 60
        while not os.listdir(self.tmp):
            self.assertIsNone(p.poll(), "finished before any work folder was seen")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.002)

    def test_ctrl_c_and_termination(self):
        books = self.many_books(150)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig=sig):
                p = self.start("edit", "--title", "T", "--output-dir", "out", *books)
                self.wait_for_a_work_folder(p)
                p.send_signal(sig)
                p.communicate(timeout=120)
                self.assertEqual(p.returncode, -sig)
                self.assertEqual(os.listdir(self.tmp), [])
                out = self.path("out")
                built = os.listdir(out) if os.path.isdir(out) else []
                self.assertLess(len(built), len(books))
                self.assertEqual([n for n in built if n.startswith(".")], [])

    def test_a_signal_ignored_at_start_stays_ignored(self):
        """Under nohup a hang-up, in a background job Ctrl-C, is ignored: the run goes on."""
        books = self.many_books(150)
        for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig):
                out = self.path("out-" + sig.name)
                p = self.start("edit", "--title", "T", "--output-dir", out, *books, ignoring=sig)
                self.wait_for_a_work_folder(p)
                p.send_signal(sig)
                _, err = p.communicate(timeout=120)
                self.assertEqual((p.returncode, err), (0, b""))
                self.assertEqual(sorted(os.listdir(out)),
                                 sorted(os.path.basename(b) for b in books))
                self.assertEqual(Package(os.path.join(out, "copy149.epub")).text("title"), "T")

    def test_a_reader_that_stops_reading_while_sigpipe_is_ignored(self):
        """The closed pipe shows as a failed write: no further book, status 1, no signal."""
        books = self.many_books(150)
        p = self.start("show", *books, ignoring=signal.SIGPIPE)
        self.assertEqual(len(p.stdout.read(10)), 10)
        p.stdout.close()
        err = p.stderr.read()
        p.wait(timeout=120)
        p.stderr.close()
        self.assertEqual((p.returncode, err),
                         (1, b"quirevale-cli: cannot write to standard output\n"))

    def test_a_reader_that_stops_reading(self):
        books = self.many_books(150)
        p = self.start("show", *books)
        self.assertEqual(len(p.stdout.read(10)), 10)
        p.stdout.close()
        p.wait(timeout=120)
        p.stderr.close()
        self.assertEqual(p.returncode, -signal.SIGPIPE)


class WorkFolderMessagesTest(CliTestCase):
    """A message about a book's file names it as the entry inside the book the user gave, never
    by the private work folder it was unpacked into."""

    def test_a_broken_book_is_reported_by_its_entries(self):
        cover = self.path("new.jpg")
        jpeg(cover, "#00ff00")
        malformed = {"OEBPS/content.opf": "<package><metadata></package>"}
        not_well_formed = r'The file "OEBPS/content\.opf" is not well-formed XML \(line 1\): .+\.'
        edit = ["edit", "--output-dir", "out"]
        cases = [
            # Read while the book is being opened.
            ("malformed.epub", malformed, ["show"], not_well_formed),
            ("malformed.epub", malformed, edit + ["--title", "T"], not_well_formed),
            # Written once it is open.
            ("nometadata.epub",
             {"OEBPS/content.opf": '<package xmlns="http://www.idpf.org/2007/opf"/>'},
             edit + ["--title", "T"],
             r'The package document "OEBPS/content\.opf" has no "metadata" element\.'),
            ("small.epub", {}, edit + ["--title", "\x01"],
             r'The text cannot be written to "OEBPS/content\.opf": .+\.'),
            ("imagesfile.epub",
             {"OEBPS/images": "a file where the folder goes", "OEBPS/images/front.jpg": None},
             edit + ["--cover", cover],
             r'Cannot create file "OEBPS/images/cover\.jpg"\. Not a directory\.'),
            ("badcover.epub", {"OEBPS/images/front.jpg": "no picture"}, ["cover", "out.jpg"],
             r'The picture "OEBPS/images/front\.jpg" cannot be read: .+\.'),
        ]
        for name, changes, args, message in cases:
            with self.subTest(name=name, args=args):
                book = small_book(self.path(name), changes)
                # The book goes last, but before the output file of "cover".
                args = args[:1] + [book] + args[1:] if args[0] == "cover" else args + [book]
                r = self.run_cli(*args)
                err = r.stderr.decode("utf-8")
                self.assertEqual(r.returncode, 1, err)
                self.assertRegex(err, "^" + re.escape(book) + ": " + message + "\n$")
                self.assertNotIn("quirevale-cli-", err)

    def test_show_json_names_the_entry_in_its_error(self):
        book = small_book(self.path("malformed.epub"),
                          {"OEBPS/content.opf": "<package><metadata></package>"})
        r = self.run_cli("show", "--json", book)
        self.assertEqual(r.returncode, 1)
        [shown] = json.loads(r.stdout)
        self.assertEqual(r.stderr.decode("utf-8"), book + ": " + shown["error"] + "\n")
        self.assertRegex(shown["error"],
                         r'^The file "OEBPS/content\.opf" is not well-formed XML \(line 1\): ')


def epubcheck_problems(archive):
    """The epubcheck messages of level warning and above, as (id, text) pairs."""
    r = subprocess.run(["java", "-jar", "/usr/bin/epubcheck", archive], capture_output=True,
                       timeout=300)
    out = (r.stdout + r.stderr).decode("utf-8", "replace")
    problems = re.findall(r"^(?:FATAL|ERROR|WARNING)\(([A-Z]+-\d+)\): (.*)$", out, re.M)
    if r.returncode != 0 and not problems:
        raise AssertionError("epubcheck failed without messages:\n" + out)
    return problems


class EditTest(CliTestCase):
    NEW_FONT = "res:///media/fonts/NEW-Font.ttf"
    NEW_CSS = (b"/* replaced */\n@font-face { font-family: \"N\"; "
               b"src:url(res:///media/fonts/FROM-SHEET.ttf); }\n"
               b"p { text-indent: 2em; }\n")

    def assert_built_from(self, source, built, title, author, cover, css_before_font):
        """built is source with the five fields changed and every other entry kept."""
        with zipfile.ZipFile(source) as zin, zipfile.ZipFile(built) as zout:
            self.assertIsNone(zout.testzip())
            first = zout.infolist()[0]
            self.assertEqual((first.filename, first.compress_type), ("mimetype", 0))
            package = Package(built)
            css_path = {"two.epub": "EPUB/styles/stylesheet1.css",
                        "three.epub": "EPUB/styles/stylesheet1.css",
                        "covered.epub": "OPS/style.css"}[os.path.basename(source)]
            cover_path = package.dir + "images/cover.jpg"
            changed = {package.path, css_path, cover_path}
            names_in = {n for n in zin.namelist() if not n.endswith("/")}
            names_out = {n for n in zout.namelist() if not n.endswith("/")}
            self.assertEqual(names_out, names_in | {cover_path})
            for name in names_in - changed:
                self.assertEqual(zout.read(name), zin.read(name), name)

            self.assertEqual(package.text("title"), title)
            # "A & B" names two authors, one creator each.
            creators = [c.text for c in package.root.findall(".//dc:creator", NS)]
            self.assertEqual(" & ".join(creators), author)
            self.assertEqual(package.cover_href(), "images/cover.jpg")
            self.assertEqual(zout.read(cover_path), cover)
            for item in package.items():
                if "cover-image" in (item.get("properties") or "").split():
                    self.assertEqual(item.get("href"), "images/cover.jpg")

            css = zout.read(css_path).replace(b"\r\n", b"\n")
            expected = css_before_font.replace(b"res:///media/fonts/FROM-SHEET.ttf",
                                               self.NEW_FONT.encode())
            # No rule of the stylesheet gives its font's family to the body: one is added.
            expected += b'body {\n  font-family: "N", serif !important;\n}\n'

            self.assertEqual(css, expected)

    def test_edit_of_all_five_fields_on_three_books(self):
        books = [self.copy_fixture(n) for n in ("two.epub", "three.epub", "covered.epub")]
        hashes = [sha256(b) for b in books]
        cover = jpeg(self.path("new cover.JPG"), "#cc3300")
        sheet = write(self.path("new.css"), self.NEW_CSS)
        out = self.path("built")
        title, author = "新的书名 \"New\" Title", "Dee, Ada & Co <x>"
        r = self.run_cli("edit", "--title", title, "--author=" + author,
                         "--font-path", self.NEW_FONT, "--cover", self.path("new cover.JPG"),
                         "--stylesheet=" + sheet, "--output-dir", out, *books)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(sorted(os.listdir(out)), ["covered.epub", "three.epub", "two.epub"])
        self.assertEqual([sha256(b) for b in books], hashes, "an input was written")

        for book in books:
            built = os.path.join(out, os.path.basename(book))
            with self.subTest(book=os.path.basename(book)):
                self.assert_built_from(book, built, title, author, cover, self.NEW_CSS)
                problems = epubcheck_problems(built)
                for msg_id, text in problems:
                    self.assertIn(msg_id, RES_FONT_MESSAGES, text)
                    self.assertIn(".css", text)

        # What show reports of the built books agrees with what was asked.
        r = self.run_cli("show", "--json", *[os.path.join(out, os.path.basename(b)) for b in books])
        self.assertEqual(r.returncode, 0, r.stderr)
        for shown in json.loads(r.stdout.decode("utf-8")):
            self.assertEqual((shown["title"], shown["author"], shown["fontPath"]),
                             (title, author, self.NEW_FONT))
            self.assertTrue(shown["cover"].endswith("images/cover.jpg"))

    def test_fields_not_given_keep_the_books_values(self):
        covered = self.copy_fixture("covered.epub")
        r = self.run_cli("edit", "--author", "Only Author", "--output-dir", "out", covered)
        self.assertEqual(r.returncode, 0, r.stderr)
        built = self.path("out", "covered.epub")
        package = Package(built)
        self.assertEqual(package.text("title"), COVER_BOOK_TITLE)
        self.assertEqual(package.text("creator"), "Only Author")
        self.assertEqual(package.cover_href(), "images/front.jpg")
        with zipfile.ZipFile(covered) as zin, zipfile.ZipFile(built) as zout:
            for name in zin.namelist():
                if name != "OPS/content.opf":
                    self.assertEqual(zout.read(name), zin.read(name), name)

    def test_font_path_in_a_stylesheet_without_a_reference_adds_a_font_rule(self):
        two = self.copy_fixture("two.epub")
        plain = write(self.path("plain.css"), b"p { margin: 0; }\n")
        r = self.run_cli("edit", "--stylesheet", plain, "--font-path", self.NEW_FONT,
                         "--output-dir", "out", two)
        self.assertEqual(r.returncode, 0, r.stderr)
        with zipfile.ZipFile(self.path("out", "two.epub")) as z:
            css = z.read("EPUB/styles/stylesheet1.css").decode("utf-8")
        self.assertTrue(css.startswith("p { margin: 0; }\r\n@font-face {"), css)
        self.assertIn("src: url(" + self.NEW_FONT + ");", css)

    def test_font_path_given_again_adds_sources_in_order(self):
        """One book can carry the paths of several readers, and a local() font."""
        two = self.copy_fixture("two.epub")
        kobo = "../fonts/Reader.ttf"
        r = self.run_cli("edit", "--font-path", self.NEW_FONT, "--font-path", kobo,
                         "--font-path", "local(Noto Serif CJK SC)", "--title", "T",
                         "--output-dir", "out", two)
        self.assertEqual(r.returncode, 0, r.stderr)
        built = self.path("out", "two.epub")
        with zipfile.ZipFile(built) as z:
            css = z.read("EPUB/styles/stylesheet1.css").decode("utf-8")
        self.assertIn(f"url({self.NEW_FONT}), url({kobo}), local(Noto Serif CJK SC);", css)
        sources = [self.NEW_FONT, kobo, "local(Noto Serif CJK SC)"]
        r = self.run_cli("show", "--json", built)
        self.assertEqual(r.returncode, 0, r.stderr)
        shown = json.loads(r.stdout.decode("utf-8"))[0]
        self.assertEqual(shown["fontSources"], sources)
        self.assertEqual(shown["fontPath"], ", ".join(sources))
        self.assertEqual(shown["title"], "T")
        r = self.run_cli("show", built)
        self.assertIn("  Font path:    " + ", ".join(sources) + "\n", r.stdout.decode("utf-8"))

    def test_an_output_folder_that_is_a_file(self):
        two = self.copy_fixture("two.epub")
        write(self.path("afile"), "not a folder")
        for out_dir, shown in [("afile", "afile/"), ("afile/", "afile/"),
                               ("afile/sub", "afile/sub/")]:
            with self.subTest(out_dir=out_dir):
                r = self.run_cli("edit", "--title", "T", "--output-dir", out_dir, two)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode("utf-8"), f'{two}: Cannot create file '
                                 f'"{shown}two.epub". Not a directory.\n')
        with open(self.path("afile")) as f:
            self.assertEqual(f.read(), "not a folder")

    def test_the_temporary_folder_named_by_tmpdir(self):
        two = self.copy_fixture("two.epub")
        afile = write(self.path("afile"), "not a folder")
        # Set but empty counts as not set: the system's folder.
        r = self.run_cli("edit", "--title", "T", "--output-dir", "out", two, tmpdir="")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(Package(self.path("out", "two.epub")).text("title"), "T")
        for tmpdir, reason in [("/nonexistent", "No such file or directory"),
                               (afile, "Not a directory")]:
            with self.subTest(tmpdir=tmpdir):
                r = self.run_cli("show", two, tmpdir=tmpdir)
                self.assertEqual(r.returncode, 1)
                self.assertRegex(r.stderr.decode("utf-8"), f'^{re.escape(two)}: Cannot create '
                                 f'file "{re.escape(tmpdir)}/quirevale-cli-[^/"]{{6}}". {reason}'
                                 r'\.\n$')

    def test_one_bad_book_among_good_ones(self):
        for name in ("two.epub", "broken.epub", "covered.epub"):
            self.copy_fixture(name)
        # Given relative to the current folder, the failing book is named just so.
        books = ["books/two.epub", "./books/broken.epub", "books/covered.epub"]
        r = self.run_cli("edit", "--title", "T", "--output-dir", "out", *books)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["covered.epub", "two.epub"])
        self.assertEqual(Package(self.path("out", "covered.epub")).text("title"), "T")
        lines = r.stderr.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("./books/broken.epub: "), lines[0])

    def test_edit_ends_with_a_summary_on_a_terminal_only(self):
        for name in ("two.epub", "broken.epub", "covered.epub", "three.epub"):
            self.copy_fixture(name)
        books = ["books/two.epub", "books/broken.epub", "books/covered.epub", "books/three.epub"]
        for out_dir, shown in [("out", "out/"), (self.path("o2") + "/", self.path("o2") + "/")]:
            with self.subTest(out_dir=out_dir):
                status, seen = self.run_with_terminal_stderr(
                    "edit", "--title", "T", "--output-dir", out_dir, *books)
                self.assertEqual(status, 1)
                self.assertIn("books/broken.epub: ", seen)
                self.assertTrue(seen.endswith(f"\r\x1b[K3 books built into {shown}, 1 failed\r\n"),
                                repr(seen))
                self.assertEqual(len(os.listdir(self.path(out_dir))), 3)
        status, seen = self.run_with_terminal_stderr("edit", "--output-dir", "one",
                                                     "books/two.epub")
        self.assertEqual((status, seen), (0, "1 book built into one/\r\n"))
        r = self.run_cli("edit", "--title", "T", "--output-dir", "out", *books)
        self.assertNotIn("built into", r.stderr.decode("utf-8"))

    def test_output_folder_equal_to_the_inputs_folder_is_refused(self):
        two = self.copy_fixture("two.epub")
        other = self.copy_fixture("three.epub", folder="elsewhere")
        before = sha256(two)
        for out_dir in [self.path("books"), self.path("books", "..", "books") + "/", "books"]:
            with self.subTest(out_dir=out_dir):
                r = self.run_cli("edit", "--title", "X", "--output-dir", out_dir, two, other)
                self.assertEqual(r.returncode, 1)
                self.assertRegex(r.stderr.decode("utf-8"),
                                 "^" + re.escape(two) + r": The built book would replace "
                                 r"\".*two\.epub\", "
                                 r"which is one of the books being read; choose another output "
                                 r"folder\.\n$")
                self.assertEqual(sha256(two), before)
                # The other book, from another folder, is built there.
                self.assertEqual(Package(self.path("books", "three.epub")).text("title"), "X")
                os.remove(self.path("books", "three.epub"))

    def test_an_output_that_is_another_input_or_a_second_book_of_one_name_is_refused(self):
        first = self.copy_fixture("two.epub", folder="a")
        second = self.copy_fixture("two.epub", folder="out")
        before = sha256(second)
        r = self.run_cli("edit", "--title", "X", "--output-dir", "out", first, second)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(sha256(second), before)
        self.assertEqual(len(r.stderr.decode("utf-8").splitlines()), 2)

        third = self.copy_fixture("two.epub", folder="b")
        r = self.run_cli("edit", "--title", "X", "--output-dir", "new", first, third)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr.decode("utf-8"),
                         "^" + re.escape(third) + ": Another book of this run was already built as ")
        self.assertEqual(Package(self.path("new", "two.epub")).text("title"), "X")

    def test_books_edited_at_once_report_in_the_order_given(self):
        """Books go two at a time; what is said of them keeps the order they were given in, and
        of books sharing a file name the first one given is built, whatever finishes first."""
        os.makedirs(self.path("b"))
        books = [self.copy_fixture("two.epub", folder="a"),
                 self.copy_fixture("broken.epub"),
                 shutil.copy(os.path.join(Fixtures.dir, "three.epub"), self.path("b", "two.epub")),
                 self.copy_fixture("two.epub", folder="c"),
                 self.copy_fixture("three.epub"),
                 shutil.copy(self.path("books", "broken.epub"), self.path("books", "broken2.epub")),
                 self.copy_fixture("covered.epub")]
        expected = [books[1] + ": ", books[2] + ": Another book of this run was already built",
                    books[3] + ": Another book of this run was already built", books[5] + ": "]
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                out = self.path("out%d" % attempt)
                r = self.run_cli("edit", "--title", "X", "--output-dir", out, *books)
                self.assertEqual(r.returncode, 1)
                lines = r.stderr.decode("utf-8").splitlines()
                self.assertEqual(len(lines), len(expected), lines)
                for line, start in zip(lines, expected):
                    self.assertTrue(line.startswith(start), (line, start))
                self.assertEqual(sorted(os.listdir(out)), ["covered.epub", "three.epub", "two.epub"])
                self.assertEqual(Package(self.path(out, "two.epub")).text("creator"), "Ann Bee")

    def test_default_output_folder_and_show_of_the_result(self):
        """A folder of books, one font path for all of them, as a user would run it."""
        names = ["two.epub", "three.epub", "covered.epub"]
        for n in names:
            self.copy_fixture(n, folder="library")
        library = self.path("library")
        font = "res:///media/fonts/X.ttf"
        r = self.run_cli("edit", "--font-path", font, *names, cwd=library)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(library, "output"))), sorted(names))
        r = self.run_cli("show", "--json", *["output/" + n for n in names], cwd=library)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([b["fontPath"] for b in json.loads(r.stdout)], [font] * 3)
        for msg_id, text in epubcheck_problems(os.path.join(library, "output", "covered.epub")):
            self.assertIn(msg_id, RES_FONT_MESSAGES, text)


USAGE_LINES = ("Usage: quirevale-cli [show|edit|cover] [OPTIONS] BOOK.epub...\n"
               "Try 'quirevale-cli --help' for more.\n")


DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
FONT_BOOK_UID = "urn:uuid:6f1c2d3e-4f50-4617-8293-a4b5c6d7e8f9"


def idpf_scrambled(font, uid):
    """The font as a book scrambles it with the IDPF key of its unique identifier."""
    key = hashlib.sha1("".join(uid.split()).encode("utf-8")).digest()
    head = bytes(b ^ key[i % len(key)] for i, b in enumerate(font[:1040]))
    return head + font[1040:]


def font_book(path, text, fonts):
    """An EPUB 2 book whose one page shows text and whose stylesheet uses each font of fonts
    (name -> (bytes, scrambled)) from OEBPS/fonts/; the scrambled ones are listed in
    META-INF/encryption.xml with the IDPF key of FONT_BOOK_UID."""
    items = "".join(f'<item id="f{i}" href="fonts/{n}" media-type="font/ttf"/>'
                    for i, n in enumerate(fonts))
    opf = f"""<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="bookid">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <dc:title>Fonts</dc:title>
    <dc:identifier id="bookid" opf:scheme="uuid">{FONT_BOOK_UID}</dc:identifier>
    <dc:language>en</dc:language>
  </metadata>
  <manifest>
    <item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
    <item id="css" href="style.css" media-type="text/css"/>
    <item id="ch1" href="ch1.xhtml" media-type="application/xhtml+xml"/>
    {items}
  </manifest>
  <spine toc="ncx"><itemref idref="ch1"/></spine>
</package>
"""
    ncx = f"""<?xml version="1.0" encoding="UTF-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
  <head><meta name="dtb:uid" content="{FONT_BOOK_UID}"/>
  <meta name="dtb:depth" content="1"/><meta name="dtb:totalPageCount" content="0"/>
  <meta name="dtb:maxPageNumber" content="0"/></head>
  <docTitle><text>Fonts</text></docTitle>
  <navMap><navPoint id="n1" playOrder="1"><navLabel><text>One</text></navLabel>
  <content src="ch1.xhtml"/></navPoint></navMap>
</ncx>
"""
    chapter = f"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>One</title>
<link rel="stylesheet" type="text/css" href="style.css"/></head>
<body><p>{text}</p></body></html>
"""
    css = "".join(f'@font-face {{ font-family: "F{i}"; src: url(fonts/{n}); }}\n'
                  for i, n in enumerate(fonts))
    if fonts:
        css += "body { font-family: %s; }\n" % ", ".join(f'"F{i}"' for i in range(len(fonts)))
    else:
        css += "p { margin: 0; }\n"
    entries = [("META-INF/container.xml", SMALL_CONTAINER), ("OEBPS/content.opf", opf),
               ("OEBPS/toc.ncx", ncx), ("OEBPS/ch1.xhtml", chapter), ("OEBPS/style.css", css)]
    scrambled = [n for n, (_, s) in fonts.items() if s]
    if scrambled:
        entries.append(("META-INF/encryption.xml", (
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" '
            'xmlns:enc="http://www.w3.org/2001/04/xmlenc#">' + "".join(
                '<enc:EncryptedData><enc:EncryptionMethod '
                'Algorithm="http://www.idpf.org/2008/embedding"/><enc:CipherData>'
                f'<enc:CipherReference URI="OEBPS/fonts/{n}"/></enc:CipherData>'
                '</enc:EncryptedData>' for n in scrambled) + "</encryption>\n")))
    for n, (data, s) in fonts.items():
        entries.append(("OEBPS/fonts/" + n, idpf_scrambled(data, FONT_BOOK_UID) if s else data))
    return zip_book(path, entries)


def font_characters(data):
    """The characters a font maps, read with fontTools; None when fontTools is missing."""
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        return None
    import io
    return {chr(c) for c in TTFont(io.BytesIO(data)).getBestCmap()}


@unittest.skipUnless(os.path.exists(DEJAVU), "the DejaVu fonts (fonts-dejavu-core) are missing")
class FontsTest(CliTestCase):
    TEXT = "Quirk &amp; zeal"

    def assert_checks_as(self, built, source, ignored=()):
        """epubcheck says of built what it says of source (the paths in the messages apart, and
        the messages ignored)."""
        if source not in self.checked:
            self.checked[source] = sorted(i for i, _ in epubcheck_problems(source))
        self.assertEqual(sorted(i for i, _ in epubcheck_problems(built) if i not in ignored),
                         [i for i in self.checked[source] if i not in ignored])

    def setUp(self):
        super().setUp()
        with open(DEJAVU, "rb") as f:
            self.dejavu = f.read()
        self.checked = {}

    def book(self, fonts=None, name="fonts.epub"):
        return font_book(self.path(name), self.TEXT, fonts or {})

    def test_show_lists_plain_and_scrambled_fonts(self):
        book = self.book({"plain.ttf": (self.dejavu, False), "hidden.ttf": (self.dejavu, True)})
        size = len(self.dejavu)
        r = self.run_cli("show", book)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"  Fonts:        2 ({2 * size} bytes)\n"
                      f"    OEBPS/fonts/plain.ttf: DejaVu Sans, {size} bytes, not scrambled\n"
                      f"    OEBPS/fonts/hidden.ttf: DejaVu Sans, {size} bytes, scrambled (IDPF)\n",
                      r.stdout.decode("utf-8"))
        shown = json.loads(self.run_cli("show", "--json", book).stdout)[0]
        self.assertEqual(shown["fonts"], [
            {"file": "OEBPS/fonts/plain.ttf", "family": "DejaVu Sans", "size": size,
             "scrambled": False},
            {"file": "OEBPS/fonts/hidden.ttf", "family": "DejaVu Sans", "size": size,
             "scrambled": True}])

    def test_only_reading_a_font_loads_the_font_library(self):
        """HarfBuzz is loaded when a font is read, so that other runs start without it."""
        needed = subprocess.run(["readelf", "-d", CLI], capture_output=True, text=True,
                                check=True).stdout
        self.assertNotIn("harfbuzz", needed)
        env = dict(os.environ, TMPDIR=self.tmp, LD_DEBUG="files")
        for fonts, loads in (({}, False), ({"plain.ttf": (self.dejavu, False)}, True)):
            with self.subTest(fonts=list(fonts)):
                book = self.book(fonts, name=f"{len(fonts)}.epub")
                r = subprocess.run([CLI, "show", book], cwd=self.dir, env=env,
                                   capture_output=True, timeout=300)
                loaded = r.stderr.decode("utf-8", "replace")
                self.assertEqual(r.returncode, 0, loaded[-2000:])
                self.assertEqual("libharfbuzz-subset.so" in loaded, loads)
                self.assertEqual(b"DejaVu Sans" in r.stdout, loads)

    def test_embed_font_with_other_edits_passes_epubcheck_as_its_input_did(self):
        """The font goes in cut to the text (or whole with --no-subset), beside a title and a
        font path given with it; each book passes epubcheck as its input did."""
        two = self.copy_fixture("two.epub")
        three = self.copy_fixture("three.epub")
        small = self.book()
        for extra, whole, books in (([], False, (two, three, small)), (["--no-subset"], True, (small,))):
            with self.subTest(extra=extra):
                out = self.path("out-%d" % whole)
                r = self.run_cli("edit", "--embed-font", DEJAVU, *extra, "--title", "Embedded",
                                 "--font-path", "res:///media/fonts/X.ttf", "--output-dir", out,
                                 *books)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                self.assertEqual(r.stdout.decode("utf-8").count("embedded "), len(books), r.stdout)
                for source in books:
                    built = os.path.join(out, os.path.basename(source))
                    shown = json.loads(self.run_cli("show", "--json", built).stdout)[0]
                    self.assertEqual(shown["title"], "Embedded")
                    self.assertEqual(shown["fontPath"], "res:///media/fonts/X.ttf")
                    package = Package(built)
                    font = [i for i in package.items() if i.get("media-type") == "font/ttf"]
                    self.assertEqual([i.get("href") for i in font], ["fonts/DejaVuSans.ttf"])
                    with zipfile.ZipFile(built) as z:
                        data = z.read(package.dir + "fonts/DejaVuSans.ttf")
                        css = z.read(package.dir + shown["stylesheet"][len(package.dir):])
                    self.assertEqual(data == self.dejavu, whole)
                    css = css.decode("utf-8").replace("\r\n", "\n")
                    self.assertIn('@font-face {\n  font-family: "DejaVu Sans";\n  src: url(', css)
                    self.assertTrue(css.endswith(
                        'body {\n  font-family: "DejaVu Sans", serif !important;\n}\n'), css)
                    # A reader's built-in font path is no file of the book.
                    self.assert_checks_as(built, source, RES_FONT_MESSAGES)
                chars = font_characters(data)
                if chars is not None and not whole:
                    self.assertTrue(set("Quirk & zeal") <= chars)
                    self.assertNotIn("X", chars)

    @unittest.skipUnless(os.path.exists(NOTO_CJK), "the Noto CJK fonts (fonts-noto-cjk) are missing")
    def test_embed_one_face_of_a_collection(self):
        book = font_book(self.path("cjk.epub"), "书名《三体》", {})
        r = self.run_cli("edit", "--embed-font", NOTO_CJK + ":2", "--output-dir", "out", book)
        self.assertEqual(r.returncode, 0, r.stderr)
        built = self.path("out", "cjk.epub")
        shown = json.loads(self.run_cli("show", "--json", built).stdout)[0]
        self.assertEqual([(f["file"], f["family"]) for f in shown["fonts"]],
                         [("OEBPS/fonts/NotoSansCJK-Regular-2.otf", "Noto Sans CJK SC")])
        self.assertLess(shown["fonts"][0]["size"], 200000)
        self.assert_checks_as(built, book)

    def test_a_font_that_cannot_be_cut_goes_in_whole_with_a_warning(self):
        damaged = write(self.path("damaged.ttf"), self.dejavu[:len(self.dejavu) * 2 // 3])
        book = self.book()
        r = self.run_cli("edit", "--embed-font", damaged, "--output-dir", "out", book)
        self.assertEqual(r.returncode, 0, r.stderr)
        err = r.stderr.decode("utf-8")
        self.assertTrue(err.startswith(book + ": warning: The font \"%s\"" % damaged), err)
        self.assertIn("the whole font was embedded", err)
        with zipfile.ZipFile(self.path("out", "fonts.epub")) as z:
            self.assertEqual(z.read("OEBPS/fonts/damaged.ttf"), open(damaged, "rb").read())

    def test_a_font_file_that_cannot_be_used_is_a_usage_error_before_any_book(self):
        book = self.book()
        text = write(self.path("notes.ttf"), "not a font")
        for given, message in [
            (self.path("gone.ttf"),
             'Cannot open file "%s". No such file or directory' % self.path("gone.ttf")),
            (text, 'The file "%s" is not a font' % text),
            (DEJAVU + ":1", 'The font "%s" holds 1 face, numbered from 0: there is no face 1'
             % DEJAVU),
        ]:
            with self.subTest(given=given):
                r = self.run_cli("edit", "--embed-font", given, "--output-dir", "out", book)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertTrue(r.stderr.decode("utf-8").startswith(
                    "quirevale-cli: option '--embed-font': " + message), r.stderr)
                self.assertFalse(os.path.exists(self.path("out")))
        r = self.run_cli("edit", "--no-subset", "--output-dir", "out", book)
        self.assertEqual(r.returncode, 2)

    def test_subset_fonts_cuts_the_books_fonts_and_keeps_them_readable(self):
        """Each font the stylesheet names is cut, a scrambled one stays scrambled, and a title
        and identifier edit beside it keeps the book's key."""
        book = self.book({"plain.ttf": (self.dejavu, False), "hidden.ttf": (self.dejavu, True)})
        r = self.run_cli("edit", "--subset-fonts", "--title", "Cut", "--identifier",
                         "isbn:9780306406157", "--output-dir", "out", book)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 2, lines)
        for line, name in zip(lines, ("plain.ttf", "hidden.ttf")):
            before, after = re.fullmatch(
                re.escape(book) + r": OEBPS/fonts/" + name + r": (\d+) -> (\d+) bytes",
                line).groups()
            self.assertEqual(int(before), len(self.dejavu))
            self.assertLess(int(after), len(self.dejavu) // 10)
        built = self.path("out", "fonts.epub")
        shown = json.loads(self.run_cli("show", "--json", built).stdout)[0]
        self.assertEqual([(f["family"], f["scrambled"]) for f in shown["fonts"]],
                         [("DejaVu Sans", False), ("DejaVu Sans", True)])
        with zipfile.ZipFile(built) as z:
            hidden = idpf_scrambled(z.read("OEBPS/fonts/hidden.ttf"), FONT_BOOK_UID)
        self.assertEqual(hidden[:4], b"\0\1\0\0")
        chars = font_characters(hidden)
        if chars is not None:
            self.assertTrue(set("Quirk & zeal") <= chars)
        self.assert_checks_as(built, book)


class UsageTest(CliTestCase):
    def test_usage_errors_exit_2_with_the_usage_line_only(self):
        book = self.copy_fixture("two.epub")
        cases = [
            [],
            ["frobnicate", book],
            ["show"],
            ["show", "--title", "T", book],
            ["edit", "--bogus", book],
            ["edit", book, "--title"],
            ["edit", "--title", "A", "--title", "B", book],
            ["edit", "--cover", "picture.bmp", book],
            ["edit", "--cover", "missing.png", book],
            ["cover", book],
            ["edit", "--stylesheet", "sheet.txt", book],
            ["show", "--json=1", book],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                err = r.stderr.decode("utf-8")
                self.assertRegex(err, r"^quirevale-cli: [^\n]+\n")
                self.assertEqual(err.split("\n", 1)[1], USAGE_LINES)
        self.assertFalse(os.path.exists(self.path("output")))

    def test_a_missing_cover_or_stylesheet_is_one_usage_error_before_any_book(self):
        books = [self.copy_fixture(n) for n in ("two.epub", "three.epub", "covered.epub")]
        good = {"--cover": self.path("cover.jpg"), "--stylesheet": write(self.path("s.css"), "p {}")}
        jpeg(good["--cover"], "#000000")
        os.makedirs(self.path("folder.css"))
        for option, value, reason in [
            ("--cover", self.path("gone.jpg"), "No such file or directory"),
            ("--stylesheet", "gone/sheet.css", "No such file or directory"),
            ("--stylesheet", self.path("folder.css"), "Is a directory"),
        ]:
            with self.subTest(option=option, value=value):
                files = dict(good, **{option: value})
                r = self.run_cli("edit", "--output-dir", "out", "--cover", files["--cover"],
                                 "--stylesheet", files["--stylesheet"], *books)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr.decode("utf-8"),
                                 f"quirevale-cli: option '{option}': Cannot open file "
                                 f"\"{value}\". {reason}\n" + USAGE_LINES)
                self.assertFalse(os.path.exists(self.path("out")))
                self.assertEqual(os.listdir(self.tmp), [])

    def test_help_goes_to_standard_output(self):
        for args in (["--help"], ["-h"], ["edit", "--help"], ["show", "x.epub", "--help"]):
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stderr, b"")
                self.assertTrue(r.stdout.startswith(b"Usage: quirevale-cli show"))


class PictureModuleTest(CliTestCase):
    """Covers are converted by a module loaded only then, so other runs start without Qt."""

    def loaded_files(self, *args):
        env = dict(os.environ, TMPDIR=self.tmp, LD_DEBUG="files")
        r = subprocess.run([CLI, *args], cwd=self.dir, env=env, capture_output=True, timeout=300)
        return r.returncode, r.stderr.decode("utf-8", "replace")

    def test_only_a_cover_conversion_loads_the_pictures_code(self):
        needed = subprocess.run(["readelf", "-d", CLI], capture_output=True, text=True,
                                check=True).stdout
        self.assertNotIn("libQt", needed)
        book = self.copy_fixture("covered.epub")
        status, loaded = self.loaded_files("show", book)
        self.assertEqual(status, 0, loaded[-2000:])
        self.assertNotIn("quirevale-image.so", loaded)
        self.assertNotIn("libQt6Gui", loaded)
        png = self.path("red.png")
        subprocess.run(["convert", "-size", "12x20", "xc:red", png], check=True)
        status, loaded = self.loaded_files("edit", "--cover", png, "--output-dir",
                                           self.path("out"), book)
        self.assertEqual(status, 0, loaded[-2000:])
        self.assertIn(os.path.join(os.path.realpath(PROGRAM_DIR), "quirevale-image.so"), loaded)
        with zipfile.ZipFile(self.path("out", "covered.epub")) as z:
            self.assertTrue(z.read("OPS/images/cover.jpg").startswith(b"\xff\xd8"))


def built_file_version():
    """The FileVersion that the build puts into the version block, as the build states it."""
    with open(os.path.join(os.environ["QV_SOURCE_DIR"], "cmake", "Version.cmake")) as f:
        return re.search(r'set\(QV_FILE_VERSION "([^"]+)"\)', f.read()).group(1)


class VersionTest(CliTestCase):
    def test_version_is_read_from_the_running_executable(self):
        expected = f"quirevale-cli {built_file_version()}\n".encode()
        r = self.run_cli("--version")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, expected, b""))
        # A copy under another name, started through a link, reads its own file just the same.
        copy = shutil.copy(CLI, self.path("renamed-tool"))
        os.symlink(copy, self.path("link"))
        r = subprocess.run([self.path("link"), "--version"], capture_output=True)
        self.assertEqual((r.returncode, r.stdout), (0, expected))

    def test_an_executable_without_its_version_block_says_so(self):
        bare = self.path("bare-cli")
        subprocess.run(["objcopy", "--remove-section=.qv_version", CLI, bare], check=True)
        r = subprocess.run([bare, "--version"], capture_output=True)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"")
        self.assertTrue(r.stderr.startswith(b"quirevale-cli: System Error.  Code: "), r.stderr)


def main():
    if not os.access(CLI, os.X_OK):
        print(f"no executable at {CLI}")
        return 1
    Fixtures.make()
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed - len(result.skipped)} passed, {failed} failed")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
