"""End-to-end tests of new covers on books as pandoc and calibre make them.

A pandoc EPUB 2 and EPUB 3 book made with --epub-cover-image, and a book laid out as calibre lays
them out (package document at the top, a titlepage.xhtml with an svg image named by the guide),
are each given a PNG cover with quirevale-cli. The built book is read back: its cover page shows
the new picture at the new picture's size and is otherwise unchanged, the old picture is still
there, epubcheck passes, and calibre's ebook-meta (where installed) finds the new cover.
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
from test_cli import CLI, CliTestCase  # noqa: E402

NS = {
    "opf": "http://www.idpf.org/2007/opf",
    "c": "urn:oasis:names:tc:opendocument:xmlns:container",
    "x": "http://www.w3.org/1999/xhtml",
    "svg": "http://www.w3.org/2000/svg",
}
XLINK_HREF = "{http://www.w3.org/1999/xlink}href"

# An SVG picture with text: Qt's SVG decoder would end the command line (it has no
# QGuiApplication) on reading it.
SVG_WITH_TEXT = (b'<svg xmlns="http://www.w3.org/2000/svg" width="120" height="180">'
                 b'<rect width="120" height="180" fill="#2222aa"/>'
                 b'<text x="10" y="90">Cover</text></svg>')

# epubcheck's messages about a stylesheet font given as a reader's built-in res:/// path.
RES_FONT_MESSAGES = {"OPF-014", "RSC-006", "RSC-008"}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    return path


def picture(path, width, height, colour):
    subprocess.run(["convert", "-size", f"{width}x{height}", "xc:" + colour, path], check=True)
    with open(path, "rb") as f:
        return f.read()


def identify(data):
    """(format, width, height, interlace) of a picture, as ImageMagick reads it."""
    r = subprocess.run(["identify", "-format", "%m %w %h %[interlace]", "-"], input=data,
                       capture_output=True, check=True)
    fmt, width, height, interlace = r.stdout.decode().split()
    return fmt, int(width), int(height), interlace


def pandoc_book(folder, name, fmt, cover):
    md = write(os.path.join(folder, "src", name + ".md"), "# Chapter 1\n\nSome text.\n")
    out = os.path.join(folder, name)
    subprocess.run(["pandoc", "-t", fmt, "--metadata", "title=Covered", "--metadata", "lang=en",
                    "--epub-cover-image", cover, "-o", out, md], check=True)
    return out


CALIBRE_OPF = """<?xml version='1.0' encoding='utf-8'?>
<package xmlns="http://www.idpf.org/2007/opf" unique-identifier="uuid_id" version="2.0">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <dc:title>Calibre Style</dc:title>
    <dc:creator opf:role="aut">Some Writer</dc:creator>
    <dc:identifier id="uuid_id" opf:scheme="uuid">5b2c8d1e-0f3a-4c6b-9e7d-1a2b3c4d5e6f</dc:identifier>
    <dc:language>en</dc:language>
    <meta name="cover" content="cover"/>
  </metadata>
  <manifest>
    <item href="titlepage.xhtml" id="titlepage" media-type="application/xhtml+xml"/>
    <item href="text/part0000.html" id="html" media-type="application/xhtml+xml"/>
    <item href="cover.jpeg" id="cover" media-type="image/jpeg"/>
    <item href="toc.ncx" id="ncx" media-type="application/x-dtbncx+xml"/>
  </manifest>
  <spine toc="ncx">
    <itemref idref="titlepage"/>
    <itemref idref="html"/>
  </spine>
  <guide>
    <reference href="titlepage.xhtml" title="Cover" type="cover"/>
  </guide>
</package>
"""

CALIBRE_TITLEPAGE = """<?xml version='1.0' encoding='utf-8'?>
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en">
    <head>
        <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
        <meta name="calibre:cover" content="true"/>
        <title>Cover</title>
        <style type="text/css" title="override_css">
            @page {padding: 0pt; margin:0pt}
            body { text-align: center; padding:0pt; margin: 0pt; }
        </style>
    </head>
    <body>
        <div>
            <svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" version="1.1" width="100%" height="100%" viewBox="0 0 120 180" preserveAspectRatio="none">
                <image width="120" height="180" xlink:href="cover.jpeg"/>
            </svg>
        </div>
    </body>
</html>
"""

CALIBRE_NCX = """<?xml version='1.0' encoding='utf-8'?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1" xml:lang="en">
  <head>
    <meta content="5b2c8d1e-0f3a-4c6b-9e7d-1a2b3c4d5e6f" name="dtb:uid"/>
    <meta content="1" name="dtb:depth"/>
    <meta content="0" name="dtb:totalPageCount"/>
    <meta content="0" name="dtb:maxPageNumber"/>
  </head>
  <docTitle><text>Calibre Style</text></docTitle>
  <navMap>
    <navPoint id="n1" playOrder="1"><navLabel><text>Start</text></navLabel>
      <content src="text/part0000.html"/></navPoint>
  </navMap>
</ncx>
"""

CALIBRE_TEXT = """<?xml version='1.0' encoding='utf-8'?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Start</title></head>
<body><p>Some text.</p></body></html>
"""

CONTAINER = """<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
   <rootfiles>
      <rootfile full-path="content.opf" media-type="application/oebps-package+xml"/>
   </rootfiles>
</container>
"""


def calibre_book(folder, name, cover_jpeg, cover_entry="cover.jpeg", media_type="image/jpeg"):
    path = os.path.join(folder, name)
    opf = CALIBRE_OPF.replace('href="cover.jpeg" id="cover" media-type="image/jpeg"',
                              f'href="{cover_entry}" id="cover" media-type="{media_type}"')
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip",
                   compress_type=zipfile.ZIP_STORED)
        for entry, data in [("META-INF/container.xml", CONTAINER), ("content.opf", opf),
                            ("titlepage.xhtml", CALIBRE_TITLEPAGE), ("toc.ncx", CALIBRE_NCX),
                            ("text/part0000.html", CALIBRE_TEXT), (cover_entry, cover_jpeg)]:
            z.writestr(entry, data, compress_type=zipfile.ZIP_DEFLATED)
    return path


def epubcheck_problems(archive):
    """The epubcheck messages of level warning and above, as (id, text) pairs."""
    r = subprocess.run(["java", "-jar", "/usr/bin/epubcheck", archive], capture_output=True,
                       timeout=300)
    out = (r.stdout + r.stderr).decode("utf-8", "replace")
    problems = re.findall(r"^(?:FATAL|ERROR|WARNING)\(([A-Z]+-\d+)\): (.*)$", out, re.M)
    if r.returncode != 0 and not problems:
        raise AssertionError("epubcheck failed without messages:\n" + out)
    return [p for p in problems if p[0] not in RES_FONT_MESSAGES or "res:///" not in p[1]]


def joined(folder, href):
    """The entry name that href, relative to the entry folder, names."""
    parts = []
    for part in (folder + href.split("#")[0]).split("/"):
        if part == "..":
            parts.pop()
        elif part not in ("", "."):
            parts.append(part)
    return "/".join(parts)


class Book:
    """A built book read back: its package document, cover item and cover page."""

    def __init__(self, archive):
        self.zip = zipfile.ZipFile(archive)
        container = ET.fromstring(self.zip.read("META-INF/container.xml"))
        self.opf = container.find(".//c:rootfile", NS).get("full-path")
        self.dir = self.opf.rsplit("/", 1)[0] + "/" if "/" in self.opf else ""
        self.package = ET.fromstring(self.zip.read(self.opf))

    def close(self):
        self.zip.close()

    def item_href(self, item_id):
        for item in self.package.findall("./opf:manifest/opf:item", NS):
            if item.get("id") == item_id:
                return joined(self.dir, item.get("href"))
        return None

    def cover_image(self):
        marker = self.package.find(".//opf:meta[@name='cover']", NS)
        return self.item_href(marker.get("content"))

    def cover_page(self):
        reference = self.package.find("./opf:guide/opf:reference[@type='cover']", NS)
        return joined(self.dir, reference.get("href"))

    def pictures_on(self, page):
        """(entry the picture names, the svg around it or None, the image element)."""
        root = ET.fromstring(self.zip.read(page))
        folder = page.rsplit("/", 1)[0] + "/" if "/" in page else ""
        found = []
        for svg in root.iter("{%s}svg" % NS["svg"]):
            for image in svg.iter("{%s}image" % NS["svg"]):
                href = image.get(XLINK_HREF) or image.get("href")
                found.append((joined(folder, href), svg, image))
        for img in root.iter("{%s}img" % NS["x"]):
            found.append((joined(folder, img.get("src")), None, img))
        return found


class CoverTest(CliTestCase):
    @classmethod
    def setUpClass(cls):
        cls._holder = tempfile.TemporaryDirectory(prefix="qv-covers-e2e-")
        cls.fixtures = cls._holder.name
        old_png = os.path.join(cls.fixtures, "old.png")
        picture(old_png, 300, 400, "#aa2222")
        cls.old_jpeg = picture(os.path.join(cls.fixtures, "old.jpg"), 120, 180, "#2222aa")
        cls.books = {
            "pandoc2.epub": pandoc_book(cls.fixtures, "pandoc2.epub", "epub2", old_png),
            "pandoc3.epub": pandoc_book(cls.fixtures, "pandoc3.epub", "epub3", old_png),
            "calibre.epub": calibre_book(cls.fixtures, "calibre.epub", cls.old_jpeg),
        }
        cls.new_png = os.path.join(cls.fixtures, "new cover.png")
        picture(cls.new_png, 200, 100, "#22aa44")

    @classmethod
    def tearDownClass(cls):
        cls._holder.cleanup()

    def edit_with_new_cover(self, name, cover=None):
        r = self.run_cli("edit", "--cover", cover or self.new_png, "--output-dir", "out",
                         self.books[name])
        self.assertEqual(r.returncode, 0, r.stderr)
        return os.path.join(self.dir, "out", name)

    def test_the_cover_page_shows_the_new_picture_at_its_size(self):
        for name in self.books:
            with self.subTest(book=name):
                self.check_built(name, self.edit_with_new_cover(name))

    def check_built(self, name, built):
        before, after = Book(self.books[name]), Book(built)
        self.addCleanup(before.close)
        self.addCleanup(after.close)
        new_image = after.cover_image()
        self.assertEqual(new_image, after.dir + "images/cover.jpg")
        self.assertEqual(identify(after.zip.read(new_image)), ("JPEG", 200, 100, "None"))

        page = after.cover_page()
        pictures = after.pictures_on(page)
        self.assertEqual([p[0] for p in pictures], [new_image])
        _, svg, image = pictures[0]
        self.assertEqual(svg.get("viewBox"), "0 0 200 100")
        self.assertEqual((image.get("width"), image.get("height")), ("200", "100"))
        self.assertEqual((svg.get("width"), svg.get("height")), ("100%", "100%"))

        # Nothing else on the page changed, byte for byte; the old picture is still there.
        old_image, _, old_element = before.pictures_on(page)[0]
        old_href = old_element.get(XLINK_HREF)
        new_href = image.get(XLINK_HREF)
        w, h = old_element.get("width"), old_element.get("height")
        expected = (before.zip.read(page)
                    .replace(f'viewBox="0 0 {w} {h}"'.encode(), b'viewBox="0 0 200 100"')
                    .replace(f'width="{w}" height="{h}"'.encode(), b'width="200" height="100"')
                    .replace(f'xlink:href="{old_href}"'.encode(),
                             f'xlink:href="{new_href}"'.encode()))
        self.assertNotEqual(expected, before.zip.read(page))
        self.assertEqual(after.zip.read(page), expected)
        self.assertEqual(after.zip.read(old_image), before.zip.read(old_image))

        self.assertEqual(epubcheck_problems(built), [])
        self.check_with_calibre(built)

    def check_with_calibre(self, built):
        if shutil.which("ebook-meta") is None:
            return
        got = os.path.join(self.dir, "got-cover.jpg")
        subprocess.run(["ebook-meta", built, "--get-cover", got], check=True,
                       capture_output=True, timeout=300)
        self.assertEqual(identify(open(got, "rb").read())[1:3], (200, 100))

    def test_webp_and_gif_covers_become_jpeg(self):
        for fmt, size in (("webp", (64, 48)), ("gif", (30, 20))):
            with self.subTest(format=fmt):
                cover = os.path.join(self.dir, "c." + fmt)
                picture(cover, size[0], size[1], "#3355ee")
                book = Book(self.edit_with_new_cover("pandoc3.epub", cover))
                self.addCleanup(book.close)
                self.assertEqual(identify(book.zip.read(book.cover_image())),
                                 ("JPEG",) + size + ("None",))
                svg = book.pictures_on(book.cover_page())[0][1]
                self.assertEqual(svg.get("viewBox"), "0 0 %d %d" % size)

    def test_a_picture_that_cannot_be_read_is_named_and_no_book_is_built(self):
        fake = write(os.path.join(self.dir, "fake.png"), b"not a picture at all")
        r = self.run_cli("edit", "--cover", fake, "--output-dir", "out", self.books["pandoc2.epub"])
        self.assertEqual(r.returncode, 2)
        self.assertIn(f'option \'--cover\': The picture "{fake}" cannot be read'.encode(),
                      r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "out")))

    def test_a_picture_of_another_kind_is_refused_by_its_content(self):
        tiff = os.path.join(self.dir, "scan.tiff")
        picture(tiff, 20, 10, "#3355ee")
        cases = [("drawing.png", SVG_WITH_TEXT, "an SVG picture"),
                 ("drawing.jpg", SVG_WITH_TEXT, "an SVG picture"),
                 ("scan.png", open(tiff, "rb").read(), "a TIFF picture")]
        for name, data, kind in cases:
            with self.subTest(picture=name, kind=kind):
                cover = write(os.path.join(self.dir, name), data)
                r = self.run_cli("edit", "--cover", cover, "--output-dir", "out",
                                 self.books["pandoc2.epub"])
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(f'option \'--cover\': The picture "{cover}" is {kind}; a cover '
                              f'must be a JPEG, PNG, GIF or WebP picture.'.encode(), r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "out")))
                self.assertEqual(os.listdir(self.tmp), [])

    def test_a_book_whose_cover_is_an_svg_is_shown_and_its_cover_not_converted(self):
        for entry, media_type in (("cover.svg", "image/svg+xml"), ("cover.jpeg", "image/jpeg")):
            with self.subTest(cover=entry):
                book = calibre_book(self.dir, "svg-" + entry + ".epub", SVG_WITH_TEXT, entry,
                                    media_type)
                r = self.run_cli("show", book)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"  Cover:        {entry}\n".encode(), r.stdout)
                self.assertIn(b"  Cover size:   \n", r.stdout)
                r = self.run_cli("show", "--json", book)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIsNone(json.loads(r.stdout)[0]["coverSize"])

                out = os.path.join(self.dir, "svg-cover.jpg")
                r = self.run_cli("cover", book, out)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(f'{book}: The picture "{entry}" is an SVG picture; a cover must be '
                              f'a JPEG, PNG, GIF or WebP picture'.encode(), r.stderr)
                self.assertFalse(os.path.exists(out))
                self.assertEqual(os.listdir(self.tmp), [])

    def test_show_reports_the_cover_size(self):
        built = self.edit_with_new_cover("pandoc3.epub")
        r = self.run_cli("show", self.books["pandoc3.epub"], built)
        self.assertEqual(r.returncode, 0, r.stderr)
        sizes = re.findall(rb"^  Cover size:   (.*)$", r.stdout, re.M)
        self.assertEqual(sizes, [b"300 x 400", b"200 x 100"])
        r = self.run_cli("show", "--json", built)
        self.assertEqual(json.loads(r.stdout)[0]["coverSize"], {"width": 200, "height": 100})

    def test_cover_command_writes_the_cover_out(self):
        original = self.books["pandoc2.epub"]
        as_jpeg = os.path.join(self.dir, "cover.jpg")
        r = self.run_cli("cover", original, as_jpeg)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(identify(open(as_jpeg, "rb").read()), ("JPEG", 300, 400, "None"))

        as_stored = os.path.join(self.dir, "cover.png")
        self.assertEqual(self.run_cli("cover", original, as_stored).returncode, 0)
        book = Book(original)
        self.addCleanup(book.close)
        self.assertEqual(open(as_stored, "rb").read(), book.zip.read(book.cover_image()))

        calibre = os.path.join(self.dir, "calibre-cover.jpg")
        self.assertEqual(self.run_cli("cover", self.books["calibre.epub"], calibre).returncode, 0)
        self.assertEqual(open(calibre, "rb").read(), self.old_jpeg)

    def test_cover_command_fails_for_a_book_without_cover(self):
        bare = os.path.join(self.dir, "bare.epub")
        md = write(os.path.join(self.dir, "bare.md"), "# One\n\nText.\n")
        subprocess.run(["pandoc", "-t", "epub3", "--metadata", "title=Bare", "-o", bare, md],
                       check=True)
        out = os.path.join(self.dir, "none.jpg")
        r = self.run_cli("cover", bare, out)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"has no cover picture", r.stderr)
        self.assertFalse(os.path.exists(out))


def main():
    if not os.access(CLI, os.X_OK):
        print(f"no executable at {CLI}")
        return 1
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
