#!/usr/bin/env bash
# The Debian package as users build it: the release preset configured in a
# build directory of the test's own, built, packaged by CPack, and unpacked
# into a temporary root; the unpacked programs then answer --version and sort
# a sample database, which the unpacked ce-inspect then finds in order. Last,
# lintian checks the package: no error and no warning but those its overrides
# file overrides, each with the reason in a comment above it.
#
#   package_test.sh SOURCE_DIRECTORY WORK_DIRECTORY
#
# WORK_DIRECTORY keeps the release build between runs, so a second run only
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

mkdir -p "$work" || fail "mkdir $work"
cmake -S "$source" --preset release -B "$build" >"$work/configure.log" 2>&1 ||
  fail "configure: $(tail -20 "$work/configure.log")"
cmake --build "$build" -j 8 >"$work/build.log" 2>&1 || fail "build: $(tail -40 "$work/build.log")"
rm -rf "$packages"
(cd "$build" && cpack -G DEB -B "$packages") >"$work/package.log" 2>&1 ||
  fail "cpack: $(tail -20 "$work/package.log")"

debs=("$packages"/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "not one .deb in $packages: ${debs[*]}"
deb=${debs[0]}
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

# Each override has its reason: a comment line right above it.
overrides=$root/unpacked/usr/share/lintian/overrides/ce-sort
awk '/^[^#]/ && previous !~ /^#/ { print FILENAME ":" NR ": " $0; bad = 1 } { previous = $0 }
  END { exit bad }' "$overrides" || fail "an override without a comment above it giving the reason"

summary="$(basename "$deb"): ${version%%$'\n'*}; a sample sorted and found in order"
if ! command -v lintian >/dev/null; then
  echo "SKIP: lintian is not installed ($summary)" >&2
  exit 77
fi
if ! lintian_version=$(lintian --version 2>&1); then
  echo "SKIP: lintian cannot be run: $lintian_version ($summary)" >&2
  exit 77
fi
# Exit status 2: an error or a warning that no override covers; 1: lintian
# itself failed. Overridden tags are not shown (--show-overrides would count
# them as failures).
report=$(lintian --fail-on error,warning "$deb" 2>&1)
status=$?
[[ $status -eq 0 ]] || fail "lintian exits $status on $(basename "$deb"): $report"
echo "PASS: $summary; $lintian_version finds no error or warning"
