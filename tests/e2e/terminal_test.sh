#!/usr/bin/env bash
# ce-sort on a real terminal: a detached tmux pane of 80 x 25.
#
#   terminal_test.sh CE_SORT_BINARY
#
# In a fresh temporary directory, on a small database out of title order, the
# pane first fills with stale text, then runs ce-sort under strace, which
# holds every fsync for a while so that the banner stays up long enough to be
# read. While ce-sort runs, the screen must hold the banner and nothing else;
# after it ends, the screen must be blank with the cursor home, and the
# database sorted, the lock file kept. Then, with the lock held by the
# script, a second run must show the wait's line under the banner, counting
# the seconds down in place, and Ctrl-C must end it by SIGINT with the screen
# cleared and the database as it was. Exit status 77 (skipped) when tmux or
# strace is missing or strace may not trace here.
set -uo pipefail

readonly FsyncDelayMicroseconds=1500000
readonly BannerTimeout=60   # seconds until the banner must be up
readonly EndTimeout=180     # seconds until ce-sort must have ended
readonly BlankTimeout=30    # seconds after the end until the screen must be blank

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  echo "SKIP: $*" >&2
  exit 77
}

[[ $# -eq 1 ]] || fail "usage: terminal_test.sh CE_SORT_BINARY"
command -v tmux >/dev/null || skip "tmux is not installed"
command -v strace >/dev/null || skip "strace is not installed"
strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace in this environment"
ce_sort=$(realpath -e "$1") || fail "no ce-sort binary at $1"

export LC_ALL=C
unset TMUX
work=$(mktemp -d "${TMPDIR:-/tmp}/ce-sort-terminal.XXXXXX") || fail "mktemp"
# The tmux socket lives in the temporary directory too.
export TMUX_TMPDIR=$work
socket=ce-sort-terminal-$$

term() { tmux -L "$socket" -f /dev/null "$@"; }

cleanup() {
  term kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# --- the database: four reviews, out of title order -------------------------
# Review n: the title, then "review n" up to 1199 bytes; index n: "IX n" in 12
# bytes; one latest slot naming review 1.
readonly Titles=("Zebra crossing" "Mountain song" "Apple harvest" "Lighthouse keeper")
# The old record numbers in ascending title order.
readonly SortedOrigins=(3 4 2 1)

review_record() { printf '%-60s%-1139s' "${Titles[$1 - 1]}" "review $1"; }
index_record() { printf '%-12s' "IX $1"; }
title_record() { printf '%-60s' "${Titles[$1 - 1]}"; }
slot_record() { printf '%-72s%5s' "Latest 1: ${Titles[0]}" "$1"; }

db=$work/db
mkdir "$db"
for n in 1 2 3 4; do
  review_record "$n" >>"$db/REVIEW.CED"
  index_record "$n" >>"$db/INDEX.CED"
  title_record "$n" >>"$db/TITLE.CED"
done
slot_record 1 >"$db/LATEST.CED"

# --- the pane ----------------------------------------------------------------
# The command in the pane: stale text on every row, then ce-sort; its exit
# status lands in a file, and the pane stays open, writing nothing more.
cat >"$work/pane.sh" <<EOF
for line in \$(seq 1 40); do echo "stale text \$line left on the screen by an earlier program"; done
cd $(printf '%q' "$db") || exit 1
export TERM=screen
# LeakSanitizer stops the world with ptrace, which cannot work under strace;
# leaks are looked for in the other tests.
export ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}detect_leaks=0"
strace -qq -f -o /dev/null -e inject=fsync:delay_enter=$FsyncDelayMicroseconds \\
  $(printf '%q' "$ce_sort")
echo \$? >$(printf '%q' "$work/status.part")
mv $(printf '%q' "$work/status.part") $(printf '%q' "$work/status")
exec sleep 3600
EOF

term start-server \; \
  set-option -g default-terminal screen \; \
  set-option -g status off \; \
  set-option -g remain-on-exit on \; \
  new-session -d -s sort -x 80 -y 25 "bash $(printf '%q' "$work/pane.sh")" ||
  fail "tmux could not start the session"

size=$(term display-message -p -t sort '#{pane_width}x#{pane_height}') || fail "no pane"
[[ $size == 80x25 ]] || fail "the pane is $size, not 80x25"

screen() { term capture-pane -p -t sort; }

# The screen as capture-pane shows it: 25 rows, trailing spaces trimmed.
expected_screen() {
  local row
  for row in $(seq 1 25); do
    case $row in
      8) printf '%28sCobalt Eye Sort Program\n' '' ;;
      10) printf '%27sSorting files, please wait\n' '' ;;
      *) printf '\n' ;;
    esac
  done
}
banner=$(expected_screen)
blank=$(for row in $(seq 1 25); do printf '\n'; done)

show() {
  echo "--- $1 (rows numbered from 1):" >&2
  screen | cat -n >&2
}

elapsed_since() { echo $((SECONDS - $1)); }

# --- while it runs: the banner and nothing else -----------------------------
start=$SECONDS
seen=no
while [[ ! -e $work/status ]] && (($(elapsed_since "$start") < BannerTimeout)); do
  shown=$(screen) || fail "tmux capture-pane failed"
  if [[ $shown == "$banner" && ! -e $work/status ]]; then
    seen=yes
    break
  fi
  sleep 0.1
done
if [[ $seen != yes ]]; then
  show "the screen"
  [[ -e $work/status ]] && fail "ce-sort ended (status $(cat "$work/status")) before the" \
    "screen showed only the banner at rows 8 and 10, columns 29 and 28"
  fail "in ${BannerTimeout}s the screen never showed only the banner"
fi

# --- after the end: a blank screen, the cursor home, the database sorted -----
start=$SECONDS
while [[ ! -e $work/status ]]; do
  (($(elapsed_since "$start") < EndTimeout)) || fail "ce-sort did not end in ${EndTimeout}s"
  sleep 0.2
done
status=$(cat "$work/status")
[[ $status == 0 ]] || fail "ce-sort exited with status $status"

# The pane may not have drawn the last bytes yet; the screen must become blank
# and stay so, since nothing writes to it any more.
start=$SECONDS
until [[ $(screen) == "$blank" ]]; do
  if (($(elapsed_since "$start") >= BlankTimeout)); then
    show "the screen after ce-sort ended"
    fail "the screen was not cleared after the run"
  fi
  sleep 0.1
done
cursor=$(term display-message -p -t sort '#{cursor_x},#{cursor_y}')
[[ $cursor == 0,0 ]] || fail "after the run the cursor is at $cursor (x,y from 0), not home"

expected=$work/expected
mkdir "$expected"
for n in "${SortedOrigins[@]}"; do
  review_record "$n" >>"$expected/REVIEW.CED"
  index_record "$n" >>"$expected/INDEX.CED"
  title_record "$n" >>"$expected/TITLE.CED"
done
# Review 1 is now record 4.
slot_record 4 >"$expected/LATEST.CED"
for file in REVIEW.CED INDEX.CED TITLE.CED LATEST.CED; do
  cmp -s "$db/$file" "$expected/$file" || fail "$file is not the sorted database's"
done
left=$(cd "$db" && ls)
[[ $left == $'CE-SORT.LCK\nINDEX.CED\nLATEST.CED\nREVIEW.CED\nTITLE.CED' ]] ||
  fail "the directory holds: ${left//$'\n'/ }"
# The lock file the run made stays, empty, for the user alone.
[[ -f $db/CE-SORT.LCK && ! -s $db/CE-SORT.LCK && $(stat -c %a "$db/CE-SORT.LCK") == 600 ]] ||
  fail "the lock file left is not an empty file of mode 600: $(stat -c '%F %s %a' "$db/CE-SORT.LCK")"

# --- waiting for another run: the wait's line, ended by Ctrl-C ---------------
# Another run's lock, held by this script: the lock file in place, the
# user's, and locked. ce-sort runs under strace, which records its writes and
# holds the return of the write of the wait's line once it has counted down
# (its ninth write: two for the clear and the banner's first line, two for
# the second, two for the wait's first line, then the cursor and the line
# again) for a while, so that the line stays up long enough to be read;
# Ctrl-C is typed meanwhile and answered once the write returns.
readonly WaitLineHoldMicroseconds=20000000
wait_db=$work/wait-db
mkdir "$wait_db"
cp "$expected"/*.CED "$wait_db"/
: >"$wait_db/CE-SORT.LCK"
chmod 600 "$wait_db/CE-SORT.LCK"
exec {held}<>"$wait_db/CE-SORT.LCK"
flock "$held" || fail "the test could not hold the lock"

# The pane's shell answers Ctrl-C itself (a handler, which its programs do
# not inherit, unlike an ignored signal), so that it goes on to note the
# status.
cat >"$work/wait-pane.sh" <<EOF
trap : INT
cd $(printf '%q' "$wait_db") || exit 1
export TERM=screen
export ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}detect_leaks=0"
strace -qq -f -o $(printf '%q' "$work/wait.trace") -s 100 -e trace=write \\
  -e inject=write:delay_exit=$WaitLineHoldMicroseconds:when=9 $(printf '%q' "$ce_sort")
echo \$? >$(printf '%q' "$work/wait-status.part")
mv $(printf '%q' "$work/wait-status.part") $(printf '%q' "$work/wait-status")
exec sleep 3600
EOF
term new-session -d -s wait -x 80 -y 25 "bash $(printf '%q' "$work/wait-pane.sh")" ||
  fail "tmux could not start the second session"

wait_screen() { term capture-pane -p -t wait; }
# The banner, and at row 12, column 12, the wait's line with fewer seconds
# than its first said (9: the wait takes at most 10, of which the first
# passes without a word); shown_seconds is set to them.
readonly WaitLine='^ {11}Waiting for another run to finish \(at most ([2-8]) more seconds\)$'
counted_down() {
  local shown
  shown=$(wait_screen) || return 1
  [[ $(sed -n '12p' <<<"$shown") =~ $WaitLine ]] || return 1
  shown_seconds=${BASH_REMATCH[1]}
  [[ $(sed '12d' <<<"$shown") == "$(expected_screen | sed '12d')" ]]
}
start=$SECONDS
until counted_down; do
  if [[ -e $work/wait-status ]] || (($(elapsed_since "$start") >= BannerTimeout)); then
    echo "--- the screen (rows numbered from 1):" >&2
    wait_screen | cat -n >&2
    fail "the wait's line, counted down, never stood under the banner at row 12, column 12"
  fi
  sleep 0.1
done

term send-keys -t wait C-c
start=$SECONDS
while [[ ! -e $work/wait-status ]]; do
  (($(elapsed_since "$start") < EndTimeout)) || fail "Ctrl-C did not end the wait"
  sleep 0.1
done
status=$(cat "$work/wait-status")
[[ $status == 130 ]] || fail "after Ctrl-C ce-sort ended with status $status, not by SIGINT"
start=$SECONDS
until [[ $(wait_screen) == "$blank" ]]; do
  if (($(elapsed_since "$start") >= BlankTimeout)); then
    echo "--- the screen after Ctrl-C (rows numbered from 1):" >&2
    wait_screen | cat -n >&2
    fail "the screen was not cleared after Ctrl-C"
  fi
  sleep 0.1
done
left=$(cd "$wait_db" && ls)
[[ $left == $'CE-SORT.LCK\nINDEX.CED\nLATEST.CED\nREVIEW.CED\nTITLE.CED' ]] ||
  fail "after Ctrl-C the directory holds: ${left//$'\n'/ }"
# What the run wrote after the banner: the wait's line at row 12, column 12
# with 9 seconds, then in its place with the seconds the screen showed, and
# nothing more but the clearing of the screen.
written=$(sed -n 's/^[0-9]* *write(1, "\(.*\)", [0-9]*) *= [0-9].*$/\1/p' "$work/wait.trace")
# The writes as strace shows them, one a line: \33 for ESC, \n for a newline.
expected_written="$(printf '%s\n' '\33[H\33[2J' '\33[8;29H' 'Cobalt Eye Sort Program\n' \
  '\33[10;28H' 'Sorting files, please wait\n' \
  '\33[12;12H' 'Waiting for another run to finish (at most 9 more seconds)\n' \
  '\33[12;12H' "Waiting for another run to finish (at most $shown_seconds more seconds)\\n" \
  '\33[H\33[2J')"
if [[ $written != "$expected_written" ]]; then
  echo "--- written, one write a line:" >&2
  echo "$written" >&2
  fail "the wait's line was not written at row 12, column 12 with 9 and then $shown_seconds seconds"
fi
for file in REVIEW.CED INDEX.CED TITLE.CED LATEST.CED; do
  cmp -s "$wait_db/$file" "$expected/$file" || fail "$file changed after Ctrl-C"
done
exec {held}>&-

echo "PASS: banner at rows 8 and 10 while sorting, blank screen after, database sorted;" \
  "the wait's line at row 12, counting down, while another run holds the lock;" \
  "Ctrl-C ends the wait"
