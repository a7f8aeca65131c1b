#!/usr/bin/env bash
# The size check on a scratch file: one small C++ source per case and the
# verdict the check must give, so a check that miscounts (a brace in a
# string, a class taken for a function, a help text counted as code) or that
# could no longer fail shows.
#
#   sizes_test.sh CHECK CASE     (CHECK: scripts/sizes)
set -euo pipefail
check=$1
case_name=$2

# n statements, one a line, inside a body.
statements() {
  local i
  for ((i = 1; i <= $1; i++)); do printf '    x += %d;\n' "$i"; done
}

file=$(mktemp -d "${TMPDIR:-/tmp}/quellix-sizes.XXXXXX")
trap 'rm -rf "$file"' EXIT
file=$file/case.cpp

# Each case writes the file and says what the check must find.
case $case_name in
  function_at_most)
    { echo 'int f() {'; echo '    int x = 0;'; statements 38; echo '    return x;'; echo '}'; } >"$file"
    expected=pass ;;
  function_one_over)
    { echo 'int f() {'; echo '    int x = 0;'; statements 39; echo '    return x;'; echo '}'; } >"$file"
    expected=fail ;;
  blank_and_comment_lines_count_not)
    { echo 'int f() {'; echo '    int x = 0;'; statements 30
      for _ in 1 2 3 4 5 6; do echo; echo '    // why the next line is there'; done
      echo '    return x;'; echo '}'; } >"$file"
    expected=pass ;;
  help_text_counts_not)
    { echo 'const char* usage() {'; echo '    return'
      for i in $(seq 60); do printf '        "option %d: what it does\\n"\n' "$i"; done
      echo '        ;'; echo '}'; } >"$file"
    expected=pass ;;
  raw_string_braces)
    # Were the braces of the raw string counted, the function would end in
    # it and the lines after would belong to none.
    { echo 'int f() {'; echo '    int x = 0;'; statements 20
      echo '    const char* text = R"x(}'; echo '    } }'; echo '    )x";'
      statements 20; echo '    return x + text[0];'; echo '}'; } >"$file"
    expected=fail ;;
  string_comment_and_char_braces)
    { echo 'int f() {'; echo '    int x = 0;'
      echo '    const char* a = "}}";  // }'; echo "    char b = '}';"; echo '    /* } */'
      echo "    long c = 10'000 + '}';"; echo "    char d = '{';"
      statements 36; echo '    return x + a[0] + b + d + static_cast<int>(c);'; echo '}'; } >"$file"
    expected=fail ;;
  class_is_not_a_function)
    { echo 'class C {'; echo 'public:'
      for name in f g; do echo "    int $name() {"; echo '        int x = 0;'; statements 30; echo '        return x;'; echo '    }'; done
      echo '};'; } >"$file"
    expected=pass ;;
  lambda_is_part_of_its_function)
    { echo 'int f() {'; echo '    int x = 0;'; echo '    auto g = [&x](int y) {'; statements 40; echo '    };'
      echo '    g(1);'; echo '    return x;'; echo '}'; } >"$file"
    expected=fail ;;
  initialiser_list_with_braces)
    { echo 'struct S {'; echo '    S();'; echo '    int a_;'; echo '    int b_;'; echo '};'
      echo 'S::S()'; echo '    : a_{1},'; echo '      b_(2) {'; echo '    int x = 0;'; statements 40; echo '}'; } >"$file"
    expected=fail ;;
  file_at_most)
    { echo 'namespace {'; for i in $(seq 598); do echo "int v$i = $i;"; done; echo '}'; } >"$file"
    expected=pass ;;
  file_one_over)
    { echo 'namespace {'; for i in $(seq 599); do echo "int v$i = $i;"; done; echo '}'; } >"$file"
    expected=fail ;;
  *) echo "sizes_test: no case $case_name" >&2; exit 2 ;;
esac

if output=$(bash "$check" "$file" 2>&1); then got=pass; else got=fail; fi
if [ "$got" != "$expected" ]; then
  echo "sizes_test: $case_name: the check said $got, expected $expected" >&2
  printf '%s\n' "$output" >&2
  exit 1
fi
echo "$case_name: $got as expected"
