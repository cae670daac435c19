#!/usr/bin/env bash
# The snippet checker (scripts/snippets.py) on a small tree of its own: a README block quoting two regions
# of an example passes; a changed example fails with a diff until --fix rewrites the block; a region quoted
# nowhere, a C++ block that quotes nothing, a quote of a missing file and an unclosed region fail.
#   check_snippets.sh WORK
set -euo pipefail
checker=$(cd "$(dirname "$0")/../../scripts" && pwd)/snippets.py
work=$1

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

fresh_tree()
{
    rm -rf "$work"
    mkdir -p "$work/examples"
    cat >"$work/examples/a.cpp" <<'EOF'
// [snippet: use]
#include <a.h>
// [end snippet]

int main()
{
    // [snippet: use]
    if (ready)
        go();
    // [end snippet]
}
EOF
    cat >"$work/README.md" <<'EOF'
Text.

<!-- snippet: examples/a.cpp use -->
```cpp
#include <a.h>

if (ready)
    go();
```
EOF
}

expect_pass()
{
    python3 "$checker" --root "$work" >"$work/out" 2>&1 || fail "$1:"$'\n'"$(cat "$work/out")"
}

# expect_fail WHAT PATTERN: the check must fail and say PATTERN.
expect_fail()
{
    if python3 "$checker" --root "$work" >"$work/out" 2>&1; then fail "$1: passed"; fi
    grep -qE -- "$2" "$work/out" || fail "$1: no '$2' in:"$'\n'"$(cat "$work/out")"
}

fresh_tree
expect_pass "two regions quoted as one block"
sed -i 's/go();/go(now);/' "$work/examples/a.cpp"
expect_fail "a changed example" '^\+    go\(now\);$'
python3 "$checker" --root "$work" --fix >/dev/null
grep -qx '    go(now);' "$work/README.md" || fail "--fix did not rewrite the block"
expect_pass "the block after --fix"

fresh_tree
printf '// [snippet: spare]\nspare();\n// [end snippet]\n' >>"$work/examples/a.cpp"
expect_fail "a region quoted nowhere" "region 'spare' is quoted nowhere"

fresh_tree
printf '\n```cpp\nhandWritten();\n```\n' >>"$work/README.md"
expect_fail "a C++ block that quotes nothing" "README.md:11: a C\+\+ block that quotes no example"

fresh_tree
sed -i 's|examples/a.cpp|examples/b.cpp|' "$work/README.md"
expect_fail "a quote of a missing file" "quotes examples/b.cpp, which does not exist"

fresh_tree
sed -i '$d' "$work/examples/a.cpp"
sed -i '$d' "$work/examples/a.cpp"
expect_fail "an unclosed region" "region 'use' has no end"
echo "snippet checker: ok"
