# The commands of the README: `make run`, `make test` and `make install`. Each
# installs the Debian packages it needs that are missing, then configures and
# builds: `make test` everything, `make run` and `make install` the program alone.

# What building and running the program needs (make run, make install)...
PROGRAM_PACKAGES := g++ cmake make pkg-config qt6-base-dev qt6-webengine-dev qt6-pdf-dev libsqlite3-dev \
            libplist-dev libtag1-dev libexiv2-dev libssl-dev libicu-dev xdg-utils qt6-wayland qt6-translations-l10n
# ...and what the tests, benchmarks, fuzz targets and checks add (make test, bench, fuzz).
TEST_PACKAGES := libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format \
            xvfb xauth trayer xdotool openbox dbus-daemon at-spi2-core gir1.2-atspi-2.0 python3-pyatspi \
            desktop-file-utils appstream groff-base
JOBS     ?= $(shell nproc)
BUILD    := build
ASAN     := build-asan
FUZZ     := build-fuzz
FUZZ_SECONDS ?= 20
CCACHE   := $(shell command -v ccache 2>/dev/null)
PREFIX   ?= /usr/local

.PHONY: run test deps deps-program build build-program build-asan bench fuzz install clean

deps:         NEEDED = $(PROGRAM_PACKAGES) $(TEST_PACKAGES)
deps-program: NEEDED = $(PROGRAM_PACKAGES)
deps deps-program:
	@missing=""; \
	for p in $(NEEDED); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	  else \
	    echo "Missing packages. Run:"; echo "  sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

# Everything, tests included; a build folder made without them gets them.
build: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo; \
	elif ! grep -qx 'BUILD_TESTING:BOOL=ON' $(BUILD)/CMakeCache.txt; then cmake -S . -B $(BUILD) -DBUILD_TESTING=ON; fi
	cmake --build $(BUILD) -j $(JOBS)

# The program alone; a new build folder is made without the tests.
build-program: deps-program
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
	cmake --build $(BUILD) -j $(JOBS) --target velmora

build-asan: deps
	@[ -f $(ASAN)/CMakeCache.txt ] || cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)

run: build-program
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
	  echo "Velmora needs a desktop session: no DISPLAY or WAYLAND_DISPLAY is set."; exit 1; \
	fi
	./$(BUILD)/velmora

# The program, stripped, its desktop entry, icon, metainfo, man page and
# copyright below PREFIX (DESTDIR, when set, is put before it, as for a package).
install: build-program
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX) --strip

# intercept_tls_get_addr=0: this toolchain's leak checker misreads the dynamic
# TLS of glibc 2.36 once threads have used a shared library's thread-locals
# (Exiv2 from several threads), and stops with "Tracer caught signal 11".
test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# bench_velmora_index is the headless driver that bench/compare-finders runs.
bench: build
	@for b in $(BUILD)/bench_*; do \
	  [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  [ "$$b" = "$(BUILD)/bench_velmora_index" ] && continue; echo "== $$b"; $$b; done

# Each libFuzzer target of tests/fuzz for FUZZ_SECONDS (clang, address and
# undefined-behaviour sanitizers); a crash fails the run.
fuzz: deps
	@[ -f $(FUZZ)/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELMORA_FUZZ=ON -DVELMORA_BENCH=OFF $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
	cmake --build $(FUZZ) -j $(JOBS) --target velmora_fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) tests/fuzz/run $(FUZZ)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
