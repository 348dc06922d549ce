#!/usr/bin/env bash
# The Debian package, made by scripts/package.sh and checked without installing it. It is named
# quirevale_<project version>_<dpkg architecture>.deb; its fields say what it is (section,
# priority, maintainer, a summary and a long description) and it depends on the Qt 6 libraries,
# zlib and the C and C++ runtime (found by dpkg-shlibdeps) and on the Qt plugins and fonts the window loads at run
# time. Its files, all root's, lie under /usr only and have no maintainer scripts, so removing the
# package removes them all: both executables (stripped, with their version block, and
# quirevale-cli runs from the unpacked tree), every program file in /usr/share/quirevale, the
# desktop entry (valid, starting /usr/bin/quirevale) with its icon, the AppStream metadata (valid,
# naming that entry and the package's version), both manual pages (compressed, the same as in
# docs/man, read by man without a warning), the bash completion, the copyright file and the
# changelog (whose latest entry is the package's version). lintian reports no error.
#
# The Release build lives in $QV_BUILD_DIR/package-test, kept between runs so that a later run
# only rebuilds what changed; nothing else of the build folder is touched. Skips (77) under the
# sanitizer build, whose run of the suite would only make the same Release package again, and when
# a packaging tool is missing (scripts/install-deps.sh --test installs them all).
set -euo pipefail
: "${QV_SOURCE_DIR:?the source folder}"
: "${QV_BUILD_DIR:?the build folder}"

if [ "${QV_SANITIZE:-0}" = 1 ]; then
  echo "SKIP: the package is a Release build, made by the normal build's run"
  exit 77
fi
for tool in dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian appstreamcli \
  desktop-file-validate man readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
problem() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(Quirevale VERSION \([0-9.]*\).*/\1/p' "$QV_SOURCE_DIR/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
arch=$(dpkg --print-architecture)

deb=$("$QV_SOURCE_DIR/scripts/package.sh" "$QV_BUILD_DIR/package-test" 2>"$work/log") || {
  cat "$work/log" >&2
  fail "scripts/package.sh failed"
}
[ "$(basename "$deb")" = "quirevale_${version}_${arch}.deb" ] || fail "the package is named $deb"
[ -f "$deb" ] || fail "no file $deb"

# 1. The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quirevale ] || problem "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || problem "Version is $(field Version)"
[ "$(field Architecture)" = "$arch" ] || problem "Architecture is $(field Architecture)"
[ "$(field Section)" = text ] || problem "Section is $(field Section)"
[ "$(field Priority)" = optional ] || problem "Priority is $(field Priority)"
[[ $(field Maintainer) =~ ^Quirevale\ developers\ \<[^@\ ]+@[^@\ ]+\>$ ]] ||
  problem "Maintainer is $(field Maintainer)"
description=$(field Description)
[ "$(echo "$description" | wc -l)" -ge 5 ] || problem "no long description: $description"
echo "$description" | head -n 1 | grep -q EPUB || problem "the summary does not say EPUB"

# Each package of the Depends field, without versions or alternatives.
field Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sed '/^$/d' | sort -u >"$work/depends"
for p in libqt6core6 libqt6gui6 libqt6widgets6 zlib1g libc6 libstdc++6 \
  qt6-qpa-plugins qt6-image-formats-plugins libqt6svg6 fonts-noto-cjk; do
  grep -qx "$p" "$work/depends" || problem "Depends lacks $p: $(field Depends)"
done

# 2. The archive: only control and md5sums beside the files (no maintainer scripts), every file
#    root's and under /usr, with the usual modes.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||; /^$/d' | sort >"$work/control"
[ "$(paste -sd' ' "$work/control")" = "control md5sums" ] ||
  problem "control members: $(paste -sd' ' "$work/control")"
dpkg-deb -c "$deb" >"$work/listing"
awk '$2 != "root/root" { print }' "$work/listing" >"$work/not-root"
[ ! -s "$work/not-root" ] || problem "not owned by root: $(cat "$work/not-root")"
awk '$6 != "./" && $6 != "./usr/" && $6 !~ /^\.\/usr\// { print $6 }' "$work/listing" >"$work/outside"
[ ! -s "$work/outside" ] || problem "outside /usr: $(cat "$work/outside")"
awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print }
     $1 ~ /^-/ && $6 ~ /\/usr\/bin\// && $1 != "-rwxr-xr-x" { print }
     $1 ~ /^-/ && $6 !~ /\/usr\/bin\// && $1 != "-rw-r--r--" { print }' "$work/listing" >"$work/modes"
[ ! -s "$work/modes" ] || problem "unusual modes: $(cat "$work/modes")"

# 3. The files.
root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in bin/quirevale bin/quirevale-cli \
  share/applications/io.github.quirevale.Quirevale.desktop \
  share/icons/hicolor/scalable/apps/quirevale.svg \
  share/metainfo/io.github.quirevale.Quirevale.metainfo.xml \
  share/man/man1/quirevale.1.gz share/man/man1/quirevale-cli.1.gz \
  share/bash-completion/completions/quirevale-cli \
  share/doc/quirevale/copyright share/doc/quirevale/changelog.gz; do
  [ -f "$root/usr/$f" ] || problem "not in the package: /usr/$f"
done
# Every file the program keeps beside its executable.
(cd "$QV_SOURCE_DIR/resources" && find . -type f ! -path './desktop/*' ! -path './completion/*') |
  while read -r f; do
    cmp -s "$QV_SOURCE_DIR/resources/$f" "$root/usr/share/quirevale/$f" ||
      echo "/usr/share/quirevale/${f#./} is missing or differs"
  done >"$work/program-files"
[ ! -s "$work/program-files" ] || problem "$(cat "$work/program-files")"

for exe in quirevale quirevale-cli; do
  readelf -S "$root/usr/bin/$exe" >"$work/sections"
  ! grep -qE '\.symtab|\.debug_' "$work/sections" || problem "$exe is not stripped"
  grep -q '\.qv_version' "$work/sections" || problem "$exe lost its version block"
done
cli_version=$("$root/usr/bin/quirevale-cli" --version 2>&1) || problem "quirevale-cli --version failed"
[ "$cli_version" = "quirevale-cli $version" ] || problem "quirevale-cli --version printed $cli_version"

# 4. Desktop entry, AppStream metadata, manual pages, changelog.
entry="$root/usr/share/applications/io.github.quirevale.Quirevale.desktop"
desktop-file-validate "$entry" >"$work/validate" 2>&1 || problem "desktop entry: $(cat "$work/validate")"
grep -qx 'Exec="/usr/bin/quirevale" %F' "$entry" || problem "Exec is $(grep ^Exec= "$entry")"
metainfo="$root/usr/share/metainfo/io.github.quirevale.Quirevale.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/validate" 2>&1 ||
  problem "AppStream metadata: $(cat "$work/validate")"
grep -q '<launchable type="desktop-id">io.github.quirevale.Quirevale.desktop</launchable>' \
  "$metainfo" || problem "the AppStream metadata does not launch the desktop entry"
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$release" = "$version" ] || problem "the latest AppStream release is $release"
for page in quirevale quirevale-cli; do
  gz="$root/usr/share/man/man1/$page.1.gz"
  zcat "$gz" | cmp -s - "$QV_SOURCE_DIR/docs/man/$page.1" || problem "$page.1.gz is not docs/man/$page.1"
  MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$gz" 2>&1 >/dev/null | tee "$work/man" >&2
  [ ! -s "$work/man" ] || problem "man warns about $page.1"
done
if zcat "$root/usr/share/doc/quirevale/changelog.gz" >"$work/changelog"; then
  changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [ "$changelog_version" = "$version" ] || problem "the changelog's latest entry is $changelog_version"
fi

# 5. lintian: no error. Its warnings are shown.
status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || status=$?
cat "$work/lintian"
case $status in
  0) ;;
  2) problem "lintian reports errors" ;;
  *) fail "lintian could not check the package (status $status)" ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "PASS"
