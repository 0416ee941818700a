# Thin wrapper: installs what is missing, configures with CMake, builds.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all build run test bench clean

all: build

build:
	@scripts/bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/zoomreel $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/zoomreel_bench

clean:
	rm -rf $(BUILD)
