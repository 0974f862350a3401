#!/bin/sh
# The README stays a front page: at most 170 lines, with a summary of the
# benchmarks (a few lines, a short table at most) in place of their full
# table, which lives in docs/performance.md.
#   tests/packaging/readme_size.sh SOURCE_DIR
set -eu

source=$1
failed=0
lines=$(wc -l <"$source/README.md")
if [ "$lines" -gt 170 ]; then
	echo "readme_size: README.md has $lines lines, more than 170" >&2
	failed=1
fi
# The Performance section, its heading to the next, less its code block.
summary=$(awk '/^## / { inside = ($0 == "## Performance") } inside' "$source/README.md" \
	| awk '/^```/ { block = !block; next } !block && NF && !/^## /' )
summary_lines=$(echo "$summary" | grep -c .)
if [ "$summary_lines" -lt 1 ] || [ "$summary_lines" -gt 10 ]; then
	echo "readme_size: README.md's Performance summary has $summary_lines lines, not 1 to 10" >&2
	failed=1
fi
if ! grep -q '^| 1 | `Render`' "$source/docs/performance.md"; then
	echo "readme_size: docs/performance.md has no table of the benchmarks' figures" >&2
	failed=1
fi
[ "$failed" -eq 0 ] && echo "README.md: $lines lines, a summary of $summary_lines"
[ "$failed" -eq 0 ]
