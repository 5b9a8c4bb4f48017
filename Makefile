# make run: install what is missing, build the release engine and start it.
# make test: the same set-up, then the whole test suite (layering check, release, address and
# undefined-behaviour sanitizers, thread sanitizer on the parallel search, fuzz corpus regression).
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600
CMAKE_FLAGS ?=
ifeq ($(NATIVE),1)
CMAKE_FLAGS += -DORLAX_NATIVE=ON
endif

.PHONY: setup setup-trainer build run test test-layers test-release test-sanitize test-threads test-fuzz-corpus fuzz clean

setup:
	@bash tools/setup.sh

# The build's packages and the network trainer's (Python, torch, numpy, matplotlib).
setup-trainer:
	@bash tools/setup.sh --trainer

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/orlax

test: test-layers test-release test-sanitize test-threads test-fuzz-corpus

# Every include points down the layers: base, board, eval, book and egtb, search, shell.
test-layers:
	@bash tools/check_layers.sh

# The test builds treat every warning as an error.
test-release: CMAKE_FLAGS += -DORLAX_WERROR=ON
test-release: setup-trainer build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The engine and the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: setup
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLAX_SANITIZE=ON -DORLAX_WERROR=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The searches with several threads under ThreadSanitizer: any report fails the run.
TSAN_TESTS = Threads|ThreadsE2e|SearchE2e|ModernE2e|BookE2e|EgtbE2e|SyzygyE2e
test-threads: setup
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLAX_TSAN=ON -DORLAX_WERROR=ON >/dev/null
	cmake --build build-tsan -j $(JOBS) --target orlax orlax_tests
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --output-on-failure -j $(JOBS) -R '^($(TSAN_TESTS))\.'

build-fuzz/.configured: CMakeLists.txt
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLAX_FUZZ=ON -DORLAX_TESTS=OFF >/dev/null
	touch $@

# Every committed fuzz input once (a regression run, not a campaign).
test-fuzz-corpus: setup build-fuzz/.configured
	cmake --build build-fuzz -j $(JOBS)
	cd build-fuzz && ctest --output-on-failure -j $(JOBS)

# A fuzzing campaign: each target for FUZZ_SECONDS; new inputs go to build-fuzz/found-*.
fuzz: setup build-fuzz/.configured
	cmake --build build-fuzz -j $(JOBS)
	for target in uci fen book pgn; do \
	  mkdir -p build-fuzz/found-$$target; \
	  (cd build-fuzz && ./fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -detect_leaks=0 -max_len=4096 \
	     found-$$target ../tests/fuzz/corpus_$$target) || exit 1; \
	done

clean:
	rm -rf $(BUILD) build-*
