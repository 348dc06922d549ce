#!/usr/bin/env bash
# Bash completion of quirevale-cli. For a table of command lines, the completion function gets
# the words as bash hands them over (COMP_WORDS split at "=" too, COMP_CWORD, COMP_LINE,
# COMP_POINT) in a folder of sample files, and what it offers is compared with what it should
# offer: the commands, each command's options not given yet, .epub books, pictures after --cover,
# stylesheets after --stylesheet, folders after --output-dir, nothing for a typed value, and after
# "--" books only. The options offered for each command are also those that `quirevale-cli --help`
# lists for it, so the completion cannot fall behind the program.
#
# Skips (77) when bash-completion is not installed.
set -euo pipefail
: "${QV_SOURCE_DIR:?the source folder}"
: "${QV_PROGRAM_DIR:?the program folder}"

library=/usr/share/bash-completion/bash_completion
if [ ! -f "$library" ]; then
  echo "SKIP: bash-completion is not installed"
  exit 77
fi
# The library expects an interactive shell's settings; it is read before the strict mode applies.
set +eu
# shellcheck disable=SC1090
source "$library"
# shellcheck disable=SC1091
source "$QV_SOURCE_DIR/resources/completion/quirevale-cli"
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch a.epub B.EPUB c.jpg d.webp e.PNG f.css g.txt t.csv i.otf J.TTC ./-z.epub
mkdir sub
touch sub/h.epub

# Prints, sorted and space-separated, what the completion offers for the command line $1 (the
# cursor at its end).
offered() {
  local line=$1 token
  COMP_WORDS=()
  for token in $line; do
    # bash splits words at "=" as well, keeping the "=" as a word of its own
    while [[ $token == *=* ]]; do
      [ -n "${token%%=*}" ] && COMP_WORDS+=("${token%%=*}")
      COMP_WORDS+=("=")
      token=${token#*=}
    done
    [ -n "$token" ] && COMP_WORDS+=("$token")
  done
  if [[ $line == *" " ]]; then COMP_WORDS+=(""); fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _quirevale_cli quirevale-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  if [ ${#COMPREPLY[@]} -gt 0 ]; then printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' '; else echo; fi
}

edit_options="--author --author-sort --authors --comments --cover --date --embed-font --font-path --help --identifier --index --isbn --language --max-unpacked-size --metadata --no-subset --output-dir --publisher --series --stylesheet --subset-fonts --tags --title --title-sort"
books="-z.epub B.EPUB a.epub sub"
failures=0
check() {
  local line=$1 expected=$2 actual
  actual=$(offered "$line")
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: '$line' offers '$actual', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
}

# command line                                     offered
check "quirevale-cli "                              "--help --version -h cover edit show"
check "quirevale-cli e"                             "edit"
check "quirevale-cli --version "                    ""
check "quirevale-cli show --"                       "--csv --help --json --max-unpacked-size"
# --json and --csv exclude each other.
check "quirevale-cli show --json --"                "--help --max-unpacked-size"
check "quirevale-cli show --csv --"                 "--help --max-unpacked-size"
check "quirevale-cli cover --"                      "--help --max-unpacked-size"
check "quirevale-cli edit --"                       "$edit_options"
check "quirevale-cli edit --title T --author=A --"  "--author-sort --authors --comments --cover --date --embed-font --font-path --help --identifier --index --isbn --language --max-unpacked-size --metadata --no-subset --output-dir --publisher --series --stylesheet --subset-fonts --tags --title-sort"
# --identifier and --font-path may be given again: they stay on offer.
check "quirevale-cli edit --identifier isbn:1 --font-path=F --id" "--identifier"
check "quirevale-cli edit --identifier isbn:1 --font-path=F --fo" "--font-path"
check "quirevale-cli edit --isbn 1 --is"            ""
check "quirevale-cli edit --co"                     "--comments --cover"
check "quirevale-cli edit --language "              ""
check "quirevale-cli show "                         "$books"
check "quirevale-cli show --json a.epub "           "$books"
check "quirevale-cli edit "                         "$books"
check "quirevale-cli edit sub/"                     "sub/h.epub"
check "quirevale-cli edit --cover "                 "c.jpg d.webp e.PNG sub"
check "quirevale-cli edit --cover=c"                "c.jpg"
check "quirevale-cli edit --stylesheet "            "f.css sub"
check "quirevale-cli edit --stylesheet="            "f.css sub"
check "quirevale-cli edit --output-dir "            "sub"
check "quirevale-cli edit --metadata "              "sub t.csv"
check "quirevale-cli edit --embed-font "            "J.TTC i.otf sub"
check "quirevale-cli edit --subset-fonts "          "$books"
check "quirevale-cli edit --title "                 ""
check "quirevale-cli edit --font-path="             ""
check "quirevale-cli show --max-unpacked-size "     ""
# The value of --title is "--cover", whatever it looks like: a book comes next.
check "quirevale-cli edit --title --cover "         "$books"
# After "--" everything is a book, even one beginning with a dash.
check "quirevale-cli edit -- -"                     "-z.epub"
check "quirevale-cli edit -- --output-dir "         "$books"
# cover: a book, then the file to write its cover to (any name), then nothing.
check "quirevale-cli cover "                        "$books"
check "quirevale-cli cover --max-unpacked-size 1G a.epub " "-z.epub B.EPUB J.TTC a.epub c.jpg d.webp e.PNG f.css g.txt i.otf sub t.csv"
check "quirevale-cli cover a.epub out.jpg "         ""

# Each command's options as the program's own usage lines list them (every usage line of the
# command, with the lines that carry it on), and --help.
usage=$("$QV_PROGRAM_DIR/quirevale-cli" --help | sed -n '/^Usage:/,/^$/p')
for command in show edit cover; do
  listed=$( (echo --help; echo "$usage" |
    awk -v c="quirevale-cli $command " '/quirevale-cli [a-z-]/ { on = index($0, c) > 0 } on { print }' |
    grep -o -- '--[a-z-]*') | LC_ALL=C sort -u | paste -sd' ')
  [ -n "$listed" ] || { echo "FAIL: no usage line for $command" >&2; exit 1; }
  check "quirevale-cli $command --" "$listed"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures completion case(s) failed" >&2
  exit 1
fi
echo "PASS"
