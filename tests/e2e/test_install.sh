#!/usr/bin/env bash
# An installed copy. `cmake --install` into a temporary prefix lays out both executables, the
# program's files, a valid desktop entry (Office and Publishing, EPUB books, books passed with %F)
# named by the window's id, the icon, the AppStream metadata, the compressed manual pages, the bash
# completion of the command line, and the copyright file and changelog. With the prefix made
# read-only, the installed window started the way its menu entry starts it, with a book, shows its
# window without an error box, opens that book into the user's cache folder, builds it into the
# user's documents folder, keeps its settings in the user's config folder and writes nothing into
# the prefix; the installed command line runs too. A file that is not a book, given on the command
# line, is named in an error box. A program folder that cannot be written keeps its settings in the
# user's folders just the same.
#
# When the test runs as the superuser, who may write any folder, the programs run as "nobody".
set -euo pipefail
: "${QV_PROGRAM_DIR:?the program folder}"
: "${QV_BUILD_DIR:?the build folder}"
: "${QV_CMAKE:=cmake}"

source "$(dirname "$0")/window_env.sh"

work=$(mktemp -d)
chmod 755 "$work"
pid=""
trap cleanup_window_test EXIT
start_xvfb "$work"

as_user=()
if [ "$(id -u)" -eq 0 ]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --); fi

# A home folder of its own for each start, owned by the user the programs run as.
new_home() {
  local home="$work/$1"
  mkdir -p "$home"
  if [ ${#as_user[@]} -gt 0 ]; then chown 65534:65534 "$home"; fi
  echo "$home"
}

# Starts the program $2... with HOME=$1 and no XDG folder variables, so the defaults apply.
start_as_user() {
  local home=$1; shift
  (cd "$home" && exec env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME HOME="$home" \
    "${as_user[@]}" "$@") >"$work/log" 2>&1 &
  pid=$!
}

caption="Quirevale Ver1.0.0.5"

# 1. The installed files.
prefix="$work/prefix with space"
"$QV_CMAKE" --install "$QV_BUILD_DIR" --prefix "$prefix" >"$work/log" 2>&1 || fail "cmake --install failed"
for f in bin/quirevale bin/quirevale-cli share/quirevale/default.opf share/quirevale/default.css \
  share/quirevale/images/noCover.jpg share/quirevale/lang/English.ini \
  share/quirevale/lang/Chinese_GB.ini share/icons/hicolor/scalable/apps/quirevale.svg \
  share/metainfo/io.github.quirevale.Quirevale.metainfo.xml share/man/man1/quirevale.1.gz \
  share/man/man1/quirevale-cli.1.gz share/bash-completion/completions/quirevale-cli \
  share/doc/quirevale/copyright share/doc/quirevale/changelog.gz; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/quirevale" ] && [ -x "$prefix/bin/quirevale-cli" ] || fail "executables not executable"
[ ! -e "$prefix/share/quirevale/desktop" ] && [ ! -e "$prefix/share/quirevale/completion" ] ||
  fail "the desktop and completion files went into share/quirevale"
entry="$prefix/share/applications/io.github.quirevale.Quirevale.desktop"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = "\"$prefix/bin/quirevale\" %F" ] || fail "Exec is $(key Exec)"
[ "$(key Categories)" = "Office;Publishing;" ] || fail "Categories is $(key Categories)"
[ "$(key MimeType)" = "application/epub+zip;" ] || fail "MimeType is $(key MimeType)"
[ "$(key Icon)" = quirevale ] || fail "Icon is $(key Icon)"

chmod -R a-w "$prefix"
find "$prefix" | sort >"$work/prefix.before"

# A small book to open, readable by every user.
mkdir -p "$work/books/src/META-INF" "$work/books/src/OPS"
printf 'application/epub+zip' >"$work/books/src/mimetype"
cat >"$work/books/src/META-INF/container.xml" <<'XML'
<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles>
    <rootfile full-path="OPS/content.opf" media-type="application/oebps-package+xml"/>
  </rootfiles>
</container>
XML
cat >"$work/books/src/OPS/content.opf" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="BookId">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:title>Installed Test</dc:title>
    <dc:creator>Ann Author</dc:creator>
    <dc:language>en</dc:language>
    <dc:identifier id="BookId">urn:uuid:6f1c2a9e-2b1d-4c55-9a0e-3e2f1d0c4b5a</dc:identifier>
  </metadata>
  <manifest>
    <item id="text" href="text.xhtml" media-type="application/xhtml+xml"/>
    <item id="css" href="style.css" media-type="text/css"/>
  </manifest>
  <spine>
    <itemref idref="text"/>
  </spine>
</package>
XML
printf '@font-face { font-family: "F"; src:url(res:///media/fonts/FZLTXIHK.ttf); }\n' \
  >"$work/books/src/OPS/style.css"
printf '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body><p>Text.</p></body></html>\n' \
  >"$work/books/src/OPS/text.xhtml"
(cd "$work/books/src" && zip -q -X0 ../book.epub mimetype && zip -q -X -r ../book.epub META-INF OPS)
echo "no book" >"$work/books/notes.txt"
chmod -R a+rX "$work/books"

# Waits up to 30 seconds for the file $1.
wait_for_file() {
  for _ in $(seq 1 150); do
    if [ -e "$1" ]; then return 0; fi
    sleep 0.2
  done
  return 1
}

# 2. The installed window with a book, as the menu entry starts it.
home=$(new_home home1)
start_as_user "$home" "$prefix/bin/quirevale" "$work/books/book.epub"
wait_for_window "$caption" 30 >/dev/null || fail "no window captioned $caption"
sleep 1
if xdotool search --onlyvisible --name '^Quirevale$' >/dev/null 2>&1; then
  fail "a message box appeared at start"
fi
#    The book given is the list's first entry: a click opens it into the user's cache folder,
#    and the build button builds it into the user's documents folder.
window=$(xdotool search --onlyvisible --name "^${caption}\$" | head -n 1)
xdotool mousemove --window "$window" 276 60 click 1
wait_for_file "$home/.cache/quirevale/tmp/book/OPS/content.opf" || fail "the book given was not opened"
sleep 1
xdotool mousemove --window "$window" 828 556 click 1
wait_for_file "$home/Documents/Quirevale/output/book.epub" || fail "the book was not built"
stop_cleanly
[ -f "$home/.config/quirevale/config.ini" ] || fail "no config.ini in the user's config folder"
find "$prefix" | sort >"$work/prefix.after"
diff "$work/prefix.before" "$work/prefix.after" >&2 || fail "the run changed the installed prefix"

# 3. The installed command line.
start_as_user "$home" "$prefix/bin/quirevale-cli" --version
wait "$pid" || fail "quirevale-cli --version failed"
pid=""
grep -qx 'quirevale-cli 1.0.0.5' "$work/log" || fail "quirevale-cli --version printed $(cat "$work/log")"
# It converts a PNG cover with its picture module, installed beside it under lib/.
python3 - "$work/books/cover.png" <<'PY'
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
rows = b"".join(b"\0" + b"\xff\x00\x00" * 8 for _ in range(12))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 12, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
PY
chmod a+r "$work/books/cover.png"
start_as_user "$home" "$prefix/bin/quirevale-cli" edit --cover "$work/books/cover.png" \
  --output-dir "$home/built" "$work/books/book.epub"
wait "$pid" || fail "quirevale-cli edit --cover failed: $(cat "$work/log")"
pid=""
unzip -p "$home/built/book.epub" OPS/images/cover.jpg | head -c 2 | od -An -tx1 | grep -q 'ff d8' ||
  fail "the installed command line wrote no JPEG cover"

# 4. A file that is not a book is named in an error box, which SIGTERM dismisses.
start_as_user "$home" "$prefix/bin/quirevale" "$work/books/notes.txt"
wait_for_window Quirevale 30 >/dev/null || fail "no error box for a file that is not a book"
stop_cleanly

# 5. A program folder that cannot be written.
cp -r "$QV_PROGRAM_DIR" "$work/ro"
rm -rf "$work/ro/tmp" "$work/ro/output" "$work/ro/config.ini"
chmod -R a-w,a+rX "$work/ro"
home=$(new_home home2)
start_as_user "$home" "$work/ro/quirevale"
wait_for_window "$caption" 30 >/dev/null || fail "no window from the read-only program folder"
stop_cleanly
[ -f "$home/.config/quirevale/config.ini" ] || fail "the read-only program folder's settings are lost"
[ ! -e "$work/ro/config.ini" ] || fail "config.ini was written into the read-only program folder"

echo "PASS"
