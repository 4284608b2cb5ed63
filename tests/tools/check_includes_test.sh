#!/bin/sh
# tools/check_includes on small trees of one include each: the includes it must refuse and
# the ones it must let pass. Usage: check_includes_test.sh PATH_OF_check_includes
check="$1"
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
failed=0
# file, the header it includes, and whether the check must refuse it
while read -r file header verdict; do
  rm -rf "$tree"/*
  for dir in common app/core app/engine app/output app/files app/reports app/guest app/comm \
    app/eft service sim tests; do
    mkdir -p "$tree/$dir"
  done
  echo "#include \"$header\"" >"$tree/$file"
  if "$check" "$tree" >/dev/null 2>"$tree.err"; then got=pass; else got=refuse; fi
  if [ "$got" != "$verdict" ]; then
    echo "FAIL: $file including $header: $got, expected $verdict" >&2
    cat "$tree.err" >&2
    failed=1
  elif [ "$got" = refuse ] && ! grep -q "$file" "$tree.err"; then
    echo "FAIL: $file including $header refused without naming the file" >&2
    failed=1
  fi
  rm -f "$tree.err"
done <<'CASES'
app/core/a.h app/engine/b.h refuse
app/core/a.h app/guest/b.h refuse
app/engine/a.h app/reports/b.h refuse
app/files/a.h app/reports/b.h refuse
app/guest/a.h app/comm/b.h refuse
app/eft/a.h app/output/b.h refuse
common/a.h app/core/b.h refuse
common/a.cpp service/b.h refuse
app/comm/a.cpp service/b.h refuse
service/a.cpp app/core/b.h refuse
sim/a.cpp app/core/b.h refuse
app/engine/a.h app/core/b.h pass
app/files/a.h app/engine/b.h pass
app/guest/a.h app/core/b.h pass
app/guest/a.h app/guest/b.h pass
app/core/a.cpp app/guest/b.h pass
app/engine/a.cpp app/reports/b.h pass
app/files/a.cpp app/comm/b.h pass
service/a.cpp common/b.h pass
CASES
exit $failed
