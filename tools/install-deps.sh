#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs what VELMORA needs on Debian or Ubuntu, and only what is missing.
# The one list of packages for the README's quick start and for CI.
#
# Usage: tools/install-deps.sh GROUP
#   build    compile velmora
#   test     build and run every test (the browser page's included)
#   package  build the Debian package
#   windows  cross-build for Windows and run the tests under Wine
#   ci       all of these, and the static analysis, fuzzing and package checks
set -eu
cd "$(dirname "$0")/.."

group=${1:-}
build_packages="cmake make g++"
test_packages="libgtest-dev pkg-config python3 libspectrum-dev fuse-emulator-utils
  fuse-emulator-sdl opense-basic xvfb xdotool imagemagick
  clang lld-14 wasi-libc libclang-rt-14-dev-wasm32 libc++-14-dev-wasm32
  libc++abi-14-dev-wasm32 esbuild chromium firefox-esr webkit2gtk-driver unzip libarchive-tools p7zip-full"
# The package carries the browser page, built with the WebAssembly tools.
package_packages="dpkg-dev python3 clang lld-14 wasi-libc libclang-rt-14-dev-wasm32 libc++-14-dev-wasm32
  libc++abi-14-dev-wasm32 esbuild"
windows_packages="g++-mingw-w64-x86-64-posix googletest wine wine64 python3 xvfb"
ci_packages="libclang-rt-14-dev clang-tidy cppcheck unzip man-db lintian devscripts git"

build_list="CMake 3.20+, make, a C++17 compiler (g++ or clang++)"
test_list="$build_list, GoogleTest, pkg-config, Python 3, libspectrum, tzxlist (fuse-utils),
the Fuse emulator (SDL) with the OpenSE BASIC ROM, Xvfb, xdotool, ImageMagick, clang and lld
for wasm32 with wasi-libc and libc++, esbuild, Chromium, Firefox ESR, WebKitGTK's WebDriver, unzip,
bsdtar, 7-Zip, Node.js and npm"

case $group in
  build) packages=$build_packages; list=$build_list ;;
  test) packages="$build_packages $test_packages"; list=$test_list ;;
  package) packages="$build_packages $package_packages"
    list="$build_list, dpkg-dev, Python 3, clang and lld for wasm32 with wasi-libc and libc++, esbuild" ;;
  windows) packages="$build_packages $windows_packages"; list="$build_list, MinGW-w64, GoogleTest's sources, Wine, Python 3, Xvfb" ;;
  ci) packages="$build_packages $test_packages $package_packages $windows_packages $ci_packages"
    list="$test_list, dpkg-dev, MinGW-w64, Wine, clang-tidy, cppcheck, lintian, hardening-check" ;;
  *) echo "usage: $0 build|test|package|windows|ci" >&2; exit 2 ;;
esac

if ! command -v apt-get >/dev/null 2>&1; then
  echo "No apt-get here, so nothing was installed. Install: $list" | tr '\n' ' '
  echo
  # Carry on to the build where its tools are there; it names what else is missing.
  for tool in cmake make; do
    command -v "$tool" >/dev/null 2>&1 || exit 1
  done
  command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 ||
    command -v clang++ >/dev/null 2>&1 || exit 1
  exit 0
fi

ubuntu=no
if [ -r /etc/os-release ] && grep -qiE '^ID(_LIKE)?=.*ubuntu' /etc/os-release; then ubuntu=yes; fi

missing=""
for package in $packages; do
  if [ "$package" = chromium ] && [ "$ubuntu" = yes ]; then
    # Ubuntu's chromium package only installs a snap, which needs snapd.
    command -v chromium >/dev/null 2>&1 ||
      echo "Chromium is not installed: on Ubuntu it comes as a snap ('sudo snap install chromium');" \
        "without it the browser page's Chromium tests are skipped."
    continue
  fi
  if [ "$package" = firefox-esr ] && [ "$ubuntu" = yes ]; then
    # Ubuntu has no Firefox ESR package, and its Firefox is a snap too.
    command -v firefox-esr >/dev/null 2>&1 ||
      echo "Firefox ESR is not installed: Ubuntu has no package of it;" \
        "without it the browser page's Firefox tests are skipped."
    continue
  fi
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case $status in *" installed") ;; *) missing="$missing $package" ;; esac
done
if [ "$group" = test ] || [ "$group" = ci ]; then
  # Commands, not packages: Node.js may come from elsewhere than Debian, and
  # Debian's npm package would then conflict with it.
  command -v node >/dev/null 2>&1 || missing="$missing nodejs"
  command -v npm >/dev/null 2>&1 || missing="$missing npm"
fi

if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ]; then
    as_root=""
  elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
  else
    echo "Installing$missing needs root: run this as root or install sudo." >&2
    exit 1
  fi
  echo "Installing:$missing"
  $as_root apt-get update
  # shellcheck disable=SC2086  # the list is meant to split into words
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

# The browser page's JavaScript tools, once its lock file is in the tree.
if { [ "$group" = test ] || [ "$group" = ci ]; } && [ -f web/package-lock.json ]; then
  installed=web/node_modules/playwright-core/package.json
  if [ ! -f "$installed" ] || [ -n "$(find web/package-lock.json -newer "$installed")" ]; then
    # Without the npm registry the rest of the tests still run; the browser
    # tests then say that they were skipped, and why.
    (cd web && npm ci --no-audit --no-fund) ||
      echo "npm could not install the browser tests' tools from the npm registry:" \
        "those tests will be skipped." >&2
  fi
fi
