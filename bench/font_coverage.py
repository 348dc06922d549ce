"""Sizes of books whose fonts were cut down, and whether their fonts still map every character
of the text.

    font_coverage.py ORIGINAL.epub NAME=RESULT.epub...

For each result: its size against the original's, and for each font it carries, its size and
how many characters of the book's text it lacks (0 means every character is still mapped). The
text is what the pages show: the body of each document of the spine.
"""

import html
import posixpath
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

from fontTools.ttLib import TTFont


def spine_pages(z):
    """The archive names of the spine's documents: the pages a reader shows."""
    container = ET.fromstring(z.read("META-INF/container.xml"))
    opf_name = container.find(".//{*}rootfile").get("full-path")
    opf = ET.fromstring(z.read(opf_name))
    folder = posixpath.dirname(opf_name)
    items = {i.get("id"): i.get("href") for i in opf.iter("{http://www.idpf.org/2007/opf}item")}
    return [posixpath.normpath(posixpath.join(folder, items[r.get("idref")]))
            for r in opf.iter("{http://www.idpf.org/2007/opf}itemref") if r.get("idref") in items]


def text_characters(book):
    """The characters the pages show: the body text of the spine's documents (not their head's
    title, nor a navigation document that is no page)."""
    chars = set()
    with zipfile.ZipFile(book) as z:
        for name in spine_pages(z):
            page = z.read(name).decode("utf-8", "replace")
            body = re.sub(r"(?is)^.*?<body\b", "<body", page)
            body = re.sub(r"(?is)<(script|style)\b.*?</\1>", "", body)
            body = re.sub(r"(?s)<!--.*?-->", "", body)
            body = html.unescape(re.sub(r"(?s)<[^>]*>", "", body))
            chars.update(c for c in body if not c.isspace())
    return chars


def fonts(book):
    with zipfile.ZipFile(book) as z:
        for name in z.namelist():
            if name.lower().endswith((".ttf", ".otf")):
                yield name, z.read(name)


def main():
    original = sys.argv[1]
    wanted = text_characters(original)
    import io
    import os

    base = os.path.getsize(original)
    print(f"{'book':<14} {'bytes':>10} {'of original':>12}  fonts")
    for arg in ["original=" + original] + sys.argv[2:]:
        label, path = arg.split("=", 1)
        size = os.path.getsize(path)
        parts = []
        for name, data in fonts(path):
            cmap = TTFont(io.BytesIO(data), fontNumber=0).getBestCmap() or {}
            missing = sum(1 for c in wanted if ord(c) not in cmap)
            parts.append(f"{name} {len(data)} bytes, {missing} of {len(wanted)} characters missing")
        print(f"{label:<14} {size:>10} {size / base:>11.1%}  " + "; ".join(parts))


if __name__ == "__main__":
    main()
