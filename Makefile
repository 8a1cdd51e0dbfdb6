# K7M: `make run` builds and starts the program, `make test` builds and runs every test.
BUILD_DIR    ?= build
SAN_DIR      ?= build-san
JOBS         ?= $(shell nproc)
CTEST_JOBS   ?= $(JOBS)
CMAKE_FLAGS  ?=

# ccache: objects are shared between clones of the project (paths relative to the checkout).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps configure build run test test-main test-san fuzz bench clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: deps build
	$(BUILD_DIR)/bin/K7MApp

test: deps
	$(MAKE) test-main
	$(MAKE) test-san

test-main: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(CTEST_JOBS)

# Non-GUI libraries and their tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-san:
	@test -f $(SAN_DIR)/build.ninja || cmake -S . -B $(SAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DK7M_SANITIZE=ON -DK7M_GUI=OFF -DK7M_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SAN_DIR) -j $(JOBS)
	cd $(SAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(CTEST_JOBS) -LE gui

# libFuzzer targets (clang, ASan and UBSan): build-fuzz/bin/fuzz_* ; run one with e.g.
#   build-fuzz/bin/fuzz_serialeng -max_total_time=60
fuzz: deps
	@test -f build-fuzz/build.ninja || CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK7M_FUZZ=ON -DK7M_GUI=OFF -DK7M_BENCH=OFF -DK7M_TESTS=ON
	cmake --build build-fuzz -j $(JOBS) --target k7m_fuzzers

bench: build
	@for b in $(BUILD_DIR)/bench/*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD_DIR) $(SAN_DIR) build-fuzz
