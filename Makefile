# quillon: the two commands a newcomer needs, and a few more.
#   make demo   set up, build, create the demo database (once) and run the demo members' area
#   make demo-reset  the same on a fresh demo database
#   make test   set up, build, lint, run every test (and again under AddressSanitizer/UBSan)
#   make bench  build and run the benchmarks (on a PostgreSQL server of their own too)
#   make bench-pg  only the PostgreSQL cases (BM_PG_*); make bench-pg-round-trips what their calls send
#   make bench-page-round-trips  what each page of the site sends, with and without its labels cache
#   make bench-server  the demo server under load (pages and posts, 1 to 50 clients, cookies or not)
#   make soak   the many-thread soak and the kill tests of the contact records (SOAK_SECONDS, SOAK_KILLS)
#   make lint   the layering check, clang-format and clang-tidy over the tree (about 80 s on 8 cores)
#   make fuzz   every libFuzzer target of tests/fuzz for FUZZ_SECONDS each (clang needed)
#   make deb    the Debian packages (libquillon1, libquillon-dev, quillon, python3-quillon)
#               in $(BUILD)/deb, checked by lintian

JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
BUILD    ?= build
ASAN     ?= build-asan
DEMO_DB  ?= demo/members.db
# The demo's report hash key: 32 random bytes (hexadecimal), made once beside the demo
# database, readable by its owner only, never printed. An operator's own
# QUILLON_REPORT_HASH_KEY or QUILLON_REPORT_HASH_KEY_FILE is used instead when set.
DEMO_KEY ?= $(DEMO_DB)-report-key
PORT     ?= 8080
CMAKE    ?= cmake
FUZZ_SECONDS       ?= 120
FUZZ_SMOKE_SECONDS ?= 3
SOAK_SECONDS ?= 30
SOAK_KILLS   ?= 100
BENCH_ARGS   ?=

.PHONY: all deps build build-asan test test-fast test-asan test-fuzz fuzz demo demo-db demo-key demo-reset serve bench bench-pg bench-pg-round-trips bench-page-round-trips bench-server soak lint deb clean

all: build

deps:
	./scripts/install-deps

$(BUILD)/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/Makefile
	$(CMAKE) --build $(BUILD) -j $(JOBS)

build-asan: deps
	$(CMAKE) -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_BENCHMARKS=OFF
	$(CMAKE) --build $(ASAN) -j $(JOBS)

test-fast: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

test-asan: build-asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -j $(JOBS) --output-on-failure --timeout 900

# Each fuzz target on its seed corpus and then a few seconds of fuzzing.
test-fuzz: deps
	FUZZ_JOBS=$(JOBS) ./scripts/run-fuzz $(FUZZ_SMOKE_SECONDS)

test: lint test-fast test-asan test-fuzz

fuzz: deps
	FUZZ_JOBS=$(JOBS) ./scripts/run-fuzz $(FUZZ_SECONDS)

# The members' database is made once and kept: what was saved in the demo is there
# the next time. `make demo-reset` starts again from the demo data.
demo-db: build
	@mkdir -p $(dir $(DEMO_DB))
	@if [ -e $(DEMO_DB) ]; then echo "keeping $(DEMO_DB) (make demo-reset starts afresh)"; \
	else $(BUILD)/quillon init-db $(DEMO_DB); fi

demo-key:
	@mkdir -p $(dir $(DEMO_KEY))
	@if [ ! -s $(DEMO_KEY) ]; then (umask 077 && od -An -tx1 -N32 /dev/urandom | tr -d ' \n' > $(DEMO_KEY) && \
	  echo >> $(DEMO_KEY)) && echo "made the demo's report hash key in $(DEMO_KEY)"; fi
	@chmod 600 $(DEMO_KEY)

# The scripted visit, then the members' area on http://127.0.0.1:$(PORT)/ until Ctrl-C.
demo: demo-db demo-key
	QUILLON_LIBRARY=$(abspath $(BUILD))/libquillon.so python3 demo/walkthrough.py $(DEMO_DB)
	QUILLON_REPORT_HASH_KEY_FILE="$${QUILLON_REPORT_HASH_KEY_FILE:-$(abspath $(DEMO_KEY))}" \
	  $(BUILD)/quillon serve --port $(PORT) --database $(DEMO_DB) $(if $(DEBUG),--debug)

demo-reset: build
	@mkdir -p $(dir $(DEMO_DB))
	$(BUILD)/quillon init-db --force $(DEMO_DB)
	@$(MAKE) --no-print-directory demo

# The benchmarks need a PostgreSQL server for their BM_PG_* cases: bench/run-with-postgres
# starts one in $(BUILD)/pg-bench and stops it again, whatever the run's outcome.
# BENCH_ARGS adds arguments (--benchmark_repetitions=5, --benchmark_filter=...).
bench: build
	./bench/run-with-postgres $(BUILD) $(BUILD)/quillon_bench --benchmark_counters_tabular=true $(BENCH_ARGS)

bench-pg: build
	./bench/run-with-postgres $(BUILD) $(BUILD)/quillon_bench --benchmark_counters_tabular=true \
	  --benchmark_filter='^BM_PG_' $(BENCH_ARGS)

# The statements and round trips of one call on PostgreSQL, counted from outside (strace).
bench-pg-round-trips: build
	./bench/run-with-postgres $(BUILD) python3 bench/pg_round_trips.py $(BUILD)

bench-page-round-trips: build
	./bench/run-with-postgres $(BUILD) python3 bench/page_round_trips.py $(BUILD)

bench-server: build
	./scripts/bench-server $(BUILD)

soak: build
	QUILLON_SOAK_SECONDS=$(SOAK_SECONDS) QUILLON_SOAK_KILLS=$(SOAK_KILLS) QUILLON_LOCALE=en-GB $(BUILD)/quillon_soak

# clang-tidy on every file the release build compiles from src/, apps/, tests/ and
# bench/, $(JOBS) at a time; a warning of any check fails it (.clang-tidy), and so
# does a function of cognitive complexity over 40. The compiler's own count of
# warnings per file is left out of what it prints.
lint: SHELL := /bin/bash
lint: .SHELLFLAGS := -o pipefail -c
lint: build
	./scripts/check-layers
	find src apps tests bench include -name node_modules -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0 | \
	  xargs -0 clang-format --dry-run --Werror
	run-clang-tidy -p $(BUILD) -quiet -j $(JOBS) '^$(CURDIR)/(src|apps|tests|bench)/' 2>&1 | \
	  { grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$$' || true; }

# dpkg-buildpackage on a copy of the tree (it writes to the folder above the one it builds).
deb: deps
	JOBS=$(JOBS) ./scripts/make-deb $(BUILD)/deb

clean:
	rm -rf $(BUILD) $(ASAN) build-fuzz
