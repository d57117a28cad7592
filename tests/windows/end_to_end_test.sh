#!/usr/bin/env bash
# The Windows programs end to end under Wine, each case in a fresh directory:
# a sort, nothing to do, an empty database, a failure logged, -v, -b, -C with
# a folder name beyond ASCII, the lock held by another process, REVIEW.CED
# held open by another process across the commit; and the sorted files byte
# for byte those the Linux program makes of the same input.
#
# end_to_end_test.sh CE-SORT.EXE CE-MKDB.EXE CE-INSPECT.EXE HOLD_FILE.EXE LINUX_BUILD
# (LINUX_BUILD: the build whose src/ce-sort and tools/ce-mkdb make the
# comparison; the comparison is left out, and said so, where it is missing).
set -uo pipefail
sort_exe=$1 mkdb_exe=$2 inspect_exe=$3 hold_exe=$4 linux_build=$5
export WINEDEBUG=-all
# Wine takes the command line in the locale's encoding: UTF-8.
export LC_ALL=C.UTF-8

linux_sort=$linux_build/src/ce-sort
linux_mkdb=$linux_build/tools/ce-mkdb
[[ -x $linux_sort && -x $linux_mkdb ]] || linux_sort=

work=$(mktemp -d "${TMPDIR:-/tmp}/ce-sort-wine-XXXXXX")
failures=0
trap 'rm -rf "$work"' EXIT

# The Windows name of a path here: Wine's drive Z: is the root.
windows() { printf 'Z:%s' "${1//\//\\}"; }

fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# Runs a Windows program with its output in files (a pipe would be held open
# by the Wine services it may start): status in $status, out and err.
run() {
  local dir=$1
  shift
  wine "$@" >"$dir.out" 2>"$dir.err" </dev/null
  status=$?
}

# Makes a sample database in dir with ce-mkdb.exe.
make_database() {
  local dir=$1
  shift
  wine "$mkdb_exe" "$@" "$(windows "$dir")" >/dev/null 2>&1 </dev/null || fail "ce-mkdb.exe $*"
}

files_of() { (cd "$1" && ls -1 | grep -v '\.\(out\|err\)$' | LC_ALL=C sort | tr '\n' ' '); }

same_files() {
  local expected=$1 actual=$2 name
  for name in REVIEW.CED INDEX.CED TITLE.CED LATEST.CED; do
    [[ -e $expected/$name || -e $actual/$name ]] || continue
    cmp -s "$expected/$name" "$actual/$name" || fail "$name differs from $expected/$name"
  done
}

# The Linux program's result on a copy of the input, for comparison.
linux_result() {
  local input=$1 result=$2
  [[ -n $linux_sort ]] || return 1
  cp -a "$input" "$result"
  "$linux_sort" -C "$result" >/dev/null 2>&1
  return 0
}

compare_with_linux() {
  local input=$1 output=$2
  if linux_result "$input" "$work/$case_name.linux"; then
    same_files "$work/$case_name.linux" "$output"
  else
    echo "note [$case_name]: no Linux build at $linux_build, no comparison" >&2
  fi
}

# Another process holds the file name of $dir: hold lock|open|exclusive NAME;
# let_go ends it.
hold() {
  rm -f "$dir.ready"
  wine "$hold_exe" "$1" "$(windows "$dir")\\$2" "$(windows "$dir.ready")" >/dev/null 2>&1 </dev/null &
  holder=$!
  for _ in $(seq 400); do [[ -e $dir.ready ]] && return; sleep 0.05; done
  fail "the holder did not take $2"
}
let_go() {
  rm -f "$dir.ready"
  wait "$holder"
}

# Each case: make, run, check.
case_name=sort
dir=$work/sort
make_database "$dir" --reviews=300 --blank=10 --order=random --seed=7
cp -a "$dir" "$dir.input"
run "$dir" "$sort_exe" -C "$(windows "$dir")"
[[ $status == 0 ]] || fail "exit status $status: $(cat "$dir.err")"
[[ $(files_of "$dir") == "CE-SORT.LCK INDEX.CED LATEST.CED REVIEW.CED TITLE.CED " ]] || fail "files left: $(files_of "$dir")"
compare_with_linux "$dir.input" "$dir"

case_name=nothing-to-do
dir=$work/sorted
make_database "$dir" --reviews=50 --order=sorted
cp -a "$dir" "$dir.input"
run "$dir" "$sort_exe" -v "$(windows "$dir")"
[[ $status == 0 ]] || fail "exit status $status"
same_files "$dir.input" "$dir"
grep -qi "order" "$dir.out" || fail "-v said: $(cat "$dir.out")"

case_name=empty-database
dir=$work/empty
make_database "$dir" --reviews=0
cp -a "$dir" "$dir.input"
run "$dir" "$sort_exe" -C "$(windows "$dir")"
[[ $status == 0 ]] || fail "exit status $status"
compare_with_linux "$dir.input" "$dir"

case_name=verbose-and-backup
dir=$work/backup
make_database "$dir" --reviews=120 --blank=5 --seed=3
cp -a "$dir" "$dir.input"
run "$dir" "$sort_exe" -v -b -C "$(windows "$dir")"
[[ $status == 0 ]] || fail "exit status $status: $(cat "$dir.err")"
grep -q "^sorted 114 reviews, 6 with a blank title dropped; .*; the old files kept as the .BAK set.\?$" "$dir.out" ||
  fail "-v said: $(cat "$dir.out")"
for name in REVIEW INDEX TITLE LATEST; do
  cmp -s "$dir.input/$name.CED" "$dir/$name.BAK" || fail "$name.BAK is not the old $name.CED"
done
compare_with_linux "$dir.input" "$dir"

case_name=folder-beyond-ascii
dir="$work/Rezensionen-Ü€-日本"
make_database "$work/plain" --reviews=40 --seed=11
mv "$work/plain" "$dir"
cp -a "$dir" "$work/beyond.input"
run "$dir" "$sort_exe" -v -C "$(windows "$dir")"
[[ $status == 0 ]] || fail "exit status $status: $(cat "$dir.err")"
grep -q "^sorted 40 reviews" "$dir.out" || fail "-v said: $(cat "$dir.out")"
compare_with_linux "$work/beyond.input" "$dir"

case_name=failure-logged
dir=$work/failing
make_database "$dir" --reviews=30 --seed=5
cp -a "$dir" "$dir.input"
# TITLE.CED held open by another process that shares nothing: the run cannot
# open it (Wine run by root opens a read-only file for writing, so a file
# held is the refusal it shows).
hold exclusive TITLE.CED
run "$dir" "$sort_exe" -C "$(windows "$dir")"
let_go
[[ $status == 1 ]] || fail "exit status $status, not 1"
[[ -s $dir/CE-SORT.ERR ]] || fail "no record in CE-SORT.ERR"
[[ $(($(stat -c %s "$dir/CE-SORT.ERR" 2>/dev/null || echo 0) % 25)) == 0 ]] || fail "CE-SORT.ERR is not whole records"
same_files "$dir.input" "$dir"
[[ $(files_of "$dir") == "CE-SORT.ERR CE-SORT.LCK INDEX.CED LATEST.CED REVIEW.CED TITLE.CED " ]] || fail "files left: $(files_of "$dir")"

case_name=lock-held
dir=$work/locked
make_database "$dir" --reviews=60 --seed=9
cp -a "$dir" "$dir.input"
hold lock CE-SORT.LCK
run "$dir" "$sort_exe" -v -C "$(windows "$dir")"
[[ $status == 1 ]] || fail "exit status $status while the lock was held"
grep -q "database lock" "$dir.err" "$dir.out" || fail "said: $(cat "$dir.out" "$dir.err")"
same_files "$dir.input" "$dir"
let_go
rm -f "$dir/CE-SORT.LCK"
run "$dir" "$sort_exe" -C "$(windows "$dir")"
[[ $status == 0 ]] || fail "exit status $status once the lock was let go"
compare_with_linux "$dir.input" "$dir"

case_name=review-held-open
dir=$work/held
make_database "$dir" --reviews=80 --blank=10 --seed=13
cp -a "$dir" "$dir.input"
hold open REVIEW.CED
run "$dir" "$sort_exe" -C "$(windows "$dir")"
[[ $status == 1 ]] || fail "exit status $status while REVIEW.CED was held open"
[[ -s $dir/CE-SORT.ERR ]] || fail "no record in CE-SORT.ERR"
# Found at the last look before the commit: nothing replaced, no commit
# left for the next run.
grep -q "Error 9 in line 881" "$dir/CE-SORT.ERR" || fail "logged: $(cat "$dir/CE-SORT.ERR")"
same_files "$dir.input" "$dir"
[[ ! -e $dir/CE-SORT.CMT ]] || fail "a commit record was left while REVIEW.CED was held"
let_go
run "$dir" "$sort_exe" -C "$(windows "$dir")"
[[ $status == 0 ]] || fail "exit status $status once REVIEW.CED was let go: $(cat "$dir.err")"
[[ $(files_of "$dir") == "CE-SORT.ERR CE-SORT.LCK INDEX.CED LATEST.CED REVIEW.CED TITLE.CED " ]] || fail "files left: $(files_of "$dir")"
compare_with_linux "$dir.input" "$dir"

case_name=inspect
run "$work/sort" "$inspect_exe" "$(windows "$work/sort")"
[[ $status == 0 ]] || fail "ce-inspect.exe exit status $status: $(cat "$work/sort.err")"

# The dry run changes nothing and says what the run then does, the line the
# Linux program's dry run says of the same input; ce-inspect says it too.
case_name=dry-run
dir=$work/dry
make_database "$dir" --reviews=80 --blank=10 --seed=5
cp -a "$dir" "$dir.input"
run "$dir" "$sort_exe" -n -v -C "$(windows "$dir")"
[[ $status == 0 ]] || fail "exit status $status: $(cat "$dir.err")"
planned=$(tr -d '\r' <"$dir.out")
[[ $planned == "would sort "* ]] || fail "-n -v said: $planned"
[[ $(files_of "$dir") == "INDEX.CED LATEST.CED REVIEW.CED TITLE.CED " ]] || fail "files left: $(files_of "$dir")"
same_files "$dir.input" "$dir"
if [[ -n $linux_sort ]]; then
  linux_planned=$("$linux_sort" -n -v -C "$dir.input" 2>&1)
  [[ $planned == "$linux_planned" ]] || fail "-n -v said '$planned', the Linux program '$linux_planned'"
fi
# Without -v the dry run says the same line.
run "$dir" "$sort_exe" -n -C "$(windows "$dir")"
[[ $status == 0 && $(tr -d '\r' <"$dir.out") == "$planned" ]] || fail "-n said: $(cat "$dir.out")"
same_files "$dir.input" "$dir"
run "$dir" "$inspect_exe" "$(windows "$dir")"
grep -qF "Next run: $planned" <(tr -d '\r' <"$dir.out") || fail "ce-inspect.exe did not say: Next run: $planned"
run "$dir" "$sort_exe" -v -C "$(windows "$dir")"
done_line=$(tr -d '\r' <"$dir.out" | tail -n 1)
[[ $done_line == "sorted ${planned#would sort }" ]] || fail "the run said '$done_line' after '$planned'"

if ((failures > 0)); then
  echo "$failures failures" >&2
  exit 1
fi
echo "all cases passed"
