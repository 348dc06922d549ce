#!/usr/bin/env bash
# Times Quirevale against common archivers on the same books, in one run, side by side.
#
#   bench/compare.sh BUILD_DIR [--runs N] [--big] [--keep DIR]
#
# The books are made here, the same bytes every time (given the same pandoc and ImageMagick):
#   novel     pandoc EPUB of 290 chapters of generated prose: 298 entries, 1.6 MB unpacked
#   long      pandoc EPUB of 60 long chapters: 68 entries, 4.6 MB unpacked
#   pictures  pandoc EPUB of 46 pages, each a 1000x1400 JPEG of seeded noise (ImageMagick
#             "convert -seed N ... +noise Random"): 100 entries, 40.5 MB
#   huge      (--big only) the picture pages repeated 27 times: about 1.1 GB; also prints the
#             peak resident memory of packing and unpacking it
#   cjk       pandoc EPUB of 40 Chinese chapters carrying Noto Sans CJK SC whole (16 MB, CFF
#             outlines), when the Noto CJK fonts and fontTools are installed
#   cjk-ttf   the same carrying WenQuanYi Micro Hei whole (5 MB, TrueType outlines)
#
# Each case runs the two commands in turn, A B A B ..., N times each (default 5) after one
# warm-up, and prints both medians (wall milliseconds) and the median of the pair ratios A/B.
# Peers: unzip -q, unzip -p of the package document, cp, zip -X -6 -r, Python's zipfile
# (python3 -m zipfile) and ebook-meta when it is installed. The window's opening of the long novel
# is timed alone, by window_open_bench, when the window was built. Needs bash 5, pandoc, ImageMagick's convert, unzip, zip and python3.
set -euo pipefail

usage() {
  echo "usage: compare.sh BUILD_DIR [--runs N] [--big] [--keep DIR] [--fonts-only]" >&2
  exit 2
}

build=${1:-}
[ -n "$build" ] || usage
shift
runs=5
big=0
keep=
fonts_only=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:?}; shift 2 ;;
    --big) big=1; shift ;;
    --keep) keep=${2:?}; shift 2 ;;
    --fonts-only) fonts_only=1; shift ;;  # the CJK font cases alone, which need no zip_bench
    *) usage ;;
  esac
done

qvzip=$(realpath -m "$build/bench/zip_bench")
qvcli=$(realpath -m "$build/Quirevale/quirevale-cli")
[ "$fonts_only" = 1 ] && qvzip=$qvcli
for tool in "$qvzip" "$qvcli"; do
  [ -x "$tool" ] || { echo "missing $tool: build the zip_bench and quirevale-cli targets" >&2; exit 2; }
done
for tool in pandoc convert unzip zip python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work=$(realpath "$keep")
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
corpus=$work/corpus
scratch=$work/scratch
mkdir -p "$corpus" "$scratch"

# ---------------------------------------------------------------------------- the books

# Prose from a fixed word list and a Park-Miller generator (the same in every awk).
prose() {  # chapters words_per_chapter
  awk -v chapters="$1" -v words="$2" 'BEGIN {
    n = split("the of and a to in was he it that his her she with had as for on at by but " \
              "from they not which were one all be this their there an or said when would " \
              "river lantern morning quiet harbour letter winter garden window stranger " \
              "carriage mountain whisper silver promise shadow village candle orchard", w, " ")
    x = 20240613
    for (c = 1; c <= chapters; c++) {
      printf "# Chapter %d\n\n", c
      for (i = 1; i <= words; i++) {
        x = (x * 16807) % 2147483647
        printf "%s%s", w[x % n + 1], (x % 97 == 0 ? ".\n\n" : (x % 13 == 0 ? ", " : " "))
      }
      printf ".\n\n"
    }
  }'
}

# A reproducible pandoc EPUB: fixed identifier and dates.
epub() {  # out.epub markdown_file
  (cd "$(dirname "$2")" &&
    SOURCE_DATE_EPOCH=1700000000 pandoc "$(basename "$2")" -o "$1" --epub-chapter-level=1 \
      --metadata title="Bench Book" --metadata author="A. Writer" \
      --metadata identifier=urn:uuid:00000000-0000-4000-8000-000000000001 \
      --metadata date=2023-11-14)
}

picture_pages() {  # folder count
  mkdir -p "$1"
  for ((i = 1; i <= $2; i++)); do
    local page
    page=$(printf '%s/page%03d.jpg' "$1" "$i")
    [ -f "$page" ] || convert -seed "$i" -size 1000x1400 xc:gray +noise Random -quality 85 "$page"
  done
}

picture_book() {  # out.epub pages copies
  local src=$corpus/src-$(basename "$1" .epub)
  mkdir -p "$src"
  picture_pages "$corpus/pages" "$2"
  : >"$src/book.md"
  for ((c = 1; c <= $3; c++)); do
    for ((i = 1; i <= $2; i++)); do
      local name
      name=$(printf 'p%03d-%03d.jpg' "$c" "$i")
      ln -f "$corpus/pages/$(printf 'page%03d.jpg' "$i")" "$src/$name"
      printf '# Page %d.%d\n\n![](%s)\n\n' "$c" "$i" "$name" >>"$src/book.md"
    done
  done
  epub "$1" "$src/book.md"
}

make_books() {
  if [ ! -f "$corpus/novel.epub" ]; then
    mkdir -p "$corpus/src-novel" "$corpus/src-long"
    prose 290 800 >"$corpus/src-novel/book.md"
    epub "$corpus/novel.epub" "$corpus/src-novel/book.md"
    prose 60 14000 >"$corpus/src-long/book.md"
    epub "$corpus/long.epub" "$corpus/src-long/book.md"
  fi
  [ -f "$corpus/pictures.epub" ] || picture_book "$corpus/pictures.epub" 46 1
  if [ "$big" = 1 ] && [ ! -f "$corpus/huge.epub" ]; then
    picture_book "$corpus/huge.epub" 46 27
  fi
  for book in novel long pictures huge; do
    [ -f "$corpus/$book.epub" ] || continue
    rm -rf "$corpus/$book"
    unzip -q "$corpus/$book.epub" -d "$corpus/$book"
  done
}

# ---------------------------------------------------------------------------- timing

# Runs "$@" with its output thrown away; prints the wall time in microseconds. The clock is
# bash's own (EPOCHREALTIME), so reading it starts no process that the time would include.
timed() {
  local start end
  start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=${EPOCHREALTIME/[.,]/}
  echo $((10#$end - 10#$start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2) }'; }

# compare LABEL PREP "A command" "B command": PREP runs untimed before every run; all three are
# strings run by eval, so they may use shell syntax.
compare() {
  local label=$1 prep=$2 a=$3 b=$4 i ta tb
  local -a as=() bs=() ratios=()
  eval "$prep"
  eval "$a" >/dev/null 2>&1 || { echo "failed: $a" >&2; exit 1; }
  eval "$prep"
  eval "$b" >/dev/null 2>&1 || { echo "failed: $b" >&2; exit 1; }
  for ((i = 0; i < runs; i++)); do
    eval "$prep"
    ta=$(timed eval "$a") || exit 1
    eval "$prep"
    tb=$(timed eval "$b") || exit 1
    as+=("$ta")
    bs+=("$tb")
    ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f", a / b }')")
  done
  local ma mb mr
  ma=$(printf '%s\n' "${as[@]}" | median)
  mb=$(printf '%s\n' "${bs[@]}" | median)
  mr=$(printf '%s\n' "${ratios[@]}" | median)
  awk -v l="$label" -v a="$ma" -v b="$mb" -v r="$mr" \
    'BEGIN { printf "%-46s %9.1f %9.1f %7.2fx\n", l, a / 1000, b / 1000, r }'
}

# Peak resident size in KiB of one run, from /usr/bin/time when it is there.
peak_kib() {
  [ -x /usr/bin/time ] || { echo "n/a"; return; }
  /usr/bin/time -v "$@" 2>"$scratch/time.txt" >/dev/null
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt"
}

# ---------------------------------------------------------------------------- the cases

# Also lets the disk catch up, so that no run pays for the writes of the one before.
clean_out() {
  rm -rf "$scratch/out" "$scratch/out.zip" "$scratch/out.epub" "$scratch/edit"
  sync
}

pack_cases() {  # book
  local src=$corpus/$1
  compare "pack $1: Quirevale / zip -X -6 -r" clean_out \
    "$qvzip pack $src $scratch/out.epub" \
    "cd $src && zip -X -6 -r -q $scratch/out.zip mimetype . && cd - >/dev/null"
  compare "pack $1: Quirevale / python zipfile" clean_out \
    "$qvzip pack $src $scratch/out.epub" \
    "cd $src && python3 -m zipfile -c $scratch/out.zip * && cd - >/dev/null"
}

unpack_cases() {  # book
  local book=$corpus/$1.epub
  compare "unpack $1: Quirevale / unzip -q" clean_out \
    "$qvzip unpack $book $scratch/out" "unzip -q $book -d $scratch/out"
  compare "unpack $1: Quirevale / python zipfile" clean_out \
    "$qvzip unpack $book $scratch/out" "python3 -m zipfile -e $book $scratch/out"
}

# A title edit: Quirevale's edit against what a script does with the common tools (unpack,
# change the package document, pack again) and against ebook-meta when installed.
edit_cases() {  # book
  local book=$corpus/$1.epub
  compare "edit --title $1: Quirevale / unzip+sed+zip" clean_out \
    "$qvcli edit --title 'New Title' --output-dir $scratch/edit $book" \
    "unzip -q $book -d $scratch/out && sed -i 's|<dc:title[^>]*>[^<]*<|<dc:title>New Title<|' $scratch/out/EPUB/content.opf && cd $scratch/out && zip -X -6 -r -q $scratch/out.zip mimetype . && cd - >/dev/null"
  if command -v ebook-meta >/dev/null; then
    compare "edit --title $1: Quirevale / ebook-meta -t" "edit_copy $1" \
      "$qvcli edit --title 'New Title' --output-dir $scratch/edit $book" \
      "ebook-meta $scratch/copy.epub -t 'New Title'"
  else
    echo "edit --title $1: ebook-meta not installed, skipped"
  fi
}
# Every field but the title and the cover written at once against a title edit: both rewrite
# the package document alone and copy the pictures as they are, so the ratio should stay near 1.
field_cases() {  # book
  local book=$corpus/$1.epub
  compare "edit fields $1: every field / --title" clean_out \
    "$qvcli edit --title-sort T --authors 'A & B' --author-sort 'A, X & B, Y' --series S --index 2 --language fr --publisher P --date 2024-05-01 --comments C --tags 'a, b' --isbn 9780306406157 --output-dir $scratch/edit $book" \
    "$qvcli edit --title 'New Title' --output-dir $scratch/edit $book"
}
# Building a book opened and left as it was: the time to beat is unpacking it alone.
rebuild_cases() {  # book
  local book=$corpus/$1.epub
  compare "edit (no change) $1: Quirevale / unzip -q" clean_out \
    "$qvcli edit --output-dir $scratch/edit $book" "unzip -q $book -d $scratch/out"
}

edit_copy() { clean_out; cp "$corpus/$1.epub" "$scratch/copy.epub" 2>/dev/null || true; }

# Opening is what the window does first: unpack and read the package document and stylesheet.
open_cases() {  # book
  local book=$corpus/$1.epub
  compare "open (show) $1: Quirevale / unzip -q" clean_out \
    "$qvcli show $book" "unzip -q $book -d $scratch/out"
}

# What a book's size should not change: show against reading the package document alone, and a
# title edit against a plain copy of the book.
size_cases() {  # book
  local book=$corpus/$1.epub
  compare "show $1: Quirevale / unzip -p OPF" : \
    "$qvcli show $book" "unzip -p $book EPUB/content.opf"
  compare "edit --title $1: Quirevale / cp" clean_out \
    "$qvcli edit --title 'New Title' --output-dir $scratch/edit $book" \
    "cp $book $scratch/out.epub"
}

huge_cases() {
  local pack unpack
  compare "pack huge: Quirevale / zip -X -6 -r" clean_out \
    "$qvzip pack $corpus/huge $scratch/out.epub" \
    "cd $corpus/huge && zip -X -6 -r -q $scratch/out.zip mimetype . && cd - >/dev/null"
  compare "unpack huge: Quirevale / unzip -q" clean_out \
    "$qvzip unpack $corpus/huge.epub $scratch/out" "unzip -q $corpus/huge.epub -d $scratch/out"
  clean_out
  pack=$(peak_kib "$qvzip" pack "$corpus/huge" "$scratch/out.epub")
  unpack=$(peak_kib "$qvzip" unpack "$corpus/huge.epub" "$scratch/out")
  echo "huge book peak resident KiB: pack $pack, unpack $unpack"
  size_cases huge
  edit_cases huge
  local edit
  clean_out
  edit=$(peak_kib "$qvcli" edit --title 'New Title' --output-dir "$scratch/edit" "$corpus/huge.epub")
  echo "huge book peak resident KiB: edit --title $edit"
}

# fontTools comes with Debian's Python (python3-fonttools), which may not be the first python3.
fontpy=/usr/bin/python3
[ -x "$fontpy" ] || fontpy=python3

# A Chinese book carrying a whole CJK font, as books that embed their font do: pandoc embeds it
# and the stylesheet names it for the body.
cjk_book() {  # name font.ttc face family extension
  local name=$1 font=$2 face=$3 family=$4 ext=$5 src=$corpus/src-$1 file
  [ -f "$font" ] || return 0
  "$fontpy" -c "import fontTools" 2>/dev/null || return 0
  [ -f "$corpus/$name.epub" ] && return 0
  mkdir -p "$src"
  file=${family// /}.$ext
  "$fontpy" -c 'import sys; from fontTools.ttLib import TTCollection
TTCollection(sys.argv[1]).fonts[int(sys.argv[2])].save(sys.argv[3])' "$font" "$face" "$src/$file"
  printf '@font-face { font-family: "%s"; src: url(../fonts/%s); }\nbody { font-family: "%s", serif; }\n' \
    "$family" "$file" "$family" >"$src/cjk.css"
  awk 'BEGIN {
    n = split("河 灯 早 静 港 信 冬 园 窗 客 车 山 语 银 诺 影 村 烛 果 的 了 在 是 他 她 说 我 们 有 不 这 个 来 到 时 大 上 中 人 天 水 风 雨 花 月 夜 明 心", w, " ")
    x = 20240613
    for (c = 1; c <= 40; c++) {
      printf "# 第%d章\n\n", c
      for (i = 1; i <= 3000; i++) {
        x = (x * 16807) % 2147483647
        printf "%s%s", w[x % n + 1], (x % 97 == 0 ? "。\n\n" : (x % 13 == 0 ? "，" : ""))
      }
      printf "。\n\n"
    }
  }' >"$src/book.md"
  (cd "$src" && SOURCE_DATE_EPOCH=1700000000 pandoc book.md -o "$corpus/$name.epub" \
    --epub-chapter-level=1 --css cjk.css --epub-embed-font="$file" \
    --metadata title="基准书" --metadata author="作者" --metadata lang=zh-CN \
    --metadata identifier=urn:uuid:00000000-0000-4000-8000-000000000002 \
    --metadata date=2023-11-14)
}

# Cutting the embedded font down to the book's characters, against calibre's ebook-polish; then
# the sizes of both results, and whether every character of the text is still in each font.
font_cases() {  # book
  local book=$1
  if [ ! -f "$corpus/$book.epub" ]; then
    echo "subset fonts $book: fontTools or the CJK fonts not installed, skipped"
    return
  fi
  if ! command -v ebook-polish >/dev/null; then
    echo "subset fonts $book: ebook-polish not installed, skipped"
    return
  fi
  compare "subset fonts $book: Quirevale / ebook-polish" clean_out \
    "$qvcli edit --subset-fonts --output-dir $scratch/edit $corpus/$book.epub" \
    "ebook-polish --subset-fonts $corpus/$book.epub $scratch/out.epub"
  # Each run clears the last one's output: Quirevale's book is made once more, untimed.
  "$qvcli" edit --subset-fonts --output-dir "$scratch/edit" "$corpus/$book.epub" >/dev/null
  "$fontpy" "$(dirname "$0")/font_coverage.py" "$corpus/$book.epub" \
    "Quirevale=$scratch/edit/$book.epub" "ebook-polish=$scratch/out.epub"
}

[ "$fonts_only" = 1 ] || make_books
# Noto Sans CJK SC is a CFF font (ebook-polish leaves those whole); WenQuanYi Micro Hei has
# TrueType outlines, which both cut.
cjk_book cjk /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc 2 "Noto Sans CJK SC" otf
cjk_book cjk-ttf /usr/share/fonts/truetype/wqy/wqy-microhei.ttc 0 "WenQuanYi Micro Hei" ttf
for book in novel long pictures huge cjk cjk-ttf; do
  [ -f "$corpus/$book.epub" ] || continue
  printf '%-10s %5d entries %10d bytes\n' "$book" \
    "$(unzip -Z1 "$corpus/$book.epub" | wc -l)" "$(stat -c %s "$corpus/$book.epub")"
done
printf '%-46s %9s %9s %8s\n' "case (runs: $runs, medians)" "A ms" "B ms" "A/B"
if [ "$fonts_only" = 1 ]; then
  font_cases cjk
  font_cases cjk-ttf
  exit 0
fi
unpack_cases novel
pack_cases novel
unpack_cases pictures
pack_cases pictures
open_cases long
edit_cases novel
edit_cases pictures
field_cases pictures
rebuild_cases pictures
size_cases pictures
font_cases cjk
font_cases cjk-ttf
# The window's own opening, click to fields shown, timed inside the window (no peer).
qvwindow=$(realpath -m "$build/bench/window_open_bench")
if [ -x "$qvwindow" ]; then
  "$qvwindow" "$corpus/long.epub" 21 2>/dev/null
else
  echo "window open: $qvwindow not built, skipped"
fi
[ "$big" = 1 ] && huge_cases
exit 0
