# Thin front end to CMake.  `make demo` and `make test` are the quick start.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

PREFIX ?= /usr/local

.PHONY: all build demo test bench install package clean

all: build

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Runs each program on its bundled example, with the names typed on
# standard input as a person would, and shows what it wrote.
demo: build
	@mkdir -p $(BUILD)/demo
	@echo '$$ cat examples/numbers.txt'; cat examples/numbers.txt
	@echo '$$ echo "examples/numbers.txt $(BUILD)/demo/sorted.txt" | numsort'
	@echo "examples/numbers.txt $(BUILD)/demo/sorted.txt" | $(BUILD)/numsort/numsort
	@echo '$$ cat $(BUILD)/demo/sorted.txt'; cat $(BUILD)/demo/sorted.txt; echo
	@echo
	@echo '$$ printf "examples/ring.c\n$(BUILD)/demo/defines.txt\n" | defscan'
	@printf "examples/ring.c\n$(BUILD)/demo/defines.txt\n" | $(BUILD)/defscan/defscan; echo
	@echo '$$ cat $(BUILD)/demo/defines.txt'; cat $(BUILD)/demo/defines.txt; echo

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	bench/run.sh $(BUILD)

# Installs the programs and their manual pages under $(DESTDIR)$(PREFIX).
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# Builds a Debian package in $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
