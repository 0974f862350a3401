#!/bin/sh
# What each make target asks of the machine: `make build` and `make run` need
# only the product's packages, `make test` and `make bench` add their own, and
# a configure without GoogleTest leaves the tests out rather than failing.
# The packages on this machine cannot be taken away, so dpkg-query, id, cmake
# and apt-get are stand-ins on PATH; scripts/bootstrap and the Makefile are
# the real ones.
#   tests/packaging/bootstrap_sets.sh SOURCE_DIR
set -eu

source=$1
work=$(mktemp -d /tmp/pennonscope-bootstrap-XXXXXX)
trap 'rm -rf "$work"' EXIT
unset MAKEFLAGS MFLAGS MAKELEVEL
real_cmake=$(command -v cmake)

mkdir "$work/bin" "$work/build"
# Installed: every package but those named in $MISSING.
cat >"$work/bin/dpkg-query" <<'SCRIPT'
#!/bin/sh
for package; do :; done
case " $MISSING " in *" $package "*) exit 1 ;; esac
echo "install ok installed"
SCRIPT
# A user, not root: bootstrap must print what is missing, never install.
printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
printf '#!/bin/sh\necho "apt-get ran" >&2\nexit 99\n' >"$work/bin/apt-get"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/ctest"
printf '#!/bin/sh\necho "tunerider ran"\n' >"$work/build/tunerider"
chmod +x "$work/bin/"* "$work/build/tunerider"
# Root, with an apt-get that talks as apt does and fails with $APT_STATUS.
mkdir "$work/root"
printf '#!/bin/sh\necho 0\n' >"$work/root/id"
printf '#!/bin/sh\necho "Unpacking $*"\nexit ${APT_STATUS:-0}\n' >"$work/root/apt-get"
chmod +x "$work/root/"*

test_only="libgtest-dev libgmock-dev libjsoncpp-dev xvfb x11-apps polybar pulseaudio
	pulseaudio-utils dbus-daemon playerctl tmux zsh fish"
bench_only="libbenchmark-dev cava"

failed=0
passed=0
# check NAME MISSING STATUS WANTED UNWANTED COMMAND...: runs COMMAND with the
# packages MISSING, and expects its exit status (0, or "fails" for any other),
# every word of WANTED in its output, and no word of UNWANTED.
check() {
	name=$1 missing=$2 status=$3 wanted=$4 unwanted=$5
	shift 5
	set +e
	output=$(cd "$source" && MISSING=$(echo $missing) PATH="$work/bin:$PATH" "$@" 2>&1)
	got=$?
	set -e
	problem=""
	case "$status" in
		0) [ "$got" -eq 0 ] || problem="exit $got" ;;
		fails) [ "$got" -ne 0 ] || problem="exit 0" ;;
	esac
	for word in $wanted; do
		echo "$output" | grep -qw -- "$word" || problem="$problem; does not name $word"
	done
	for word in $unwanted "apt-get ran"; do
		echo "$output" | grep -qw -- "$word" && problem="$problem; names $word"
	done
	if [ -n "$problem" ]; then
		echo "bootstrap_sets: $name: ${problem#; }" >&2
		echo "$output" | sed 's/^/    /' >&2
		failed=$((failed + 1))
	else
		passed=$((passed + 1))
	fi
}

check "bootstrap, no test packages" "$test_only $bench_only" 0 "" "$test_only $bench_only" \
	scripts/bootstrap
check "make build, no test packages" "$test_only $bench_only" 0 "" "$test_only $bench_only" \
	make build BUILD="$work/build"
check "make run, no test packages" "$test_only $bench_only" 0 "tunerider" "$test_only" \
	make run BUILD="$work/build"
check "make test, no test packages" "$test_only $bench_only" fails "$test_only" "$bench_only" \
	make test BUILD="$work/build"
check "make bench, no bench packages" "$test_only $bench_only" fails \
	"$bench_only pulseaudio" "libgtest-dev xvfb polybar tmux" make bench BUILD="$work/build"
check "make build, no libpulse-dev" "libpulse-dev pulseaudio" fails "libpulse-dev" "pulseaudio" \
	make build BUILD="$work/build"
check "bootstrap test, no libpulse-dev" "libpulse-dev" fails "libpulse-dev" "" \
	scripts/bootstrap test
check "bootstrap, an unknown set" "" fails "tset" "" scripts/bootstrap tset
check "bootstrap as root, apt quiet" "tmux" 0 "installing tmux" "Unpacking" \
	env PATH="$work/root:$work/bin:$PATH" scripts/bootstrap test
check "bootstrap as root, apt failing" "tmux" fails "Unpacking tmux install" "" \
	env APT_STATUS=100 PATH="$work/root:$work/bin:$PATH" scripts/bootstrap test

# The real configure of the product, with GoogleTest out of its reach.
set +e
output=$("$real_cmake" -S "$source" -B "$work/configured" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1)
got=$?
set -e
if [ "$got" -ne 0 ] || ! echo "$output" | grep -q "GoogleTest, jsoncpp or OpenSSL not found: no tests"; then
	echo "bootstrap_sets: configure without GoogleTest: exit $got" >&2
	echo "$output" | tail -20 | sed 's/^/    /' >&2
	failed=$((failed + 1))
else
	passed=$((passed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
