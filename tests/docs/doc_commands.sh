#!/bin/sh
# Every tunerider command line in the README's and docs/' code blocks and
# snippets, run with the built program: none may be a usage error. Each runs
# in a scratch home with no sound server and no session bus, so that commands
# that would play or capture end at once, or are cut after two seconds of
# running, which is a command line that parsed.
#   tests/docs/doc_commands.sh TUNERIDER SOURCE_DIR
set -eu

tunerider=$1
source=$2
bin=$(cd "$(dirname "$tunerider")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One command a line: what follows "tunerider" up to a pipe, a redirection,
# a shell comment or the end of a quoted snippet.
perl -ne '
	if (/^```/) { $inside = !$inside; next }
	next unless $inside;
	s/\s#\s.*$//;
	while (/(?:^|[\s="]|(?<=build\/))(tunerider(?![\w.\-\]":])[^|>&;"#]*)/g) {
		my $command = $1;
		$command =~ s/\s+$//;
		print "$command\n";
	}
' "$source/README.md" "$source"/docs/*.md >"$work/commands"

count=$(wc -l <"$work/commands")
if [ "$count" -lt 12 ]; then
	echo "doc_commands: only $count tunerider commands found in the docs:" >&2
	cat "$work/commands" >&2
	exit 1
fi

failed=0
passed=0
while IFS= read -r command; do
	mkdir -p "$work/home"
	status=0
	(
		cd "$work/home"
		env -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" \
			PATH="$bin:$PATH" PULSE_SERVER="unix:$work/no-server" \
			DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
			timeout 2 sh -c "$command" </dev/null >"$work/out" 2>"$work/err"
	) || status=$?
	if [ "$status" -eq 2 ] || grep -q "see --help" "$work/err"; then
		echo "doc_commands: usage error ($status): $command: $(head -n 1 "$work/err")" >&2
		failed=$((failed + 1))
	else
		echo "doc_commands: ($status) $command"
		passed=$((passed + 1))
	fi
done <"$work/commands"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
