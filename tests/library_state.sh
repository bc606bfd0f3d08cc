#!/usr/bin/env bash
# Which objects of the tools' libraries keep mutable state at file
# scope, which can end the process and which open files, read from the
# objects themselves: each list must be exactly the one below. A module
# whose state moved into its records, or whose errors are returned, leaves
# its list here in the same change, and no other module may join one.
#
#   tests/library_state.sh LIBRARY.a...
#
# Mutable state: data and bss objects that the code names (not read-only
# data after relocation, nor the compiler's and the sanitizers' own).
# Ending the process: a reference to exit, abort and their kin, or to the
# project's functions that print a message and exit.
# Opening files: a reference to the C library's ways of opening one, or
# to common/'s opening of an input file.
set -euo pipefail

# The one module that keeps state at file scope: common/'s temporary
# files, which the signal handler removes and so must reach without any
# record.
expected_state="temporary_file.cpp.o"
# The modules that may end the process: common/'s ways out, which only
# the programs' mains take.
expected_exits="failure.cpp.o fatal_error.cpp.o help_version.cpp.o out_of_memory.cpp.o"
# The modules that open files: common/'s files and streams, the rules,
# which open the rule file of parse_rule_file, and roldump's, which open
# the rule file of --rules. The bank a rule file names comes through the
# opener that parse_rule_file's caller gives.
expected_opens="input_file.cpp.o output_files.cpp.o replace_file.cpp.o std_streams.cpp.o
temporary_file.cpp.o rules.cpp.o rol_rules.cpp.o"

state=""
exits=""
opens=""
for library in "$@"; do
  # objdump -t names each member in a line "NAME.o:     file format ...".
  state+=$(objdump -t "$library" | awk '
    / file format / { sub(/:.*/, ""); member = $0; next }
    / O / {
      section = $4; name = $NF
      if (section !~ /^\.(data|bss)/ || section ~ /^\.data\.rel\.ro/) next
      if (name ~ /^(__|\.|DW\.ref\.)/ || name ~ /^_ZGV/) next
      print member
    }')$'\n'
  exits+=$(nm -A -u "$library" | awk '
    { name = $NF; member = $1; sub(/:[^:]*$/, "", member); sub(/^.*:/, "", member) }
    name ~ /^(exit|abort|_exit|_Exit|quick_exit)$/ ||
    name ~ /^_Z(11fatal_error|13out_of_memory|17exit_with_failure|18exit_out_of_memory)/ {
      print member
    }')$'\n'
  opens+=$(nm -A -u "$library" | awk '
    { name = $NF; member = $1; sub(/:[^:]*$/, "", member); sub(/^.*:/, "", member) }
    name ~ /^(fopen|fopen64|freopen|freopen64|fdopen|open|open64|openat|openat64)$/ ||
    name ~ /^_Z23open_regular_input_file/ {
      print member
    }')$'\n'
done

sorted() { tr ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' '; }
status=0
compare() {
  local what=$1 found expected
  found=$(echo "$2" | sorted)
  expected=$(echo "$3" | sorted)
  if [ "$found" != "$expected" ]; then
    echo "FAIL: the objects that $what:"
    echo "  found:    $found"
    echo "  expected: $expected"
    status=1
  else
    echo "ok: the objects that $what: $found"
  fi
}
compare "keep mutable state at file scope" "$state" "$expected_state"
compare "can end the process" "$exits" "$expected_exits"
compare "open files" "$opens" "$expected_opens"
exit $status
