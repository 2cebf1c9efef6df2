# Quick start: `make run` (the acceptance suite against the bundled tool) and
# `make test` (every test of the project). Both install what is missing first.
# `make install` installs into PREFIX (default /usr/local; DESTDIR is
# honoured). `make deb` builds the Debian package into build/packages/.

BUILD_DIR := build
STAMP := $(BUILD_DIR)/.deps-ok
PREFIX ?= /usr/local
# What an install copies: the two executables and their man pages.
INSTALLED_TARGETS := vorn-acceptance vorn man_pages

.PHONY: all deps configure build run test install deb bench reference-block clean

all: build

$(STAMP): scripts/deps.sh
	@bash scripts/deps.sh
	@mkdir -p $(BUILD_DIR) && touch $(STAMP)

deps: $(STAMP)

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset default; fi

build: configure
	cmake --build --preset default

# Builds only what it runs and what an install copies (the man pages), so
# that `cmake --install build` works straight after it.
run: configure
	cmake --build --preset default --target $(INSTALLED_TARGETS)
	./$(BUILD_DIR)/vorn-acceptance

# Stripped executables; the build tree keeps its debugging information.
install: configure
	cmake --build --preset default --target $(INSTALLED_TARGETS)
	cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

test: build
	ctest --preset default

# CPack's DEB generator; Depends comes from dpkg-shlibdeps. The maintainer
# comes from DEBFULLNAME and DEBEMAIL. Builds no test executable.
deb: configure
	cmake --build --preset default --target $(INSTALLED_TARGETS)
	cpack --config $(BUILD_DIR)/CPackConfig.cmake
	@ls $(BUILD_DIR)/packages/*.deb

bench: deps
	@bash scripts/deps.sh bench
	bash bench/run.sh

# Rewrites the reference block file from the tool's own canonical block.
reference-block: build
	VORN_REFERENCE_OUT=$(CURDIR)/tests/fixtures/version_changelog_block_reference.txt \
	  ./$(BUILD_DIR)/vorn_tests --gtest_also_run_disabled_tests \
	  --gtest_filter='version_changelog.DISABLED_print_canonical_block_reason_for_reference'

clean:
	rm -rf $(BUILD_DIR) build-release
