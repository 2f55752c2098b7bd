# Thin front end to CMake.  `make demo` and `make test` are the quick start.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
PREFIX ?= /usr/local

# No "Entering directory" lines from the makes that CMake runs.
MAKEFLAGS += --no-print-directory

.PHONY: all configure programs build demo test cross-test bench bench-results install uninstall \
	package clean

all: build

# Configuring prints a page of compiler checks; it is kept in a log and
# shown only when something goes wrong.
configure:
	@mkdir -p $(BUILD)
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >$(BUILD)/configure.log 2>&1 || \
		{ cat $(BUILD)/configure.log; exit 1; }

# Just the two programs: no test framework needed.
programs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target numsort defscan docs

# Everything: programs, tests, fuzz-corpus replays, benchmark tools.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: programs
	@examples/demo.sh $(BUILD)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The programs and the whole suite built for another Debian architecture
# (ARCH=s390x, i386, arm64 or armhf) and run under qemu-user.
cross-test:
	@tests/cross_test.sh $(ARCH)

# Measures both programs against their yardsticks; writes under $(BUILD)/bench.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target numsort defscan gen_numbers numsort_baseline \
		defscan_baseline
	@bench/run.sh $(BUILD)

# Measures, then copies the CSVs and the picture into bench/results to be committed.
# Without gnuplot there is no new picture, and the committed one stays.
bench-results: bench
	cp $(BUILD)/bench/results/numsort.csv $(BUILD)/bench/results/defscan.csv \
		$(BUILD)/bench/results/summary.txt bench/results/
	@if [ -f $(BUILD)/bench/results/speed.png ]; then \
		cp $(BUILD)/bench/results/speed.png bench/results/; \
	else echo "bench/results/speed.png left as it was: no gnuplot"; fi

# Installs the programs, their manual pages and the licence under $(DESTDIR)$(PREFIX).
install: programs
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what `make install` put in place, given the same PREFIX and DESTDIR.
uninstall: configure
	@cmake -DROOT="$(DESTDIR)$(PREFIX)" -DBUILD="$(BUILD)" -P cmake/uninstall.cmake

# Builds a Debian package in $(BUILD).  Every time stamp in it is the last
# commit's time (the changelog's date outside a git checkout), and the
# folders CPack makes get the usual modes whatever the caller's umask, so
# that two builds of one commit are the same bytes.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || \
	dpkg-parsechangelog -l packaging/changelog -STimestamp)
package: programs
	@cd $(BUILD) && umask 022 && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -G DEB >cpack.log 2>&1 || \
		{ cat cpack.log; exit 1; }
	@ls $(BUILD)/*.deb

clean:
	rm -rf $(BUILD)
