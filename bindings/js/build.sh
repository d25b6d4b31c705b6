#!/usr/bin/env bash
# Builds the npm package: the library for WebAssembly (Debian's emscripten,
# installed when missing) from the project's sources through CMake, linked
# into one ES module that embeds the .wasm, then the TypeScript sources.
#   bindings/js/build.sh          the package in bindings/js/dist
#   bindings/js/build.sh --test   the same, then its tests (Node and Chromium)
# The WebAssembly objects are built in build-wasm/ at the top of the
# repository (ccache serves them to any clone when it is present).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cd "$here"

need=()
command -v emcmake >/dev/null || need+=(emscripten)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
command -v cmake >/dev/null || need+=(cmake)

[ -f /usr/include/fast_float/fast_float.h ] || need+=(libfast-float-dev)
if [ "${1:-}" = --test ]; then command -v chromium >/dev/null || need+=(chromium); fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}" >&2
  apt-get update >&2
  apt-get install -y "${need[@]}" >&2
fi
# Debian's emscripten finds its JavaScript modules where Debian's node keeps them.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# --- the library's objects, compiled for WebAssembly
# Exceptions are WebAssembly's own: thrown and caught inside the module (the
# interface turns them into error arrays) without a trip through JavaScript
# on every call that might throw, which the emulated kind would cost per fix.
build="$root/build-wasm"
log="$build/package-build.log"
mkdir -p "$build"
flags="-fwasm-exceptions"
emcmake cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVESK_TESTS=OFF -DVESK_FAST_FLOAT_INCLUDE=/usr/include \
  "${launcher[@]}" >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$build" --target vesk_static -j"$(nproc)" >>"$log" 2>&1 || { cat "$log"; exit 1; }

# --- one ES module with the .wasm inside it
# Every vesk_* function of the header, plus malloc and free for the texts.
exports=$(sed -n 's/^VESK_API [^(]*[ *]\(vesk_[a-z_]*\)(.*/_\1/p' "$root/include/vesk.h" | paste -sd, -)
[ -n "$exports" ] || { echo "no vesk_* functions found in include/vesk.h" >&2; exit 1; }
mkdir -p dist
# ENVIRONMENT=web: the module needs nothing of Node's (no files, no require),
# so the one module serves Node and browsers; SINGLE_FILE puts the .wasm in
# it, so nothing is fetched at run time; BigInt carries 64-bit times and ids.
em++ $flags -O3 "$build/libvesk.a" -o dist/vesk-wasm.mjs \
  -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createVeskModule -sENVIRONMENT=web -sSINGLE_FILE=1 \
  -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1 -sWASM_BIGINT=1 \
  -sEXPORTED_FUNCTIONS="$exports,_malloc,_free" >>"$log" 2>&1 || { cat "$log"; exit 1; }

# --- the TypeScript
[ -d node_modules ] || npm ci --no-audit --no-fund >&2
npx tsc -p tsconfig.json
cp src/vesk-wasm.d.mts dist/vesk-wasm.d.mts

if [ "${1:-}" = --test ]; then
  exec ./test/run
fi
