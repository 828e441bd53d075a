#!/usr/bin/env bash
# Builds the web client, the stand-in server and the shell into build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

npm run build -w web
npm run build -w apps/server

cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_ARGS:-} >/dev/null
cmake --build build -j "$jobs"

# The client's files, for browsers and phones, in the resource folder's "web".
rm -rf build/bin/web
cp -r web/dist build/bin/web
