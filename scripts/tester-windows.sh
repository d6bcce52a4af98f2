#!/usr/bin/env bash
# Cross-builds the host's Windows part (the sealed store, its Windows backend and their tests)
# with MinGW-w64 and runs the tests under Wine, in a fresh Wine prefix that is thrown away at
# the end. Needs no display. The build folder can be moved with TAVISEN_CONSTRUCTION_WINDOWS.
set -euo pipefail
cd "$(dirname "$0")/.."
racine=$PWD

dossier=${TAVISEN_CONSTRUCTION_WINDOWS:-build/windows}
mkdir -p "$dossier"
dossier=$(cd "$dossier" && pwd)
gtest=$dossier-googletest
chaine=$racine/hote/cmake/mingw-w64.cmake
wine64=/usr/lib/wine/wine64
for outil in x86_64-w64-mingw32-g++-posix wineserver "$wine64"; do
  command -v "$outil" >/dev/null || { echo "$outil introuvable : bash scripts/installer.sh tests" >&2; exit 1; }
done

# GoogleTest from Debian's sources, built once for the target.
if [ ! -f "$gtest/installe/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$gtest/construction" -DCMAKE_TOOLCHAIN_FILE="$chaine" \
    -DCMAKE_BUILD_TYPE=Release -Dgtest_force_shared_crt=ON \
    -DCMAKE_INSTALL_PREFIX="$gtest/installe" >/dev/null
  cmake --build "$gtest/construction" -j "$(nproc)" >/dev/null
  cmake --install "$gtest/construction" >/dev/null
fi

# Test discovery waits for ctest, when Wine is running: at build time it would start Wine's
# services without anyone to stop them.
cmake -S hote -B "$dossier" -DCMAKE_TOOLCHAIN_FILE="$chaine" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVISEN_TESTS=ON -DGTest_DIR="$gtest/installe/lib/cmake/GTest" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$dossier" -j "$(nproc)"

temporaire=$(mktemp -d)
export WINEPREFIX=$temporaire/prefixe WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would wait for a click.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
arreter() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$temporaire"
}
trap arreter EXIT
# Wine's background services inherit the standard streams; left on ctest's pipes they keep
# ctest waiting for ever after the last test.
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || { echo "wineserver ne démarre pas" >&2; exit 1; }
"$wine64" wineboot -i </dev/null >/dev/null 2>&1 || { echo "wineboot a échoué" >&2; exit 1; }

# Now and then Wine fails to start a test's process at all (no output, within a hundredth of a
# second): such a test runs once more. A test that fails on its own fails both times.
ctest --test-dir "$dossier" --output-on-failure --no-tests=error -j 4 --repeat until-pass:2
