# make run: set up, build and start the program.  make test: set up, build and run every test.
# make demo: the test build against a stand-in service with sample data (see scripts/demo).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# The configuration that `make test` builds and runs its suites on: "test", or "sanitize" (the
# same with ASan and UBSan), on which CI runs the whole suite so that it builds the C++ once.
TEST_PRESET ?= test
WEB_STAMP := dist/index.html

.PHONY: all setup web web-test build release testbuild run demo test kill-writes bench fuzz \
	sanitize format clean commands-table package

all: build

setup:
	@scripts/setup

# The front end build, embedded by the native build.
web: setup
	@if [[ -f web/package.json ]]; then cd web && npm run --silent build; \
	else mkdir -p dist && [[ -f dist/index.html ]] || cp desktop/tests/support/placeholder.html dist/index.html; fi

web-test: setup
	@if [[ -f web/package.json ]]; then cd web && npm run --silent typecheck && npm run --silent test; fi

release: web
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	cp build/release/velmora build/velmora
	cp build/release/velmora-shell-init build/velmora-shell-init
	cp build/release/velmora-launcher build/velmora-launcher

testbuild: web
	cmake --preset $(TEST_PRESET) >/dev/null
	cmake --build --preset $(TEST_PRESET) -j $(JOBS)

build: release testbuild

# The Debian package of the release build, in build/package (install it with apt).
package: release
	cpack --config build/release/CPackConfig.cmake -B build/package
	@ls build/package/velmora_*.deb

run: release
	@scripts/install-desktop-entry build/velmora-launcher
	@if [[ -z "$$DISPLAY" && -z "$$WAYLAND_DISPLAY" ]]; then \
	  echo "no display: running under Xvfb"; exec xvfb-run -a dbus-run-session -- build/velmora; \
	else exec build/velmora; fi

# The test build (the only one that takes a stand-in service's origin) against the demo's
# services, in a home of its own under build/demo; without a display, a tour under Xvfb.
demo: web
	cmake --preset test >/dev/null
	cmake --build --preset test -j $(JOBS) --target velmora velmora_fake_sidecar
	@scripts/demo build/test/velmora build/demo

test: web-test testbuild
	ctest --preset $(TEST_PRESET)

# Kills the writer of every stored file 1,000 times mid-write (the test run does it 100 times).
kill-writes: testbuild
	build/$(TEST_PRESET)/velmora_kill_writes --kills 1000 --folder build/$(TEST_PRESET)

# The program's registered commands and shell operations, which the page's tests check its
# command list against; rewrite it after changing a command's name or keys.
commands-table: testbuild
	build/$(TEST_PRESET)/velmora --print-commands > web/src/desktop/native-table.json

bench: web
	@scripts/bench-setup
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	@for b in build/bench/bench_*; do [[ -x $$b ]] && $$b; done; true
	@echo "start and idle memory, the program beside a bare web view and a Chromium app window (under Xvfb):"
	@xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
	  build/bench/startup_probe build/bench/velmora build/bench/bare_webview dist; true
	@echo "the quick window's and the main window's waits, beside a bare GTK and WebKit program (under Xvfb):"
	@xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
	  build/bench/window_probe build/bench/velmora build/bench/bare_windows; true
	@echo "the pages at their largest sizes, in the test build (its fake-service origin), under Xvfb:"
	cmake --preset test >/dev/null
	cmake --build --preset test -j $(JOBS) --target velmora
	@bash desktop/tests/e2e/run_windowed.sh desktop/bench/page/page_bench.mjs build/test/velmora 3000 3; true

sanitize: web
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize

fuzz:
	@scripts/setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz --target fuzzers -j $(JOBS)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build dist
