#!/usr/bin/env python3
"""Compares a book built by the window with the book it was opened from.

Usage: check_built_epub.py INPUT BUILT TITLE AUTHOR FONT_PATH COVER_FILE

Reads both archives with Python's zipfile and checks that the built one starts with a stored
"mimetype" entry, that its package document holds the given title and author and names the new
cover, that its stylesheet references the given font path, that its images/cover.jpg beside the
package document is the given cover file, that the cover page the guide names shows that file,
and that every other file entry is byte-identical to the input's. Prints each difference and exits with 1 when there is one.
"""
import posixpath
import sys
import xml.etree.ElementTree as ET
import zipfile

OPF = "{http://www.idpf.org/2007/opf}"
DC = "{http://purl.org/dc/elements/1.1/}"
CONTAINER = "{urn:oasis:names:tc:opendocument:xmlns:container}"


def files_of(archive):
    """The file entries (not folders) of an archive, name -> bytes, and the entry list."""
    infos = archive.infolist()
    return {i.filename: archive.read(i) for i in infos if not i.is_dir()}, infos


def main(argv):
    input_path, built_path, title, author, font_path, cover_path = argv[1:7]
    problems = []

    with zipfile.ZipFile(input_path) as z:
        before, _ = files_of(z)
    with zipfile.ZipFile(built_path) as z:
        if z.testzip() is not None:
            problems.append("an entry fails its CRC check")
        after, infos = files_of(z)

    first = infos[0]
    if first.filename != "mimetype" or first.compress_type != zipfile.ZIP_STORED or first.extra:
        problems.append("the first entry is not a stored mimetype without extra field")

    root = ET.fromstring(after["META-INF/container.xml"])
    opf_name = root.find(f"{CONTAINER}rootfiles/{CONTAINER}rootfile").get("full-path")
    opf_dir = posixpath.dirname(opf_name)
    cover_name = posixpath.join(opf_dir, "images/cover.jpg")

    package = ET.fromstring(after[opf_name])
    metadata = package.find(f"{OPF}metadata")
    manifest = package.find(f"{OPF}manifest")
    if metadata.findtext(f"{DC}title") != title:
        problems.append(f"title is {metadata.findtext(f'{DC}title')!r}, not {title!r}")
    if metadata.findtext(f"{DC}creator") != author:
        problems.append(f"author is {metadata.findtext(f'{DC}creator')!r}, not {author!r}")
    items = [i for i in manifest.findall(f"{OPF}item") if i.get("href") == "images/cover.jpg"]
    if len(items) != 1 or items[0].get("media-type") != "image/jpeg":
        problems.append("the manifest does not name images/cover.jpg once, as image/jpeg")
    else:
        cover_id = items[0].get("id")
        markers = [m for m in metadata.findall(f"{OPF}meta") if m.get("name") == "cover"]
        if [m.get("content") for m in markers] != [cover_id]:
            problems.append("the cover marker does not name the new cover item")
        holders = [i.get("id") for i in manifest.findall(f"{OPF}item")
                   if "cover-image" in (i.get("properties") or "").split()]
        if package.get("version", "").startswith("3") and holders != [cover_id]:
            problems.append(f"the cover-image property is on {holders}, not on {cover_id}")

    with open(cover_path, "rb") as f:
        if after.get(cover_name) != f.read():
            problems.append(f"{cover_name} is not the dropped picture")

    sheets = [n for n in after if n.lower().endswith(".css")]
    changed_sheets = [n for n in sheets if after[n] != before.get(n)]
    if len(changed_sheets) != 1 or f"url({font_path});".encode() not in after[changed_sheets[0]]:
        problems.append(f"no stylesheet references {font_path} (changed: {changed_sheets})")

    # The cover page follows the new cover: it names images/cover.jpg relative to itself.
    cover_pages = {posixpath.normpath(posixpath.join(opf_dir, r.get("href").split("#")[0]))
                   for r in package.findall(f"{OPF}guide/{OPF}reference")
                   if r.get("type") == "cover"}
    for page in cover_pages & set(before):
        href = posixpath.relpath(cover_name, posixpath.dirname(page) or ".")
        if f'="{href}"'.encode() not in after.get(page, b""):
            problems.append(f"the cover page {page} does not show {href}")

    expected_names = set(before) | {cover_name}
    if set(after) != expected_names:
        problems.append(f"entries differ: missing {sorted(expected_names - set(after))}, "
                        f"added {sorted(set(after) - expected_names)}")
    for name, data in before.items():
        if name in (opf_name, cover_name) or name in changed_sheets or name in cover_pages:
            continue
        if after.get(name) != data:
            problems.append(f"{name} is not byte-identical to the input's")

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
