# The set-up commands: `make run` and `make test` (which includes `make test-windows`);
# `make run-collector` shows the collector with mosquitto and the simulator.
# Extras: `make fuzz`, `make bench`.
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo

.PHONY: run run-collector test test-windows dist-windows dist-debian deps build build-asan build-windows format fuzz bench

deps:
	@scripts/install-deps.sh

# configure DIR OPTIONS...: quiet unless configuring fails, then its whole output.
configure = mkdir -p $(1) && cmake -S . -B $(1) $(2) >$(1)/configure.log 2>&1 || { cat $(1)/configure.log; exit 1; }

build: deps
	@$(call configure,build,-DCMAKE_BUILD_TYPE=$(BUILD_TYPE))
	@cmake --build build -j$(JOBS)

build-asan: deps
	@$(call configure,build-asan,-DCMAKE_BUILD_TYPE=Debug -DTELVARO_SANITIZE=ON -DTELVARO_CORE_ONLY=ON)
	@cmake --build build-asan -j$(JOBS)

# The Windows program (Telvaro.exe, telvaro-plcsim.exe) and its tests, cross-built for 64-bit
# Windows with mingw-w64.
build-windows: deps
	@$(call configure,build-windows,-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
	@cmake --build build-windows -j$(JOBS)

test: build build-asan
	cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS) --timeout 300
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS) --timeout 300
	@$(MAKE) --no-print-directory test-windows

# Runs under wine64 in a wine prefix of the build's own (cmake/TelvaroTests.cmake); the
# tests with windows on X servers of their own (tests/win32).
test-windows: build-windows
	cd build-windows && ctest --output-on-failure --timeout 300

# The portable archive for Windows users: build-windows/Telvaro-0.1-win64.zip.
dist-windows: build-windows
	@cd build-windows && cpack -G ZIP -C Release >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@ls build-windows/Telvaro-*-win64.zip

# The collector as a Debian package: build/telvaro-collector_0.1_ARCH.deb (cmake/DebianPackage.cmake).
dist-debian: build
	@cd build && cpack -G DEB >cpack-debian.log 2>&1 || { cat cpack-debian.log; exit 1; }
	@ls build/telvaro-collector_*.deb

run: build
	@scripts/run-demo.sh

# About ten seconds of telvaro-collector with mosquitto and the simulator as three modules.
run-collector: build
	@scripts/run-collector.sh

format: deps
	@git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format -i

# Extra: every fuzz target for FUZZ_SECONDS each (default 60).
fuzz: deps
	@FUZZ_SECONDS=$(or $(FUZZ_SECONDS),60) scripts/fuzz.sh

# Extra, not part of `make test`: each headline figure beside its reference, printed, never
# asserted; then the Windows figures under wine (bench/windows/run-bench.sh). BENCH_* variables shorten it (see bench/run-bench.sh).
# BENCH_ONLY=PART builds only what that part runs; only the windows part cross-builds.
bench: deps
	@$(call configure,build,-DCMAKE_BUILD_TYPE=$(BUILD_TYPE))
	@cmake --build build -j$(JOBS) --target $(if $(BENCH_ONLY),bench_$(BENCH_ONLY),bench_programs) \
	  >build/bench-build.log 2>&1 || { cat build/bench-build.log; exit 1; }
	@bench/run-bench.sh build
	@if [ -z "$(BENCH_ONLY)" ] || [ "$(BENCH_ONLY)" = windows ]; then \
	  $(MAKE) --no-print-directory build-windows && bench/windows/run-bench.sh build-windows build; fi
