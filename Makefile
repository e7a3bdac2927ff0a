# KXConfig: build, run and test.
#   make run    install what is missing, build (Release) the program and the simulator, start the program
#   make sim    install what is missing, build the simulator, start it with tests/sim/demo.json on 127.0.0.1:1502
#   make test   install what is missing, build and run the tests
#   make bench      build-bench (Release): the benchmarks, written to bench/RESULTS.md
#   make fuzz       build-fuzz (clang): each libFuzzer target for FUZZ_SECONDS seconds
#   make test-asan  build-asan: the whole test suite under AddressSanitizer and UBSan

BUILD_DIR ?= build
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run sim test clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The program and the module simulator (to try the program without
# modules, see README.md): the tests are built by `make test`.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kxconfig kxsim
	./$(BUILD_DIR)/kxconfig

# The simulator with the demo profile over Modbus TCP, until Ctrl+C;
# SIM_ARGS replaces its arguments.
SIM_ARGS ?= --tcp 1502 --profile tests/sim/demo.json
sim: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kxsim
	./$(BUILD_DIR)/tests/kxsim $(SIM_ARGS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LANG=C.UTF-8 \
		ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)

# Benchmarks, fuzzing and the sanitizer run, each in a build folder of its own.
BENCH_DIR    ?= build-bench
FUZZ_DIR     ?= build-fuzz
ASAN_DIR     ?= build-asan
FUZZ_SECONDS ?= 60
FUZZ_TARGETS  = rtuxml scanlist update updatereply moduls candict usbcan dcon terminal multi modbus rtuframe
# Qt's inline QModbusPdu::isException() loads a function code that the
# library itself stored sign-extended (0xFFFFFF83 for an exception reply):
# undefined behaviour inside Qt's header, not ours, so that one check in
# that one header is suppressed. Qt's own leaks are not ours either.
# $(call ubsan_supp,DIR) writes the suppression file into the build
# folder DIR; $(call sanitizer_env,DIR) is the environment that uses it.
ubsan_supp    = printf 'enum:*/QtSerialBus/qmodbuspdu.h\n' > $(1)/ubsan.supp
# A sanitizer build runs several times slower: its tests' limits (CTest's
# per program, Qt Test's) are raised in tests/CMakeLists.txt.
sanitizer_env = ASAN_OPTIONS=detect_leaks=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(CURDIR)/$(1)/ubsan.supp

.PHONY: bench-deps bench fuzz test-asan

bench-deps:
	./scripts/install-deps.sh --bench

bench: bench-deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS) --target kxbench
	QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LANG=C.UTF-8 \
		./$(BENCH_DIR)/bench/kxbench --results bench/RESULTS.md

fuzz: bench-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKX_BUILD_TESTS=OFF -DKX_BUILD_FUZZ=ON -DKX_SANITIZE=address,undefined
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@$(call ubsan_supp,$(FUZZ_DIR))
	@for t in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/artifacts/$$t || exit 1; \
		dict=""; [ -f tests/fuzz/$$t.dict ] && dict="-dict=$(CURDIR)/tests/fuzz/$$t.dict"; \
		kept=""; for k in seeds regressions; do \
			[ -d tests/fuzz/$$k/$$t ] && kept="$$kept $(CURDIR)/tests/fuzz/$$k/$$t"; \
		done; \
		echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
		QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LANG=C.UTF-8 $(call sanitizer_env,$(FUZZ_DIR)) \
		./$(FUZZ_DIR)/tests/fuzz/fuzz_$$t $$dict -max_total_time=$(FUZZ_SECONDS) -timeout=20 \
			-max_len=8192 -print_final_stats=1 -artifact_prefix=$(CURDIR)/$(FUZZ_DIR)/artifacts/$$t/ \
			$(CURDIR)/$(FUZZ_DIR)/corpus/$$t $$kept \
		|| { echo "fuzz_$$t found a fault: see $(FUZZ_DIR)/artifacts/$$t/"; exit 1; }; \
	done

test-asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=address,undefined
	cmake --build $(ASAN_DIR) -j $(JOBS)
	$(call ubsan_supp,$(ASAN_DIR))
	cd $(ASAN_DIR) && QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LANG=C.UTF-8 $(call sanitizer_env,$(ASAN_DIR)) \
		ctest --output-on-failure -j $(JOBS)
