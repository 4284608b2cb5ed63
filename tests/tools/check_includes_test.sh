#!/bin/sh
# tools/check_includes on a small tree of one include a file (headers and sources): it must name every include it
# must refuse, none that it must let pass, and fail. Usage: check_includes_test.sh PATH_OF_check_includes
check="$1"
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
cases="$tree.cases"
# the file, the header it includes, and whether the check must refuse it
cat >"$cases" <<'CASES'
app/core/a.h app/engine/b.h refuse
app/core/c.h app/guest/b.h refuse
app/engine/a.h app/reports/b.h refuse
app/files/a.h app/reports/b.h refuse
app/guest/a.h app/comm/b.h refuse
app/eft/a.h app/output/b.h refuse
common/a.h app/core/b.h refuse
common/a.cpp service/b.h refuse
app/comm/a.cpp service/b.h refuse
service/a.cpp app/core/b.h refuse
sim/a.cpp app/core/b.h refuse
app/engine/c.h app/core/b.h pass
app/files/c.h app/engine/b.h pass
app/guest/c.h app/core/b.h pass
app/guest/d.h app/guest/b.h pass
app/core/a.cpp app/guest/b.h refuse
app/core/b.cpp app/engine/b.h refuse
app/engine/b.cpp app/loop/b.h refuse
app/guest/e.cpp app/loop/b.h refuse
app/core/font.cpp app/guest/b.h refuse
app/core/lineout.cpp app/comm/b.h refuse
app/core/c.cpp app/core/b.h pass
app/core/jbcd.cpp app/engine/counters.h pass
app/engine/a.cpp app/reports/b.h pass
app/files/a.cpp app/comm/b.h pass
app/loop/a.cpp app/guest/b.h pass
app/loop/b.cpp app/core/b.h pass
service/b.cpp common/b.h pass
CASES
while read -r file header verdict; do
  mkdir -p "$tree/$(dirname "$file")"
  echo "#include \"$header\"" >"$tree/$file"
done <"$cases"
failed=0
if "$check" "$tree" >/dev/null 2>"$tree.err"; then
  echo "FAIL: the check passed a tree with includes against the direction" >&2
  failed=1
fi
while read -r file header verdict; do
  if grep -q "^$file:" "$tree.err"; then got=refuse; else got=pass; fi
  if [ "$got" != "$verdict" ]; then
    echo "FAIL: $file including $header: $got, expected $verdict" >&2
    failed=1
  fi
done <"$cases"
[ "$failed" = 0 ] || cat "$tree.err" >&2
rm -f "$cases" "$tree.err"
exit $failed
