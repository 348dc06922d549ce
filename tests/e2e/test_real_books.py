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

Books whose fonts other tools embedded: calibre's --embed-font-family (four plain faces), calibre's
conversion of a book whose font was scrambled the IDPF way (calibre scrambles it again, the Adobe
way, with the key of the UUID it gives the book), and pandoc's --epub-embed-font. Their fonts are
listed with the family fontTools reads from each font once unscrambled; a title and identifier
edit, a cut of the fonts and a font embedded beside them each leave fonts that fontTools reads with
the key the built book names, and a book that epubcheck and calibre read as they read the input.
"""

import hashlib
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
                      epubcheck_problems, idpf_scrambled, write)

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


# Fonts embedded by other tools.

SANS_FONT_CSS = ('@font-face { font-family: "DejaVu Sans"; src: url("../fonts/DejaVuSans.ttf"); }\n'
                 'body { font-family: "DejaVu Sans", sans-serif; }\n')
EMBEDDED_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"
IDPF_ALGORITHM = "http://www.idpf.org/2008/embedding"
ADOBE_ALGORITHM = "http://ns.adobe.com/pdf/enc#RC"
OPF_NS = "http://www.idpf.org/2007/opf"
DC_NS = "http://purl.org/dc/elements/1.1/"


def pandoc_font_book(folder, name, font_css=SANS_FONT_CSS):
    """A pandoc EPUB 3 book whose stylesheet gives the body the DejaVu Sans it embeds."""
    md = write(os.path.join(folder, "src", "font.md"), BOOK_MD)
    css = write(os.path.join(folder, "src", "font.css"), font_css)
    out = os.path.join(folder, name)
    subprocess.run(["pandoc", "-t", "epub3", "--metadata", "title=Embedded by pandoc", "--metadata",
                    "author=Ann Bee", "--metadata", "lang=en", "--css", css,
                    "--epub-embed-font=" + FONT_FILE, "-o", out, md], check=True)
    return out


def calibre_font_family_book(folder, name):
    """calibre's conversion of a pandoc book with the DejaVu Sans family embedded: a font file per
    face, in plain, and @font-face rules in its page_styles.css."""
    source = pandoc_book(folder, "calibre-family-source.epub", "epub3")
    out = os.path.join(folder, name)
    subprocess.run(["ebook-convert", source, out, "--embed-font-family", "DejaVu Sans"],
                   check=True, capture_output=True, timeout=600)
    return out


def idpf_scrambled_book(source, out):
    """source with every font of its manifest scrambled the IDPF way, with the key of its unique
    identifier, and listed in META-INF/encryption.xml."""
    with zipfile.ZipFile(source) as z:
        opf_entry, opf = package_of(z)
        unique, _ = identifiers_of(opf)
        fonts = [e for e in z.namelist() if e.lower().endswith((".ttf", ".otf"))]
        with zipfile.ZipFile(out, "w") as o:
            for info in z.infolist():
                data = z.read(info)
                if info.filename in fonts:
                    data = idpf_scrambled(data, unique)
                o.writestr(info, data, compress_type=info.compress_type)
            o.writestr("META-INF/encryption.xml", (
                '<?xml version="1.0" encoding="UTF-8"?>\n'
                '<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" '
                'xmlns:enc="http://www.w3.org/2001/04/xmlenc#">' + "".join(
                    '<enc:EncryptedData><enc:EncryptionMethod Algorithm="' + IDPF_ALGORITHM +
                    '"/><enc:CipherData><enc:CipherReference URI="' + f + '"/></enc:CipherData>'
                    '</enc:EncryptedData>' for f in fonts) + "</encryption>\n"),
                compress_type=zipfile.ZIP_DEFLATED)
    return out


def calibre_rescrambled_book(folder, name):
    """calibre's conversion of a pandoc book whose font is scrambled the IDPF way: calibre
    unscrambles it on reading and scrambles it again on writing, the Adobe way."""
    plain = pandoc_font_book(folder, "rescramble-plain.epub")
    source = idpf_scrambled_book(plain, os.path.join(folder, "rescramble-source.epub"))
    out = os.path.join(folder, name)
    subprocess.run(["ebook-convert", source, out], check=True, capture_output=True, timeout=600)
    return out


# Books with fonts other tools embedded: (name, what must be installed, maker, the fonts' entries
# and scrambling algorithms the tool is known to write, "" for a plain font).
FONT_BOOKS = [
    ("calibre-family.epub", ["pandoc", "ebook-convert"], calibre_font_family_book,
     {"fonts/DejaVu-Sans.ttf": "", "fonts/DejaVu-Sans-Bold.ttf": "",
      "fonts/DejaVu-Sans-Oblique.ttf": "", "fonts/DejaVu-Sans-Bold-Oblique.ttf": ""}),
    ("calibre-scrambled.epub", ["pandoc", "ebook-convert"], calibre_rescrambled_book,
     {"EPUB/fonts/DejaVuSans.ttf": ADOBE_ALGORITHM}),
    ("pandoc-font.epub", ["pandoc"], pandoc_font_book, {"EPUB/fonts/DejaVuSans.ttf": ""}),
]


def package_of(z):
    """The entry of an open book's package document, and the document."""
    container = ET.fromstring(z.read("META-INF/container.xml"))
    entry = container.find(".//{urn:oasis:names:tc:opendocument:xmlns:container}rootfile").get(
        "full-path")
    return entry, ET.fromstring(z.read(entry))


def identifiers_of(opf):
    """The package's unique identifier, and the identifier a reader takes the Adobe key from: the
    first that names the uuid scheme or is a urn:uuid: URN."""
    unique_id = opf.get("unique-identifier")
    unique, uuid = None, None
    for e in opf.iter("{%s}identifier" % DC_NS):
        text = (e.text or "").strip()
        if e.get("id") == unique_id and unique is None:
            unique = e.text or ""
        scheme = next((v for k, v in e.attrib.items() if k.endswith("scheme")), "")
        if uuid is None and (scheme.lower() == "uuid" or text.lower().startswith("urn:uuid:")):
            uuid = text
    return unique, uuid


def book_fonts(archive):
    """The fonts of a book's manifest: entry -> (algorithm, or "" when plain; the font's bytes
    unscrambled with the key the book gives that algorithm)."""
    with zipfile.ZipFile(archive) as z:
        opf_entry, opf = package_of(z)
        unique, uuid = identifiers_of(opf)
        algorithms = {}
        if "META-INF/encryption.xml" in z.namelist():
            enc = ET.fromstring(z.read("META-INF/encryption.xml"))
            for data in enc.iter("{http://www.w3.org/2001/04/xmlenc#}EncryptedData"):
                method = data.find("{http://www.w3.org/2001/04/xmlenc#}EncryptionMethod")
                ref = data.find(".//{http://www.w3.org/2001/04/xmlenc#}CipherReference")
                algorithms[ref.get("URI")] = method.get("Algorithm")
        base = os.path.dirname(opf_entry)
        fonts = {}
        for item in opf.iter("{%s}item" % OPF_NS):
            entry = os.path.normpath(os.path.join(base, item.get("href")))
            if not entry.lower().endswith((".ttf", ".otf")):
                continue
            data = z.read(entry)
            algorithm = algorithms.get(entry, "")
            if algorithm == IDPF_ALGORITHM:
                key = hashlib.sha1("".join(unique.split()).encode("utf-8")).digest()
                data = bytes(b ^ key[i % 20] for i, b in enumerate(data[:1040])) + data[1040:]
            elif algorithm == ADOBE_ALGORITHM:
                key = bytes.fromhex(re.sub(r"[^0-9a-fA-F]", "", uuid.split(":")[-1]))
                data = bytes(b ^ key[i % 16] for i, b in enumerate(data[:1024])) + data[1024:]
            else:
                assert not algorithm, algorithm
            fonts[entry] = (algorithm, data)
    return fonts


FONT_FACTS_SCRIPT = r"""
import io, json, sys
from fontTools.ttLib import TTFont
out = []
for path in sys.argv[1:]:
    # Every table read, each checked against its checksum: a byte scrambled with a wrong key
    # anywhere in them fails.
    font = TTFont(path, checkChecksums=2)
    font.ensureDecompiled()
    name = font["name"]
    family = name.getDebugName(16) or name.getDebugName(1)
    out.append({"family": family, "glyphs": font["maxp"].numGlyphs,
                "cmap": sorted(font.getBestCmap())})
print(json.dumps(out))
"""


def fonttools_python():
    """A Python that has fontTools: this one, else Debian's; None when neither has it."""
    for python in (sys.executable, "/usr/bin/python3"):
        if python and os.path.exists(python) and subprocess.run(
                [python, "-c", "import fontTools.ttLib"], capture_output=True).returncode == 0:
            return python
    return None


def font_facts(python, fonts):
    """What fontTools reads from each font (bytes): family, glyph count and the characters its
    cmap maps. A font fontTools cannot read fails the test."""
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for i, data in enumerate(fonts):
            paths.append(os.path.join(folder, "%d.ttf" % i))
            with open(paths[-1], "wb") as f:
                f.write(data)
        r = subprocess.run([python, "-c", FONT_FACTS_SCRIPT, *paths], capture_output=True,
                           timeout=300)
    if r.returncode != 0:
        raise AssertionError("fontTools cannot read a font:\n" +
                             r.stderr.decode("utf-8", "replace")[-2000:])
    return [dict(f, cmap={chr(c) for c in f["cmap"]}) for f in json.loads(r.stdout)]


def body_text(archive):
    """The characters of the text in the body of every page of the spine."""
    with tempfile.TemporaryDirectory() as unpacked:
        with zipfile.ZipFile(archive) as z:
            z.extractall(unpacked)
        _, pages = spine_pages(unpacked)
        chars = set()
        for page in pages:
            body = ET.parse(page).getroot().find("{http://www.w3.org/1999/xhtml}body")
            if body is not None:
                chars |= set("".join(body.itertext()))
    return {c for c in chars if c not in "\r\n\t"}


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


class FontBooksTest(CliTestCase):
    """The books of FONT_BOOKS, each made once for all the tests of the class."""

    ebook_meta = RealBooksTest.ebook_meta

    @classmethod
    def setUpClass(cls):
        cls._books_dir = tempfile.TemporaryDirectory(prefix="qv-font-books-")
        cls.books = {}
        cls.checked = {}
        cls.python = fonttools_python()

    @classmethod
    def tearDownClass(cls):
        cls._books_dir.cleanup()

    def font_books(self):
        """The names of FONT_BOOKS and the entries and algorithms each tool writes. Without
        fontTools there is nothing to judge the fonts with."""
        if self.python is None:
            self.skipTest("fontTools is not installed (python3-fonttools)")
        return [(name, expected) for name, _, _, expected in FONT_BOOKS]

    def font_book(self, name):
        """The book of FONT_BOOKS of that name, made on first use; the (sub)test is skipped when a
        tool that makes it is missing."""
        tools, make = next((t, m) for n, t, m, _ in FONT_BOOKS if n == name)
        lacking = missing_tools(tools)
        if lacking:
            self.skipTest(name + " needs " + ", ".join(lacking))
        if name not in self.books:
            folder = os.path.join(self._books_dir.name, name + ".d")
            os.makedirs(folder)
            self.books[name] = make(folder, name)
        return self.books[name]

    def epubcheck_of(self, book):
        if book not in self.checked:
            self.checked[book] = epubcheck_ids(book)
        return self.checked[book]

    def show(self, book):
        r = self.run_cli("show", "--json", book)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)[0]

    def edit(self, book, *args):
        """The book built by edit with args, checked against its input by epubcheck and read by
        calibre's ebook-meta where installed."""
        out = os.path.join(self.dir, "out")
        r = self.run_cli("edit", *args, "--output-dir", out, book)
        self.assertEqual(r.returncode, 0, r.stderr)
        built = os.path.join(out, os.path.basename(book))
        self.assertLessEqual(epubcheck_ids(built), self.epubcheck_of(book))
        meta = self.ebook_meta(built)
        if meta is not None:
            self.assertEqual(meta.get("Title"), self.show(built)["title"])
        return built

    def assert_fonts_read_as_before(self, book, built):
        """Each font of book is in built, scrambled as it was, and fontTools reads it with the key
        built names as it read the font of book: the same family, glyph count and cmap."""
        before, after = book_fonts(book), book_fonts(built)
        self.assertEqual(sorted(after), sorted(before))
        self.assertEqual({e: a for e, (a, _) in after.items()},
                         {e: a for e, (a, _) in before.items()})
        entries = sorted(before)
        self.assertEqual(font_facts(self.python, [after[e][1] for e in entries]),
                         font_facts(self.python, [before[e][1] for e in entries]))
        # Compared as a whole, not printed: the bytes of a font say nothing on a failure.
        for entry in entries:
            self.assertTrue(after[entry][1] == before[entry][1], entry)

    def test_show_lists_each_font_with_its_family_and_scrambling(self):
        for name, expected in self.font_books():
            with self.subTest(book=name):
                book = self.font_book(name)
                fonts = book_fonts(book)
                # The tool wrote what it is known to write.
                self.assertEqual({e: a for e, (a, _) in fonts.items()}, expected)
                entries = sorted(fonts)
                facts = font_facts(self.python, [fonts[e][1] for e in entries])
                self.assertEqual({f["family"] for f in facts}, {"DejaVu Sans"})
                shown = self.show(book)
                self.assertEqual(
                    sorted((f["file"], f["family"], f["size"], f["scrambled"])
                           for f in shown["fonts"]),
                    [(e, f["family"], len(fonts[e][1]), bool(fonts[e][0]))
                     for e, f in zip(entries, facts)])
                r = self.run_cli("show", book)
                self.assertEqual(r.returncode, 0, r.stderr)
                for entry, (algorithm, data) in fonts.items():
                    how = {"": "not scrambled", IDPF_ALGORITHM: "scrambled (IDPF)",
                           ADOBE_ALGORITHM: "scrambled (Adobe)"}[algorithm]
                    self.assertIn("    %s: DejaVu Sans, %d bytes, %s\n" % (entry, len(data), how),
                                  r.stdout.decode("utf-8"))

    def test_title_and_identifier_edit_leaves_the_fonts_readable(self):
        for name, _ in self.font_books():
            with self.subTest(book=name):
                book = self.font_book(name)
                built = self.edit(book, "--title", "Fonts Kept", "--identifier",
                                  "isbn:9780306406157", "--identifier",
                                  "uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")
                shown = self.show(built)
                self.assertEqual(shown["title"], "Fonts Kept")
                self.assertIn("isbn:9780306406157", shown["identifiers"])
                self.assert_fonts_read_as_before(book, built)
                self.assertEqual([f["family"] for f in shown["fonts"]],
                                 [f["family"] for f in self.show(book)["fonts"]])

    def test_subset_fonts_cuts_each_font_to_the_pages_text(self):
        for name, _ in self.font_books():
            with self.subTest(book=name):
                book = self.font_book(name)
                built = self.edit(book, "--subset-fonts")
                before, after = book_fonts(book), book_fonts(built)
                self.assertEqual({e: a for e, (a, _) in after.items()},
                                 {e: a for e, (a, _) in before.items()})
                text = body_text(built)
                self.assertIn("w", text)
                entries = sorted(before)
                facts = font_facts(self.python, [after[e][1] for e in entries])
                for entry, fact in zip(entries, facts):
                    self.assertLess(len(after[entry][1]), len(before[entry][1]) // 4, entry)
                    self.assertEqual(fact["family"], "DejaVu Sans", entry)
                    self.assertLessEqual(text, fact["cmap"], entry)
                shown = self.show(built)
                self.assertEqual(sorted((f["file"], f["size"], f["scrambled"])
                                        for f in shown["fonts"]),
                                 [(e, len(after[e][1]), bool(after[e][0])) for e in entries])

    def test_a_font_embedded_beside_them_is_the_one_the_pages_take(self):
        if not os.path.exists(EMBEDDED_FONT):
            self.skipTest(EMBEDDED_FONT + " is not installed")
        judge = shutil.which("chromium")
        for name, _ in self.font_books():
            with self.subTest(book=name):
                book = self.font_book(name)
                built = self.edit(book, "--embed-font", EMBEDDED_FONT)
                old = book_fonts(book)
                fonts = book_fonts(built)
                new = sorted(set(fonts) - set(old))
                self.assertEqual(len(new), 1, sorted(fonts))
                self.assertEqual(fonts[new[0]][0], "")
                facts = font_facts(self.python, [fonts[new[0]][1]])[0]
                self.assertEqual(facts["family"], "DejaVu Serif")
                self.assertLessEqual(body_text(built), facts["cmap"])
                shown = self.show(built)
                self.assertIn((new[0], "DejaVu Serif", len(fonts[new[0]][1]), False),
                              [(f["file"], f["family"], f["size"], f["scrambled"])
                               for f in shown["fonts"]])
                # The fonts the tool embedded stay as they were.
                for entry, (algorithm, data) in old.items():
                    self.assertEqual(fonts[entry], (algorithm, data), entry)
                if not judge:
                    continue
                unpacked = os.path.join(self.dir, name + ".judged")
                with zipfile.ZipFile(built) as z:
                    z.extractall(unpacked)
                _, pages = spine_pages(unpacked)
                judged = 0
                for page in pages:
                    with open(page, encoding="utf-8") as f:
                        if "<p" not in f.read():
                            continue
                    self.assertEqual(computed_families(page), ["DejaVu Serif"] * 2, page)
                    judged += 1
                self.assertGreater(judged, 0)


def main():
    if not os.access(CLI, os.X_OK):
        print(f"no executable at {CLI}")
        return 1
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                               for case in (RealBooksTest, FontBooksTest))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len({test.id() for test, _ in result.failures + result.errors})
    print(f"{result.testsRun - failed - len(result.skipped)} passed, {failed} failed"
          f", {len(result.skipped)} skipped")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
