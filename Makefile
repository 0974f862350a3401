# Front door: every target installs what is missing first, then builds with CMake.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?=
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Our own builds stop at any warning; a plain cmake, as a distribution runs
# it, does not.
CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DPENNONSCOPE_SANITIZE=$(SANITIZE) \
	-DPENNONSCOPE_WERROR=ON

.PHONY: all bootstrap configure build test test32 fuzz bench docs clean

# Tests make add-ons crash on purpose in child processes, and check that the
# crash is reported as the signal it is: the sanitizers must leave those
# signals alone rather than end the child with a report and an exit of their
# own.
ifneq ($(SANITIZE),)
SANITIZER_SIGNALS = handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0
export ASAN_OPTIONS := $(SANITIZER_SIGNALS)$(if $(ASAN_OPTIONS),:$(ASAN_OPTIONS))
export TSAN_OPTIONS := $(SANITIZER_SIGNALS):suppressions=$(CURDIR)/tests/sanitizers/tsan.supp$(if $(TSAN_OPTIONS),:$(TSAN_OPTIONS))
# The leaks of other libraries that the player cannot free are listed by name.
export LSAN_OPTIONS := suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0$(if $(LSAN_OPTIONS),:$(LSAN_OPTIONS))
endif

all: build

# The packages of the product; the targets that need more name their set of
# packages (scripts/bootstrap), which bootstrap then installs with it.
BOOTSTRAP_SET ?=
test test32 fuzz: BOOTSTRAP_SET = test
bench: BOOTSTRAP_SET = bench
bootstrap:
	@scripts/bootstrap $(BOOTSTRAP_SET)

configure: bootstrap
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

# The product: the add-on, the stand-in kits, the player, its man page and
# completions. The tests are built by `make test`.
build: configure
	@cmake --build $(BUILD) -j $(JOBS) --target product

test: configure
	@cmake --build $(BUILD) -j $(JOBS)
	@ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The stand-in kits and the add-on built for 32-bit x86, as BeOS runs there,
# and their own tests run in that build. Not part of `test`: the player and
# the tests that load the add-on through it need libraries this system has for
# 64 bits only.
test32: bootstrap
	@cmake -S . -B build-32 -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_CXX_FLAGS=-m32 \
		-DPENNONSCOPE_KITS_ONLY=ON -DPENNONSCOPE_WERROR=ON >/dev/null
	@cmake --build build-32 -j $(JOBS)
	@ctest --test-dir build-32 --output-on-failure --no-tests=error -j $(JOBS)

# libFuzzer runs of every fuzz target, FUZZ_SECONDS each, in a clang build.
FUZZ_SECONDS ?= 60
FUZZERS = unflatten_fuzzer settings_fuzzer settings_file_fuzzer playlist_fuzzer
fuzz: bootstrap
	@scripts/bootstrap fuzz
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DPENNONSCOPE_FUZZ=ON -DPENNONSCOPE_SANITIZE=address,undefined \
		-DPENNONSCOPE_WERROR=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $(FUZZERS)
	@scripts/fuzz build-fuzz $(FUZZ_SECONDS) $(FUZZERS)

# Benchmarks of what `build` makes, the add-on and player that users get;
# never part of `test`.
# ROWS=9,10 runs those rows of the table only.
ROWS ?=
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target product bench_programs
	@bench/run $(BUILD) $(ROWS)

# The pictures and pages in docs/ that the built player makes: the style
# gallery (which the tests also check), the default panel, and the screenshots
# of the player and of the status bars, each on a screen of its own. Not part of test or CI: a developer runs it and
# commits the result.
docs: build
	@scripts/bootstrap docs
	@scripts/style-gallery $(BUILD)/tunerider
	@settings=$$(mktemp -d) && $(BUILD)/tunerider --settings-dir $$settings panel \
		--svg docs/panel.svg; status=$$?; rm -rf $$settings; exit $$status
	@scripts/screenshot $(BUILD)/tunerider
	@scripts/bar-screenshot $(BUILD)

clean:
	rm -rf build build-*

# Plays the built-in demo (or ARGS, e.g. ARGS="song.flac") through the add-on:
# at playback pace into the terminal's title bar, or, with no terminal, as fast
# as possible with one line per title change.
.PHONY: run
ARGS ?=
run: build
	@if [ -t 1 ]; then $(BUILD)/tunerider $(ARGS); else $(BUILD)/tunerider --fast --titles $(ARGS); fi
