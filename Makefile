# Front door for newcomers and CI; the real build is CMake + Ninja.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180

.PHONY: deps configure build test tidy test-sanitize fuzz-build fuzz-regression fuzz bench clean run package package-check install

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# clang-tidy over src/ with the checks of .clang-tidy, from the build's compile commands.
tidy: build
	./scripts/clang-tidy.sh $(BUILD)

# The whole suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets of fuzz/ and the library sources they read, built with clang in a folder of
# their own (through ccache when there is one).
CCACHE := $(shell command -v ccache 2>/dev/null)
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DFUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
		$(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)

# Each fuzz target over its committed corpus, once per input: seconds.
fuzz-regression: fuzz-build
	./scripts/fuzz.sh regression $(FUZZ_BUILD)

# Each fuzz target explores for FUZZ_SECONDS, one after the other, over a copy of its corpus.
fuzz: fuzz-build
	./scripts/fuzz.sh run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGET)

bench: build
	./scripts/run-benchmarks.sh $(BUILD)

# The Debian package (BUILD/package/veltrane_*.deb), and its round trip through apt-get on this machine.
package: build
	cmake --build $(BUILD) --target package

package-check: build
	./scripts/package-check.sh $(BUILD)

# Installs under PREFIX (default /usr/local); DESTDIR stages it.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)

# The demo: a local mailbox of sample mail, checked by Veltrane (headless when there is no display).
run:
	./scripts/demo.sh
