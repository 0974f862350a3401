#!/bin/sh
# Every file that the README and the pages in docs/ link to or show is there.
#   tests/docs/doc_links.sh SOURCE_DIR
set -eu

source=$1
missing=0
found=0
for page in "$source/README.md" "$source"/docs/*.md; do
	folder=$(dirname "$page")
	targets=$(perl -ne 'print "$1\n" while /\]\(([^)#\s]+)/g; print "$1\n" while /src="([^"]+)"/g' \
		"$page")
	for target in $targets; do
		case "$target" in
			http://* | https://* | mailto:*) continue ;;
		esac
		found=$((found + 1))
		if [ ! -e "$folder/$target" ]; then
			echo "doc_links: ${page#"$source"/}: $target: no such file" >&2
			missing=$((missing + 1))
		fi
	done
done
if [ "$found" -lt 10 ]; then
	echo "doc_links: only $found links found" >&2
	exit 1
fi
echo "$((found - missing)) passed, $missing failed"
[ "$missing" -eq 0 ]
