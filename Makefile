# Thin targets; the work is in scripts/.
PREFIX ?= /usr/local

.PHONY: setup build run test install bench clean

setup:
	bash scripts/setup.sh

build: setup
	bash scripts/build.sh

run: build
	bash scripts/run.sh

test: build
	bash scripts/test.sh

install: build
	PREFIX="$(PREFIX)" bash scripts/install.sh

bench: build
	bash scripts/bench.sh

clean:
	rm -rf build web/dist
