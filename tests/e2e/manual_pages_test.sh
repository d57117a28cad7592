#!/usr/bin/env bash
# The manual pages as they are installed: ce-sort(1), ce-mkdb(1) and
# ce-inspect(1) side by side in man1, compressed as Debian wants them (gzip
# at the highest level, no name or time stored), each formatted by groff
# without a single warning.
#
#   manual_pages_test.sh BUILD_DIRECTORY
#
# Installs the build into a fresh temporary prefix. Exit status 77 (skipped)
# when groff is missing.
set -uo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[[ $# -eq 1 ]] || fail "usage: manual_pages_test.sh BUILD_DIRECTORY"
command -v groff >/dev/null || { echo "SKIP: groff is not installed" >&2; exit 77; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/ce-sort-manual.XXXXXX") || fail "mktemp"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null || fail "cmake --install $1"

pages=$(cd "$prefix/share/man/man1" 2>/dev/null && ls)
[[ "$pages" == $'ce-inspect.1.gz\nce-mkdb.1.gz\nce-sort.1.gz' ]] ||
  fail "installed pages are not ce-inspect.1.gz, ce-mkdb.1.gz and ce-sort.1.gz: $pages"

for compressed in "$prefix"/share/man/man1/*.1.gz; do
  name=$(basename "$compressed" .1.gz)
  # gzip -9n: the header's flags byte says no name is stored, its time field
  # is zero, and its extra-flags byte says the slowest (highest) level.
  header=$(od -An -tx1 -N10 "$compressed" | tr -d ' \n')
  [[ $header == 1f8b0800000000000203 ]] ||
    fail "$name.1.gz is not compressed with gzip -9n: header $header"
  page=$prefix/$name.1
  gzip -dc "$compressed" >"$page" || fail "$name.1.gz does not decompress"
  warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1) || fail "groff failed on $name.1: $warnings"
  [[ -z "$warnings" ]] || fail "groff warns on $name.1: $warnings"
  # The page is about its program, names the copyright holder and the
  # licence as --version does, and points at the other two.
  grep -q "^$name \\\\- " "$page" || fail "$name.1 has no NAME line for $name"
  sed -n '/^\.SH COPYRIGHT/,/^\.SH SEE ALSO/p' "$page" |
    grep -qx 'License MIT: <https://opensource.org/licenses/MIT>\.' ||
    fail "$name.1 has no COPYRIGHT section with the licence"
  for other in ce-sort ce-mkdb ce-inspect; do
    [[ $other == "$name" ]] && continue
    sed -n '/^\.SH SEE ALSO/,$p' "$page" | grep -q "^\.BR $other (1)" ||
      fail "$name.1 does not name $other(1) under SEE ALSO"
  done
done
echo "PASS: three manual pages, formatted without warnings"
