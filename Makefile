# Entry points for newcomers and CI. Real work happens in CMake; this file only
# chooses build folders and options.

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
ASAN    ?= build-asan
PREFIX  ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all build test demo asan deps clean install package bench fuzz memory

BENCH   ?= build-bench
FUZZ    ?= build-fuzz
FUZZ_SECONDS ?= 60

all: build

deps:
	@scripts/install-deps

# Configure every time: rooms and test folders are picked up as they appear.
build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The viewer on the sample faxes, titled; press C at the banner. Without a
# display to open its window on, the tag listing of a sample instead.
demo: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ] || \
	    { [ -z "$$WAYLAND_DISPLAY" ] && command -v xdpyinfo >/dev/null 2>&1 && ! xdpyinfo >/dev/null 2>&1; }; then \
	  echo "make demo: no display to open the viewer's window on (DISPLAY is '$$DISPLAY')."; \
	  echo "  Run it on a desktop, or under a virtual X server: xvfb-run -a make demo."; \
	  echo "  Meanwhile, the tags of a sample fax as ifdprint lists them:"; \
	  echo; \
	  $(BUILD)/taglister/ifdprint samples/letter-g4.tif; \
	else \
	  echo "faxshow on samples/*.tif: press C, then + and - for pages, Enter for the next file, Escape to end."; \
	  $(BUILD)/viewer/control/faxshow 'samples/*.tif' /t; \
	fi

asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DFAXSHOW_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# Benchmarks: a Release build of its own; prints every figure.
bench:
	@scripts/install-deps libbenchmark-dev libtiff-dev libtiff-tools python3 parallel bc time
	cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DFAXSHOW_TESTS=OFF -DFAXSHOW_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH) -j $(JOBS)
	@for b in $(BENCH)/bench/*/*_bench; do echo "== $$b"; $$b || exit 1; done
	@echo "== bench/ifdprint_many_ifds.sh"; bench/ifdprint_many_ifds.sh $(BENCH)
	@echo "== bench/viewer_idle.sh"; bench/viewer_idle.sh $(BENCH)
	@echo "== bench/faxcheck_archive.sh"; bench/faxcheck_archive.sh $(BENCH)

# The memory bound on every hostile file (tests/hostile): the largest resident
# size of fax2pbm and, under a virtual X server, faxshow, beside its bound.
memory: build
	@scripts/install-deps time xvfb xauth xdotool
	xvfb-run -a -s "-screen 0 1280x1024x24" tests/hostile/measure-memory.sh $(BUILD) --faxshow

# Fuzzing: a clang build of its own with libFuzzer and the sanitizers (and
# libtiff, the encoder target's oracle), then every target for FUZZ_SECONDS
# (all at once); findings land in $(FUZZ)/fuzz-artifacts.
fuzz:
	@scripts/install-deps clang libclang-rt-dev libtiff-dev
	cmake -S . -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAXSHOW_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets make_fuzz_seeds
	fuzz/run-fuzzers $(FUZZ) $(FUZZ_SECONDS)

# Installs the programs, man pages, desktop entry and samples under PREFIX;
# a prefix of one's own (PREFIX=$$HOME/.local) needs no root. DESTDIR is honoured.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the build: $(BUILD)/faxshow_<version>_<arch>.deb, its
# dependencies found by dpkg-shlibdeps (dpkg-dev).
package: build
	@scripts/install-deps dpkg-dev file
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN) $(BENCH) $(FUZZ)
