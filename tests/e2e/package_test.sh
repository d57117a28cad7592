#!/usr/bin/env bash
# The Debian package as users build it: the release preset configured in a
# build directory of the test's own, built, packaged by CPack, and unpacked
# into a temporary root; the unpacked programs then answer --version and sort
# a sample database, which the unpacked ce-inspect then finds in order. Every
# file of the package has the time of the last commit (or, outside a git
# checkout, of the changelog's latest entry), and a copy of the sources in
# another directory, built in another build directory, gives the same .deb
# byte for byte. Last, lintian --pedantic -I checks the package: no tag of any
# level but those its overrides file overrides, each with the reason in a
# comment above it.
#
#   package_test.sh SOURCE_DIRECTORY WORK_DIRECTORY
#
# WORK_DIRECTORY keeps both release builds between runs, so a second run only
# builds what changed. Exit status 77 (skipped) when dpkg-deb is missing, or
# when lintian cannot be run (after every other check has passed).
set -uo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[[ $# -eq 2 ]] || fail "usage: package_test.sh SOURCE_DIRECTORY WORK_DIRECTORY"
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is not installed" >&2; exit 77; }
source=$(realpath -e "$1") || fail "no source directory $1"
work=$(realpath -m "$2") || fail "no path $2"
build=$work/release
packages=$work/packages

# package SOURCE BUILD PACKAGES LOG: the release preset's .deb of SOURCE,
# built in BUILD, left alone in PACKAGES; its path in $deb.
package() {
  local source=$1 build=$2 packages=$3 log=$4
  cmake -S "$source" --preset release -B "$build" >"$log.configure" 2>&1 ||
    fail "configure: $(tail -20 "$log.configure")"
  cmake --build "$build" -j 8 >"$log.build" 2>&1 || fail "build: $(tail -40 "$log.build")"
  rm -rf "$packages"
  (cd "$build" && cpack -G DEB -B "$packages") >"$log.package" 2>&1 ||
    fail "cpack: $(tail -20 "$log.package")"
  local debs=("$packages"/*.deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "not one .deb in $packages: ${debs[*]}"
  deb=${debs[0]}
}

mkdir -p "$work" || fail "mkdir $work"
package "$source" "$build" "$packages" "$work/release"
[[ $(dpkg-deb -f "$deb" Package) == ce-sort ]] || fail "the package is not named ce-sort"

root=$(mktemp -d "${TMPDIR:-/tmp}/ce-sort-package.XXXXXX") || fail "mktemp"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root/unpacked" || fail "dpkg-deb -x $deb"

expected="usr/bin/ce-inspect
usr/bin/ce-mkdb
usr/bin/ce-sort
usr/share/bash-completion/completions/ce-inspect
usr/share/bash-completion/completions/ce-mkdb
usr/share/bash-completion/completions/ce-sort
usr/share/doc/ce-sort/changelog.Debian.gz
usr/share/doc/ce-sort/copyright
usr/share/lintian/overrides/ce-sort
usr/share/man/man1/ce-inspect.1.gz
usr/share/man/man1/ce-mkdb.1.gz
usr/share/man/man1/ce-sort.1.gz"
files=$(cd "$root/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ "$files" == "$expected" ]] || fail "the package holds other files than expected: $files"

bin=$root/unpacked/usr/bin
version=$("$bin/ce-sort" --version) || fail "ce-sort --version exits $?"
[[ $version == "ce-sort "* ]] || fail "ce-sort --version says '$version'"

db=$root/db
"$bin/ce-mkdb" --reviews 200 --blank 5 --seed 13 "$db" >/dev/null || fail "ce-mkdb exits $?"
"$bin/ce-inspect" "$db" >/dev/null
status=$?
[[ $status -eq 1 ]] || fail "ce-inspect on the unsorted sample exits $status, not 1"
(cd "$root" && "$bin/ce-sort" -C db </dev/null >/dev/null) || fail "ce-sort -C db exits $?"
report=$("$bin/ce-inspect" "$db")
status=$?
[[ $status -eq 0 ]] || fail "ce-inspect after the sort exits $status: $report"
grep -q "^Reviews: 190$" <<<"$report" || fail "the sort did not keep 190 reviews: $report"

# The files' time: SOURCE_DATE_EPOCH if the caller set it, else the last
# commit's, else the changelog's date.
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
  epoch=$SOURCE_DATE_EPOCH
else
  epoch=$(git -C "$source" log -1 --format=%ct -- . 2>/dev/null)
  if [[ -z $epoch ]]; then
    trailer=$(grep -m1 '^ -- ' "$source/packaging/changelog.Debian")
    epoch=$(date -u -d "${trailer##*>  }" +%s) || fail "no date in the changelog's '$trailer'"
  fi
fi
time=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
for part in --fsys-tarfile --ctrl-tarfile; do
  members=$(dpkg-deb "$part" "$deb" | TZ=UTC tar -tv --full-time) || fail "dpkg-deb $part $deb"
  others=$(grep -v -F " $time " <<<"$members" | head -5)
  [[ -z $others ]] || fail "files of dpkg-deb $part not of $time (SOURCE_DATE_EPOCH $epoch): $others"
done

# The same commit in other directories (other lengths, too), the sources
# copied with their times so that a later run only builds what changed, and
# the time given as a builder of a source archive gives it: the same .deb.
first=$deb
elsewhere=$work/elsewhere/ce-sort-sources
rm -rf "$elsewhere"
mkdir -p "$elsewhere" || fail "mkdir $elsewhere"
tar -C "$source" --exclude=./build --exclude=./out --exclude=./.git --exclude=./.cache -cf - . |
  tar -C "$elsewhere" -xf - || fail "copying $source to $elsewhere"
SOURCE_DATE_EPOCH=$epoch package "$elsewhere" "$work/elsewhere/build-of-the-copy" \
  "$work/elsewhere/packages" "$work/elsewhere/release"
cmp "$first" "$deb" >/dev/null ||
  fail "two builds of the sources give different packages: $(sha256sum "$first" "$deb")"
deb=$first

# Each override has its reason: the overrides come in paragraphs, each
# opening with the comment that gives the reason of its overrides.
overrides=$root/unpacked/usr/share/lintian/overrides/ce-sort
awk '/^$/ { reasoned = 0 } /^#/ { reasoned = 1 }
  /^[^#]/ && !reasoned { print FILENAME ":" NR ": " $0; bad = 1 }
  END { exit bad }' "$overrides" || fail "an override without a comment above it giving the reason"

summary="$(basename "$deb"): ${version%%$'\n'*}; a sample sorted and found in order; \
built twice, byte for byte the same, files of $time"
if ! command -v lintian >/dev/null; then
  echo "SKIP: lintian is not installed ($summary)" >&2
  exit 77
fi
if ! lintian_version=$(lintian --version 2>&1); then
  echo "SKIP: lintian cannot be run: $lintian_version ($summary)" >&2
  exit 77
fi
# Every tag lintian prints, down to the pedantic and informational ones, is a
# failure (an override that no longer matches is one too: unused-override);
# overridden tags are not shown. Exit status 2: a tag no override covers; 1:
# lintian itself failed. Its standard error is not a tag (as root it says it
# should not run as root).
report=$(lintian --pedantic -I --fail-on error,warning,info,pedantic "$deb" 2>"$root/lintian.err")
status=$?
[[ $status -eq 0 && -z $report ]] ||
  fail "lintian --pedantic -I exits $status on $(basename "$deb"): $report $(cat "$root/lintian.err")"
echo "PASS: $summary; $lintian_version --pedantic -I finds nothing but the overridden"
