# Quorvane: one-command set-up on a fresh Debian 12 machine.
#   make run    installs missing packages, builds and starts the emulator
#   make test   installs missing packages, builds and runs every test
#   make bench  builds and runs the benchmarks (by hand; never part of the tests)
# SANITIZE=1 builds a Debug tree with AddressSanitizer and UndefinedBehaviorSanitizer.

BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-asan
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON
# Leaks inside system libraries (fontconfig under Qt) are not ours to mend, nor worth a report
# on the standard error of a program whose output a test reads.
export LSAN_OPTIONS := suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0
else
BUILD_DIR ?= build
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
endif

.PHONY: all setup configure build run test bench clean

all: build

setup:
	@bash tools/setup-debian.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/quorvane

# The server never resets: a reset, which comes whenever its last client leaves, turns away
# a test connecting at that moment.
test: build
	cd $(BUILD_DIR) && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
	  ctest --output-on-failure -j $(JOBS) --timeout 1500

bench: build
	@cmake --build $(BUILD_DIR) --target bench

clean:
	rm -rf build build-asan
