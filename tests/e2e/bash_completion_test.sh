#!/usr/bin/env bash
# The bash completion of the three programs, each file sourced in a bash of
# its own as bash-completion loads it: the options offered for "-" are the
# options the program's --help lists, and the values of -C, --directory,
# --order and the programs' operands complete as they should.
#
#   bash_completion_test.sh COMPLETION_DIRECTORY CE_SORT CE_MKDB CE_INSPECT
set -uo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[[ $# -eq 4 ]] || fail "usage: bash_completion_test.sh COMPLETION_DIRECTORY CE_SORT CE_MKDB CE_INSPECT"
completions=$(realpath -e "$1") || fail "no directory $1"
declare -A binaries=([ce-sort]=$2 [ce-mkdb]=$3 [ce-inspect]=$4)

work=$(mktemp -d "${TMPDIR:-/tmp}/ce-sort-completion.XXXXXX") || fail "mktemp"
trap 'rm -rf "$work"' EXIT
mkdir "$work/db" "$work/dump" "$work/my db" || fail "mkdir in $work"
touch "$work/data" || fail "touch in $work"

# The completions, one a line in C order, of the words (the program first,
# the word being completed last), with '=' breaking words as in bash.
completions_of() {
  (cd "$work" && bash --norc --noprofile -c '
    source "$1" || exit 1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    spec=$(complete -p "$1") || exit 1
    function=${spec##*-F }
    function=${function%% *}
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' completion "$completions/$1" "$@") | LC_ALL=C sort
}

expect() {
  local expected=$1
  shift
  local got
  got=$(completions_of "$@") || fail "completing '$*' failed"
  [[ $got == "$expected" ]] || fail "completing '$*' gives '$got', not '$expected'"
}

# "-" offers each option as --help lists it, a long one that takes a value
# with its '=': "  -C, --directory=DIR  ..." is -C and --directory=.
for program in ce-sort ce-mkdb ce-inspect; do
  [[ -f $completions/$program ]] || fail "no completion file for $program"
  listed=$("${binaries[$program]}" --help | grep -oE '^ +(-[A-Za-z], )?--[a-z-]+=?' |
    tr -d ' ' | tr ',' '\n' | LC_ALL=C sort) || fail "$program --help lists no option"
  expect "$listed" "$program" -
done

directories=$'db\ndump\nmy db'
expect "$directories" ce-sort -C ""
expect $'db\ndump' ce-sort -C d
expect "$directories" ce-sort -v --directory = ""
expect "$directories" ce-sort --dir ""
expect "--backup" ce-sort --b
expect "--directory=" ce-sort --di
# The DIR operand: directories, before and after options, never a file.
expect "$directories" ce-sort ""
expect $'db\ndump' ce-sort -v -b d
expect "my db" ce-sort -n my
expect "" ce-sort dat
expect $'random\nreversed' ce-mkdb --order = r
expect $'equal\nrandom\nreversed\nsorted' ce-mkdb --reviews 10 --order ""
expect "" ce-mkdb --reviews ""
expect "$directories" ce-mkdb --force ""
expect "--fragment=" ce-mkdb --fr
expect "$directories" ce-inspect ""
expect "my db" ce-inspect --all my
expect "" ce-inspect --limit = ""
expect "--all" ce-inspect --bytes --a
echo "PASS: the completion of ce-sort, ce-mkdb and ce-inspect"
