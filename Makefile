# Thin wrapper: installs what is missing, configures with CMake, builds.
#   make run    only the explorer and what it needs (no tests, benchmarks or
#               fuzz targets), then starts it
#   make check  everything, then the unit tier of the suite (seconds; the
#               tiers are in docs/developing.md)
#   make test   everything, then the whole suite through ctest, and again
#               built on the software extended type (build-soft)
#   make deb    the Debian package, build/zoomreel_<version>_amd64.deb
#   make bench  the benchmarks
#   make web-speed  the page's speed against the native renderer's, here
BUILD ?= build
SOFT_BUILD ?= build-soft
JOBS  ?= $(shell nproc)

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build run check test deb bench clean web serve web-speed

all: build

# The whole build, tests and benchmarks included.
build:
	@scripts/bootstrap test
	@$(CONFIGURE) -DZOOMREEL_TESTS=ON -DCMAKE_UNITY_BUILD=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The lean build: the explorer alone, each of its libraries compiled as a few
# combined translation units.
run:
	@scripts/bootstrap run
	@$(CONFIGURE) -DZOOMREEL_TESTS=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target zoomreel
	$(BUILD)/zoomreel $(ARGS)

# The quick tier: the GoogleTest binaries and the checks that build nothing
# and open no window.
check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

# The suite runs twice: on the x87's long double, and on the software type
# that other machines use, so that x86-64 proves it too. TEST_ARGS and
# SOFT_TEST_ARGS pass ctest options to each (CI runs the tiers the soft tree
# can break there, docs/developing.md); SOFT_CMAKE_ARGS configures the soft tree.
TEST_ARGS ?=
SOFT_TEST_ARGS ?=
SOFT_CMAKE_ARGS ?=
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(TEST_ARGS)
	@cmake -S . -B $(SOFT_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOOMREEL_TESTS=ON \
	  -DZOOMREEL_SOFT_EXTENDED=ON -DCMAKE_UNITY_BUILD=OFF $(SOFT_CMAKE_ARGS) >/dev/null
	@cmake --build $(SOFT_BUILD) -j $(JOBS)
	cd $(SOFT_BUILD) && ctest --output-on-failure -j $(JOBS) $(SOFT_TEST_ARGS)

deb:
	@scripts/bootstrap deb
	@$(CONFIGURE) -DZOOMREEL_TESTS=OFF -DCMAKE_UNITY_BUILD=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

bench: build
	$(BUILD)/zoomreel_bench

clean:
	rm -rf $(BUILD) $(SOFT_BUILD)

# The explorer in a web page, built with emscripten into $(BUILD)/web/, and a
# local server for it with the headers that give the page its worker threads.
# Two modules: zoomreel.js on worker threads, and zoomreel-single.js built for
# one thread, which the page takes where it is not cross-origin isolated.
WEB_BUILD = $(BUILD)/web-cmake
WEB_SINGLE_BUILD = $(BUILD)/web-cmake-single
WEB_CONFIGURE = NODE_PATH=/usr/share/nodejs cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
	  -DZOOMREEL_WEB_OUT=$(abspath $(BUILD))/web -Wno-dev
PORT ?= 8023
web:
	@scripts/bootstrap web
	@$(WEB_CONFIGURE) -B $(WEB_BUILD) -DZOOMREEL_WEB_THREADS=ON >/dev/null
	@NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS) --target zoomreel_web
	@$(WEB_CONFIGURE) -B $(WEB_SINGLE_BUILD) -DZOOMREEL_WEB_THREADS=OFF >/dev/null
	@NODE_PATH=/usr/share/nodejs cmake --build $(WEB_SINGLE_BUILD) -j $(JOBS) --target zoomreel_web

serve: web
	python3 scripts/serve_web $(BUILD)/web $(PORT)

# The page's times against the native renderer's on this machine, one thread
# and all, with the two speed goals (scripts/web_speed; figures, not a test).
web-speed: web
	@scripts/bootstrap test
	@$(CONFIGURE) -DZOOMREEL_TESTS=ON -DCMAKE_UNITY_BUILD=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target zoomreel_bench
	scripts/web_speed $(BUILD)/web $(BUILD)/zoomreel_bench $(BUILD)/web-speed
