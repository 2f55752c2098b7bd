# Thin front end to CMake.  `make demo` and `make test` are the quick start.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
PREFIX ?= /usr/local

# No "Entering directory" lines from the makes that CMake runs.
MAKEFLAGS += --no-print-directory

.PHONY: all configure programs build demo test format lint cross-test bench bench-results install \
	uninstall package static release clean

all: build

# Each step prints one line.  What CMake and the compiler print is kept in
# a log under $(BUILD) and shown in full only when the step fails (a build
# that warns shows its log too): $(call logged,LOG,COMMAND).
logged = $(2) >$(1) 2>&1 || { cat $(1); echo "failed: $(2) (log: $(1))"; exit 1; }
show_warnings = if grep -q 'warning:' $(1); then grep -v '^\[ *[0-9]*%\]' $(1); fi

# Configuring prints a page of compiler checks; only CMake's warnings (such
# as GoogleTest missing) are shown.
configure:
	@mkdir -p $(BUILD)
	@echo "configure  $(BUILD)  ($(BUILD)/configure.log)"
	@$(call logged,$(BUILD)/configure.log,cmake -S . -B $(BUILD) $(CMAKE_FLAGS))
	@awk '/^CMake .*Warning/ { show = 1 } /^-- / { show = 0 } show' $(BUILD)/configure.log | cat -s

# Just the two programs: no test framework needed.
programs: configure
	@echo "build      numsort and defscan, -j$(JOBS)  ($(BUILD)/build.log)"
	@$(call logged,$(BUILD)/build.log,cmake --build $(BUILD) -j $(JOBS) --target numsort defscan docs)
	@$(call show_warnings,$(BUILD)/build.log)

# Everything: programs, tests, fuzz-corpus replays, benchmark tools.
build: configure
	@echo "build      everything, -j$(JOBS)  ($(BUILD)/build.log)"
	@$(call logged,$(BUILD)/build.log,cmake --build $(BUILD) -j $(JOBS))
	@$(call show_warnings,$(BUILD)/build.log)

demo: programs
	@examples/demo.sh $(BUILD)

# ctest's lines for tests that start and pass are left out: what remains is
# each failure with its output, the skipped tests and the summary, then
# each skipped test with its reason (tests/check_skips.py; those skipped
# inside the entries that run a whole test program under qemu too).  Every
# test's whole output is in $(BUILD)/Testing/Temporary/LastTest.log.
ctest_quiet = awk '/^ +Start +[0-9]+: / || / Passed +[0-9.]+ sec$$/ || \
	/^(Test project |Internal ctest changing)/ { next } \
	/^$$/ { gap = shown; next } \
	{ if (gap) print ""; gap = 0; shown = 1; print; fflush() }'

test: build
	@echo "test       ctest -j$(JOBS)  ($(BUILD)/Testing/Temporary/LastTest.log)"
	@{ ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS) 2>&1; \
		echo $$? >$(BUILD)/ctest.status; } | $(ctest_quiet); \
		if command -v python3 >/dev/null; then tests/check_skips.py $(BUILD); fi; \
		exit "$$(cat $(BUILD)/ctest.status)"

# The checks .ci/run makes before anything else: every tracked C++ file as
# clang-format has it, and the dev preset (clang, warnings as errors,
# clang-tidy on every file) built in $(LINT_BUILD).
LINT_BUILD ?= build-dev
# Each stops with the package to install when a tool it needs is missing.
need = command -v $(1) >/dev/null || { echo "make $@ needs $(1) (apt-get install $(2))"; exit 1; }
format:
	@$(call need,git,git)
	@$(call need,clang-format,clang-format)
	@echo "format     clang-format --dry-run --Werror on every tracked .cpp and .h file"
	@files="$$(git ls-files '*.cpp' '*.h')" && echo "$$files" | xargs clang-format --dry-run --Werror

lint:
	@$(call need,clang++,clang)
	@$(call need,clang-tidy,clang-tidy)
	@mkdir -p $(LINT_BUILD)
	@echo "lint       the dev preset: clang, -Werror, clang-tidy, -j$(JOBS)  ($(LINT_BUILD)/build.log)"
	@$(call logged,$(LINT_BUILD)/configure.log,cmake --preset dev -B $(LINT_BUILD))
	@$(call logged,$(LINT_BUILD)/build.log,cmake --build $(LINT_BUILD) -j $(JOBS))

# The programs and the whole suite built for another Debian architecture
# (ARCH=s390x, i386, arm64, armhf, armel, ppc64el, mips64el or riscv64) and run under
# qemu-user.
cross-test:
	@tests/cross_test.sh $(ARCH)

# Measures both programs against their yardsticks; writes under $(BUILD)/bench.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target numsort defscan list_kernels gen_numbers numsort_baseline \
		defscan_baseline radix_yardstick
	@BASE="$(BASE)" bench/run.sh $(BUILD)

# Measures, then copies the CSVs, the printout and the picture into bench/results to be
# committed: also after a run that missed a target (which it still reports, by its status),
# never the files of an earlier run.
# Without gnuplot there is no new picture, and the committed one stays.
bench-results:
	@rm -f $(BUILD)/bench/results/numsort.csv $(BUILD)/bench/results/defscan.csv \
		$(BUILD)/bench/results/summary.txt $(BUILD)/bench/results/speed.png
	@status=0; $(MAKE) --no-print-directory bench || status=$$?; \
	cp $(BUILD)/bench/results/numsort.csv $(BUILD)/bench/results/defscan.csv \
		$(BUILD)/bench/results/summary.txt bench/results/ || exit 1; \
	if [ -f $(BUILD)/bench/results/speed.png ]; then \
		cp $(BUILD)/bench/results/speed.png bench/results/; \
	else echo "bench/results/speed.png left as it was: no gnuplot"; fi; \
	echo "copied into bench/results"; exit $$status

# Installs the programs, their manual pages and the licence under $(DESTDIR)$(PREFIX).
install: programs
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what `make install` put in place, given the same PREFIX and
# DESTDIR, and the folders it made once they are empty: from what configure
# lists, so that it needs no build (make clean, then make uninstall, works).
uninstall: configure
	@cmake -DROOT="$(DESTDIR)$(PREFIX)" -DDESTDIR="$(DESTDIR)" -DBUILD="$(BUILD)" \
		-P cmake/uninstall.cmake

# Builds a Debian package in $(BUILD).  Every time stamp in it is the date
# of the release's entry in packaging/changelog, whichever tools are
# installed (read with date(1), which every system has, not with git or
# dpkg-dev), and the folders CPack makes get the usual modes whatever the
# caller's umask, so that two builds of one commit are the same bytes.
# Each kind of package first names every package it needs that is missing.
SOURCE_DATE_EPOCH ?= $(shell date -d "$$(sed -n 's/^ -- .*>  //p' packaging/changelog | head -n 1)" +%s)
export SOURCE_DATE_EPOCH
PACKAGE_NEEDS = cmake make g++ dpkg-dev file
#
# ARCH=win64 builds a zip for Windows instead, with MinGW-w64 in
# build-cross-win64: the two programs, their manuals as HTML and the
# licence (packaging/windows_zip.py), as reproducible as the .deb.
HOST_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
ifeq ($(ARCH),win64)
package:
	@packaging/needs.sh "make package ARCH=win64" cmake python3 mandoc g++-mingw-w64-x86-64-posix
	@BUILD_ONLY=1 PROGRAMS_ONLY=1 tests/cross_test.sh win64 >/dev/null
	@SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) packaging/windows_zip.py build-cross-win64 \
		"$$(sed -n 's/^project(numsort_defscan VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
else ifneq ($(filter-out $(HOST_ARCH),$(ARCH)),)
# ARCH=<a Debian architecture> cross-builds the package for it in
# build-package-<arch> (the programs alone), with the target's strip and
# the dependencies its libraries call for (packaging/cross_depends.sh).
package:
	@packaging/needs.sh "make package ARCH=$(ARCH)" $(PACKAGE_NEEDS) python3
	@PACKAGE=1 tests/cross_test.sh $(ARCH) >/dev/null
	@deps="$$(packaging/cross_depends.sh build-package-$(ARCH) \
		"$$(python3 tests/emulated.py $(ARCH))" $(ARCH))" && cd build-package-$(ARCH) && umask 022 && \
		SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -G DEB -D CPACK_DEBIAN_PACKAGE_DEPENDS="$$deps" \
		>cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@ls build-package-$(ARCH)/*_$(ARCH).deb
else
package:
	@packaging/needs.sh "make package" $(PACKAGE_NEEDS)
	@$(MAKE) programs
	@cd $(BUILD) && umask 022 && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -G DEB >cpack.log 2>&1 || \
		{ cat cpack.log; exit 1; }
	@ls $(BUILD)/*.deb
endif

# Both programs linked statically for any Linux of one architecture (the
# host's unless ARCH names another), in a tarball with their manual pages.
static:
	@packaging/static_tarball.sh $(ARCH)

RELEASE_CROSS = $(addprefix crossbuild-essential-,$(filter-out $(HOST_ARCH),\
	amd64 arm64 armhf armel i386 mips64el ppc64el s390x)) g++-riscv64-linux-gnu
# Every package, the Windows zip, the static tarballs and the sources of
# the commit in $(BUILD)/release, with a SHA256SUMS that `sha256sum -c`
# checks.
release:
	@packaging/needs.sh "make release" $(PACKAGE_NEEDS) python3 mandoc binutils qemu-user-static \
		g++-mingw-w64-x86-64-posix $(RELEASE_CROSS)
	@packaging/release.sh $(BUILD)

clean:
	rm -rf $(BUILD)
