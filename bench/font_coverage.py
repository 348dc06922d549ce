"""Sizes of books whose fonts were cut down, and whether their fonts still map every character
of the text.

    font_coverage.py ORIGINAL.epub NAME=RESULT.epub...

For each result: its size against the original's, and for each font it carries, its size and
how many characters of the book's text it lacks (0 means every character is still mapped).
"""

import html
import re
import sys
import zipfile

from fontTools.ttLib import TTFont


def text_characters(book):
    chars = set()
    with zipfile.ZipFile(book) as z:
        for name in z.namelist():
            if not name.endswith((".xhtml", ".html", ".htm")):
                continue
            page = z.read(name).decode("utf-8", "replace")
            body = re.sub(r"(?is)<(script|style)\b.*?</\1>", "", page)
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
