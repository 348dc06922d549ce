#!/usr/bin/env python3
"""Makes and inspects ZIP archives with Python's zipfile, for the archive tests.

  zip_helper.py make KIND ARCHIVE SRC   pack every file and folder below SRC (sorted) as KIND:
                                        stored, deflated, descriptor (data descriptors, written
                                        to a stream without seeking) or zip64 (Zip64 fields forced)
  zip_helper.py dump ARCHIVE [SRC]      one line per entry: tab-separated key=value fields of the
                                        central record and of the local header; with SRC, whether
                                        the entry's data equals the file below SRC
"""
import io
import os
import struct
import sys
import zipfile


class Unseekable(io.RawIOBase):
    """A write-only stream that cannot seek, so zipfile writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def walk(src):
    for root, dirs, files in os.walk(src):
        dirs.sort()
        rel = os.path.relpath(root, src)
        if rel != ".":
            yield rel.replace(os.sep, "/") + "/", None
        for f in sorted(files):
            path = os.path.join(root, f)
            yield os.path.relpath(path, src).replace(os.sep, "/"), path


def make(kind, archive, src):
    method = zipfile.ZIP_STORED if kind == "stored" else zipfile.ZIP_DEFLATED
    with open(archive, "wb") as raw:
        out = Unseekable(raw) if kind == "descriptor" else raw
        with zipfile.ZipFile(out, "w", method) as zf:
            for name, path in walk(src):
                if path is None:
                    zf.writestr(zipfile.ZipInfo(name), b"")
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                info = zipfile.ZipInfo.from_file(path, name)
                info.compress_type = method
                with zf.open(info, "w", force_zip64=(kind == "zip64")) as w:
                    w.write(data)


def real_name(info):
    """The name as the writer meant it: zipfile reads names without the UTF-8 flag as cp437."""
    if info.flag_bits & 0x800:
        return info.filename
    raw = info.filename.encode("cp437")
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("gb18030")


def dump(archive, src=None):
    with open(archive, "rb") as f:
        raw = f.read()
    with zipfile.ZipFile(archive) as zf:
        bad = zf.testzip()
        for info in zf.infolist():
            local = struct.unpack("<IHHHHHIIIHH", raw[info.header_offset:info.header_offset + 30])
            fields = [
                ("name", real_name(info)),
                ("made_by", info.create_version),
                ("host", info.create_system),
                ("needed", info.extract_version),
                ("flags", info.flag_bits),
                ("method", info.compress_type),
                ("date_time", "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time),
                ("crc", info.CRC),
                ("compressed", info.compress_size),
                ("size", info.file_size),
                ("extra", len(info.extra)),
                ("comment", len(info.comment)),
                ("internal", info.internal_attr),
                ("external", info.external_attr),
                ("disk", info.volume),
                ("offset", info.header_offset),
                ("local_sig", hex(local[0])),
                ("local_needed", local[1]),
                ("local_flags", local[2]),
                ("local_method", local[3]),
                ("local_crc", local[6]),
                ("local_compressed", local[7]),
                ("local_size", local[8]),
                ("local_extra", local[10]),
                ("test", "bad" if bad == info.filename else "ok"),
            ]
            if src is not None and not info.is_dir():
                with open(os.path.join(src, real_name(info)), "rb") as f:
                    fields.append(("same", "yes" if f.read() == zf.read(info) else "no"))
            print("\t".join("%s=%s" % kv for kv in fields))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) in (3, 4) and sys.argv[1] == "dump":
        dump(sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else None)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
