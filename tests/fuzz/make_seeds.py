#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

Each seed is a tiny but complete case: small books made with Python's zipfile for the unpacker,
package documents, stylesheets and INI files (the latter two behind the line(s) that their
targets read first), and pictures for the cover decoding: PNG, JPEG, GIF and TIFF written here
byte by byte, WebP as written once by Qt's encoder, and an SVG. Run it again after changing a
seed; the files are kept in the repository.
"""
import io
import os
import stat
import struct
import warnings
import zipfile
import zlib

# Duplicate names are part of the hostile seeds.
warnings.filterwarnings("ignore", "Duplicate name")

HERE = os.path.dirname(os.path.abspath(__file__))

CONTAINER = b"""<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>
"""

OPF2 = b"""<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:title>A Book</dc:title>
    <dc:creator opf:role="aut">Some One</dc:creator>
    <meta name="cover" content="cover"/>
  </metadata>
  <manifest>
    <item id="cover" href="images/c.jpg" media-type="image/jpeg"/>
    <item id="css" href="style.css" media-type="text/css"/>
  </manifest>
  <spine/>
</package>
"""

OPF3 = b"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE package [ <!ENTITY x "y"> ]>
<package version="3.0" xmlns="http://www.idpf.org/2007/opf">
<!-- comment -->
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:title id="t"><![CDATA[Title <in> CDATA]]></dc:title>
<dc:creator id="c">A &amp; B &#x263A;</dc:creator>
<meta refines="#c" property="role">aut</meta>
</metadata>
<manifest>
<item id="img" href="images/cover.jpg" media-type="image/jpeg" properties="svg cover-image"/>
<item id="coverImage" href="images/cover.jpg" media-type="image/jpeg"/>
</manifest>
<?pi data?>
</package>
"""

OPF_BARE = b"<package><metadata/><manifest/></package>"

CSS = b"""@font-face { font-family: "F"; src: url(../fonts/Old.ttf); }
body { font-family: "F"; background:url(bg.png); }
p { margin: 0 }
"""


def epub(entries, zip64=False):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for info, data in entries:
            if isinstance(info, str):
                info = zipfile.ZipInfo(info, date_time=(2020, 1, 2, 3, 4, 6))
                info.compress_type = zipfile.ZIP_DEFLATED
            if zip64:
                with z.open(info, "w", force_zip64=True) as f:
                    f.write(data)
            else:
                z.writestr(info, data)
    return buf.getvalue()


def stored(name):
    info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
    info.compress_type = zipfile.ZIP_STORED
    return info


def unix(name, mode):
    info = stored(name)
    info.create_system = 3
    info.external_attr = mode << 16
    return info


def book_seeds():
    book = [(stored("mimetype"), b"application/epub+zip"),
            ("META-INF/container.xml", CONTAINER),
            ("OEBPS/content.opf", OPF2),
            ("OEBPS/style.css", CSS)]
    return {
        "book.epub": epub(book),
        "book-zip64.epub": epub(book[1:], zip64=True),
        "folders-unicode.epub": epub([(stored("OEBPS/"), b""),
                                      (stored("OEBPS/images/"), b""),
                                      ("OEBPS/\u00fcml\u00e4ut \u65e5.xhtml", b"<p/>"),
                                      ("OEBPS/zeros.bin", bytes(70000))]),
        "hostile-names.epub": epub([(stored("../escape.txt"), b"x"),
                                    (stored("/absolute.txt"), b"x"),
                                    (stored("a/../../up.txt"), b"x"),
                                    (stored("a\\b.txt"), b"x"),
                                    (stored("same.txt"), b"1"),
                                    (stored("same.txt"), b"2")]),
        "link-readonly.epub": epub([(unix("link", stat.S_IFLNK | 0o777), b"../../etc/passwd"),
                                    (unix("dir/ro.txt", stat.S_IFREG | 0o444), b"read only"),
                                    (unix("dir/ro.txt", stat.S_IFREG | 0o644), b"again")]),
    }


def package_seeds():
    return {
        "epub2.opf": OPF2,
        "epub3.opf": OPF3,
        "bare.opf": OPF_BARE,
        "utf16.opf": "\ufeff".encode("utf-16-le") +
        OPF2.decode().replace("utf-8", "utf-16").encode("utf-16-le"),
        "mixed.opf": b"<package><metadata><dc:title>a<!--c-->b</dc:title>"
                     b"<dc:creator/></metadata><manifest><item id='x' href='h'/>"
                     b"</manifest></package>\r\n",
        "duplicates.opf": OPF2.replace(b"<dc:title>A Book</dc:title>",
                                       b"<dc:title>A Book</dc:title>\n    <dc:title>B</dc:title>")
        .replace(b'<meta name="cover" content="cover"/>',
                 b'<meta name="cover" content="cover"/>\n    <meta name="cover" content="x"/>')
        .replace(b'<item id="cover" href="images/c.jpg" media-type="image/jpeg"/>',
                 b'<item id="coverImage" href="a.jpg"/>\n    <item id="coverImage" href="b.jpg"/>')
        .replace(b"\n", b"\r"),
    }


def stylesheet_seeds():
    return {
        "font.css": b"fonts/New.ttf\n" + CSS,
        "upper-crlf.css": b"res:///media/fonts/X.ttf\n"
                          b"@font-face{src:URL(a.ttf);}\r\nb{src:url(a.ttf);}\rc{src:URL(a.ttf);}",
        "none.css": b"f.ttf\nbody { color: red }\n",
        "utf16.css": b"f.ttf\n" + "\ufeffp{src:url(x.ttf);}\n".encode("utf-16-le"),
        "nested.css": b"g.otf\nx{src:url(url(a);}\ny{src:url();url(b);}",
    }


def ini_seeds():
    return {
        "plain.ini": b"Options\nLanguage\nEnglish\n[Options]\nLanguage=Deutsch\nColor = 3\n",
        "crlf-quoted.ini": b"Window\nTitle\n  'quoted value'  \r\n"
                           b"[Window]\r\nTitle=\"x\"\r\n[Other]\r\nTitle=y",
        "bom.ini": b"\xe6\xa0\x8f\nkey\n\xe5\x80\xbc\n\xef\xbb\xbf[\xe6\xa0\x8f]\nkey=old\n",
        "gb18030.ini": b"\xe8\xae\xbe\xe7\xbd\xae\n\xe9\x94\xae\nv\n"
                       b"[\xc9\xe8\xd6\xc3]\n\xbc\xfc=\xd6\xb5\n[a]\n; comment\nb=c\n",
        "new-section.ini": b"New\nk\nv\n[Old]\nk=1\n[Old]\nj=2",
    }


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, colour_type, rows, extra=b""):
    """An 8-bit PNG; rows are the unfiltered pixel bytes of each row."""
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    pixels = zlib.compress(b"".join(b"\x00" + row for row in rows), 9)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra +
            png_chunk(b"IDAT", pixels) + png_chunk(b"IEND", b""))


def jpeg_segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def grey_jpeg():
    """A baseline 8 x 8 grey JPEG: one block whose coefficients are all zero, coded with two
    Huffman tables of a single one-bit code each (DC difference 0, end of block)."""
    one_code = bytes([1] + [0] * 15)
    return (b"\xff\xd8" +
            jpeg_segment(0xDB, b"\x00" + bytes([1] * 64)) +
            jpeg_segment(0xC0, b"\x08" + struct.pack(">HH", 8, 8) + b"\x01\x01\x11\x00") +
            jpeg_segment(0xC4, b"\x00" + one_code + b"\x00" + b"\x10" + one_code + b"\x00") +
            jpeg_segment(0xDA, b"\x01\x01\x00\x00\x3f\x00") +
            b"\x3f" +  # "0" for the DC difference, "0" for the end of block, then padding
            b"\xff\xd9")


def tiff():
    """A 1 x 1 grey uncompressed TIFF, little-endian."""
    entries = [(256, 3, 1), (257, 3, 1), (258, 3, 8), (259, 3, 1), (262, 3, 1),
               (273, 4, 8 + 2 + 12 * 8 + 4), (278, 3, 1), (279, 4, 1)]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        ifd += struct.pack("<HHII", tag, kind, 1, value)
    return b"II*\x00" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + b"\x80"


def picture_seeds():
    return {
        "rgba.png": png(3, 2, 6, [bytes([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0]),
                                  bytes([255, 255, 255, 255] * 3)]),
        "palette.png": png(2, 2, 3, [b"\x00\x01", b"\x01\x00"],
                           png_chunk(b"PLTE", b"\xff\x00\x00\x00\x00\xff") +
                           png_chunk(b"tRNS", b"\xff\x40")),
        "grey.jpg": grey_jpeg(),
        "red.gif": b"GIF89a\x02\x00\x01\x00\xf0\x00\x00\xff\x00\x00\x00\x00\x00!\xf9\x04\x00"
                   b"\x00\x00\x00\x00,\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x04\x0a\x00;",
        "lossless.webp": bytes.fromhex(
            "5249464634000000574542505650384c270000002f014000101f30ff028222ff47131014f93f9a80"
            "a0e8bae502eca6829ab60d58fc261d11fd8f0300"),
        "lossy.webp": bytes.fromhex(
            "524946463600000057454250565038202a0000009001009d012a0400040002c04c25b00274ba0003"
            "9800feead47ffce25fc91fa05e907d7faeb1ecc70000"),
        "lossy-alpha.webp": bytes.fromhex(
            "524946465e00000057454250565038580a00000010000000010000010000414c5048050000001"
            "0ff8000ff005650382032000000f001009d012a0200020002c04c25a00274ba000308f78a0000fe"
            "f29151980fbd0b0e9ee1fba2fb514ec3ea2220a48c000000"),
        "text.svg": b'<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">'
                    b'<text x="1" y="8">A</text></svg>',
        "grey.tiff": tiff(),
    }


def main():
    for target, seeds in (("fuzz_unzip", book_seeds()),
                          ("fuzz_unpack_pack", book_seeds()),
                          ("fuzz_package_document", package_seeds()),
                          ("fuzz_stylesheet", stylesheet_seeds()),
                          ("fuzz_ini_text", ini_seeds()),
                          ("fuzz_cover_picture", picture_seeds())):
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
