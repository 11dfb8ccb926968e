#!/usr/bin/env bash
# Build the converter for the browser: the libraries it reads and writes
# with, from Debian's own source packages, built once into a cache folder
# (VELLUMKIT_WEB_CACHE, default ~/.cache/vellumkit-web); then the converter
# compiled to WebAssembly and the page, into build-web/site/.
#   scripts/build-web.sh            build
#   scripts/build-web.sh --serve    build, then serve the page on http://127.0.0.1:8080/
#   scripts/build-web.sh --libs     build the libraries only
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${VELLUMKIT_WEB_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/vellumkit-web}"
jobs="${VELLUMKIT_WEB_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}"
out="$root/build-web"
mode="${1:-build}"

"$root/scripts/install-deps.sh" emscripten nodejs cmake make pkg-config dpkg-dev perl gcc libstb-dev python3

# Debian's emcc needs its own node modules (acorn) under the nodejs that is
# installed, and its JavaScript runs under Node 20 only without the
# experimental fetch.
export NODE_PATH=/usr/share/nodejs

# apt-get with its lists and downloads in the cache, from a sources list
# of its own; as root, downloading as root (the cache is root's).
apt_private() {
  local sandbox=()
  [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
  apt-get -o Dir::Etc::SourceList="$cache/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$cache/apt/lists" -o Dir::Cache="$cache/apt/cache" "${sandbox[@]}" "$@"
}

# The libraries, in the order they depend on each other. Each one's
# recipe is below; a change to this list or to the recipes rebuilds them.
packages=(zlib bzip2 libpng1.6 libdeflate giflib libjpeg-turbo libwebp tiff libarchive libspectrum)
prefix="$cache/prefix"

# Unpacked sources, Debian's patches applied.
fetch_sources() {
  mkdir -p "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial" "$cache/src"
  printf '%s\n' "deb-src http://deb.debian.org/debian bookworm main" \
    "deb-src http://deb.debian.org/debian-security bookworm-security main" > "$cache/apt/sources.list"
  apt_private update -qq
  (cd "$cache/src" && rm -rf ./*/ && apt_private source -qq "${packages[@]}" >/dev/null)
}

src() { ls -d "$cache/src/$1"-[0-9]*/ | head -1; }

em_cmake() { # SOURCE BUILD [cmake options...]
  local s="$1" b="$2"
  shift 2
  emcmake cmake -S "$s" -B "$b" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >/dev/null
  cmake --build "$b" -j"$jobs" >/dev/null
  cmake --install "$b" >/dev/null
}

# The files made by the autotools, made newer than their sources, so that
# no autotools are wanted.
keep_generated() {
  (cd "$1" && find . -name aclocal.m4 -exec touch {} + &&
    find . \( -name configure -o -name config.h.in -o -name Makefile.in \) -exec touch {} +)
}

lib_zlib() {
  local s
  s="$(src zlib)"
  (cd "$s" && { make distclean >/dev/null 2>&1 || true; } &&
    emconfigure ./configure --static --prefix="$prefix" >/dev/null &&
    emmake make -j"$jobs" libz.a >/dev/null && emmake make install >/dev/null)
}

lib_bzip2() {
  (cd "$(src bzip2)" && make clean >/dev/null &&
    emmake make -j"$jobs" libbz2.a CC=emcc AR=emar RANLIB=emranlib CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" >/dev/null &&
    cp libbz2.a "$prefix/lib/" && cp bzlib.h "$prefix/include/")
}

lib_png() {
  em_cmake "$(src libpng1.6)" "$cache/build/png" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DPNG_EXECUTABLES=OFF
}

lib_gif() {
  local o="$cache/build/gif"
  mkdir -p "$o"
  (cd "$(src giflib)" && for f in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
     emcc -O2 -c "$f.c" -o "$o/$f.o" || exit 1
   done && emar rcs "$prefix/lib/libgif.a" "$o"/*.o && cp gif_lib.h "$prefix/include/")
}

# Its Makefile builds programs and a shared library besides: the library's
# sources are compiled one by one, as giflib's, and given a pkg-config file.
lib_deflate() {
  local o="$cache/build/deflate" f
  mkdir -p "$o"
  (cd "$(src libdeflate)" && for f in lib/*.c lib/*/*.c; do
     emcc -O2 -I. -c "$f" -o "$o/$(echo "$f" | tr / _).o" || exit 1
   done && emar rcs "$prefix/lib/libdeflate.a" "$o"/*.o && cp libdeflate.h "$prefix/include/" &&
   printf 'prefix=%s\nName: libdeflate\nDescription: libdeflate\nVersion: 1.14\nLibs: -L${prefix}/lib -ldeflate\nCflags: -I${prefix}/include\n' \
     "$prefix" > "$prefix/lib/pkgconfig/libdeflate.pc")
}

# This emscripten's CMake makes size_t 9 bytes wide: the sizes are given.
lib_jpeg() {
  em_cmake "$(src libjpeg-turbo)" "$cache/build/jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DSIZE_T=4 -DUNSIGNED_LONG=4
}

lib_webp() {
  em_cmake "$(src libwebp)" "$cache/build/webp" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
    -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF \
    -DWEBP_ENABLE_SIMD=OFF -DWEBP_USE_THREAD=OFF
}

lib_tiff() {
  em_cmake "$(src tiff)" "$cache/build/tiff" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
    -Dtiff-docs=OFF -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF -Djpeg=ON -Dzlib=ON \
    -Dcxx=OFF -DSIZEOF_SIZE_T=4
}

# An autotools package, built out of its tree; Debian's patches touch
# Makefile.am and configure.ac, so the files made from them are kept.
em_configure() { # PACKAGE BUILD HOST [configure options...]
  local s o="$cache/build/$2"
  s="$(src "$1")"
  keep_generated "$s"
  mkdir -p "$o"
  (cd "$o" && emconfigure "$s/configure" --host="$3" --prefix="$prefix" --disable-shared --enable-static "${@:4}" >/dev/null &&
   emmake make -j"$jobs" >/dev/null && emmake make install >/dev/null)
}

lib_archive() {
  em_configure libarchive archive wasm32-unknown-emscripten --disable-bsdtar --disable-bsdcpio --disable-bsdcat \
    --disable-acl --disable-xattr --without-openssl --without-xml2 --without-expat --without-lzma --without-zstd \
    --without-lz4 --without-libb2 --without-iconv --without-nettle --without-mbedtls --without-cng \
    --with-zlib --with-bz2lib
}

# libspectrum's config.sub does not know emscripten.
lib_spectrum() {
  em_configure libspectrum spectrum wasm32-unknown-none --without-libgcrypt --without-libaudiofile \
    --with-fake-glib --with-zlib --with-bzip2 CC_FOR_BUILD=gcc
}

# One library, its output kept in a log that is shown when it fails.
build_one() {
  echo "build-web: $1"
  if ! "lib_$1" > "$cache/build/$1.log" 2>&1; then
    tail -30 "$cache/build/$1.log"
    echo "build-web: $1 failed (the whole log: $cache/build/$1.log)"
    return 1
  fi
}

# zlib and bzip2 first; then libarchive's and libspectrum's configure,
# which run one compiler at a time for minutes, beside the picture
# libraries.
build_libraries() {
  rm -rf "$prefix" "$cache/build"
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$cache/build"
  export CFLAGS="-O2" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
  build_one zlib
  build_one bzip2
  (jobs=$(( (jobs + 1) / 2 )) && build_one archive && build_one spectrum) &
  local beside=$!
  local lib
  for lib in png deflate gif jpeg webp tiff; do
    build_one "$lib" || { wait "$beside" || true; return 1; }
  done
  wait "$beside"
  unset CFLAGS CPPFLAGS LDFLAGS PKG_CONFIG_LIBDIR
}
# (the end of the libraries' recipe)

# The libraries are rebuilt when their recipe changes.
recipe="$(sed -n '/^packages=/,/^# (the end of the libraries. recipe)/p' "${BASH_SOURCE[0]}" | sha256sum | cut -c1-16)"
if [ "$(cat "$prefix/.recipe" 2>/dev/null)" != "$recipe" ]; then
  start=$(date +%s)
  fetch_sources
  build_libraries
  echo "$recipe" > "$prefix/.recipe"
  echo "build-web: libraries built in $(( $(date +%s) - start )) s into $prefix"
fi
[ "$mode" = "--libs" ] && exit 0

# stb's headers, which the converter includes, are the system's own.
mkdir -p "$prefix/include/stb"
cp /usr/include/stb/*.h "$prefix/include/stb/"
printf 'prefix=%s\nName: stb\nDescription: stb\nVersion: 0\nCflags: -I${prefix}/include/stb\n' "$prefix" \
  > "$prefix/lib/pkgconfig/stb.pc"

# The converter as one module, and the bounds table worked out by the
# generator built with the module's own flags, run under node.
start=$(date +%s)
mkdir -p "$out"
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" emcmake cmake -S "$root/web" -B "$out/cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS=-msimd128 -DCMAKE_CXX_FLAGS=-msimd128 \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" >/dev/null 2>"$out/configure.log" ||
  { cat "$out/configure.log"; exit 1; }
cmake --build "$out/cmake" -j"$jobs" >/dev/null

# The page: its own files and the module's, nothing from elsewhere.
site="$out/site"
rm -rf "$site" && mkdir -p "$site"
cp "$root"/web/*.html "$root"/web/*.js "$root"/web/*.css "$site/"
cp "$out/cmake/vellumkit.js" "$out/cmake/vellumkit.wasm" "$out/cmake/convert/box_bounds.bin" "$site/"
echo "build-web: $site in $(( $(date +%s) - start )) s"

if [ "$mode" = "--serve" ]; then
  echo "build-web: serving on http://127.0.0.1:8080/ (Ctrl-C stops)"
  cd "$site" && exec python3 -m http.server 8080 --bind 127.0.0.1
fi
