#!/usr/bin/env python3
"""How long quirevale-cli takes to refuse books built to exhaust the disk.

  bench/bomb_timing.py CLI [RUNS]

Builds in a scratch folder (1) a book holding a 1 GiB entry of zeros (about 1 MB packed), and
(2) a book whose Zip64 entry claims 2^64 - 1 bytes, then runs `CLI show` on each RUNS times
(default 5) and prints the fastest and slowest wall-clock time, the exit status, the message and
what was left in the temporary folder. Needs about 1 MB of disk.
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

GIB = 1 << 30


def zeros_book(path):
    """A valid EPUB container whose second entry is 1 GiB of zeros, deflated in a stream."""
    with zipfile.ZipFile(path, "w") as zf:
        zf.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        info = zipfile.ZipInfo("OEBPS/zeros.bin")
        info.compress_type = zipfile.ZIP_DEFLATED
        block = bytes(1 << 20)
        with zf.open(info, "w", force_zip64=True) as out:
            for _ in range(GIB // len(block)):
                out.write(block)


def claim_book(path):
    """One stored entry of one byte whose central record claims 2^64 - 1 bytes (Zip64)."""
    name = b"big.bin"
    data = b"x"
    crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0x21, crc, 1, 1, len(name), 0)
    extra = struct.pack("<HHQ", 1, 8, (1 << 64) - 1)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0x21, crc, 1,
                          0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0, 0) + name + extra
    body = local + name + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0)
    with open(path, "wb") as f:
        f.write(body + central + end)


def time_show(cli, book, runs, scratch):
    times, result = [], None
    for _ in range(runs):
        tmp = tempfile.mkdtemp(dir=scratch)
        start = time.perf_counter()
        result = subprocess.run([cli, "show", book], capture_output=True, text=True,
                                env=dict(os.environ, TMPDIR=tmp))
        times.append(time.perf_counter() - start)
        left = os.listdir(tmp)
    return min(times), max(times), result, left


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    cli = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    with tempfile.TemporaryDirectory() as scratch:
        books = [("1 GiB of zeros", os.path.join(scratch, "zeros.epub"), zeros_book),
                 ("Zip64 claim of 2^64-1 bytes", os.path.join(scratch, "claim.epub"), claim_book)]
        for label, path, make in books:
            make(path)
            fastest, slowest, result, left = time_show(cli, path, runs, scratch)
            print("%s: book %d bytes; show took %.3f s to %.3f s over %d runs; exit %d; "
                  "left in TMPDIR: %s" % (label, os.path.getsize(path), fastest, slowest, runs,
                                          result.returncode, left))
            print("  " + result.stderr.strip().replace("\n", "\n  "))


if __name__ == "__main__":
    main()
