#!/usr/bin/env bash
# Installs what building and testing the client needs on a Debian machine, and only what is
# missing: Debian's packages through apt-get, the test tools through npm ci.
set -euo pipefail
cd "$(dirname "$0")/.."

# Packages the build and the program need.
PAQUETS_CONSTRUCTION=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libkeybinder-3.0-dev libnotify-dev
  libssl-dev libbrotli-dev nlohmann-json3-dev libgtest-dev googletest
  xdg-utils
)
# Packages the tests need on top: a headless display with a window manager and a tray host,
# the WebDriver of the web view, Chromium for the page's browser tests, and clang with its
# libFuzzer and sanitizer runtimes for the fuzz targets.
PAQUETS_TESTS=(
  xvfb xauth openbox trayer xdotool xclip x11-utils dbus dbus-x11 at-spi2-core
  webkit2gtk-driver chromium fonts-dejavu-core
  clang libclang-rt-14-dev
)
# The Windows leg: a MinGW cross compiler and Wine to run its tests.
PAQUETS_WINDOWS=(
  g++-mingw-w64-x86-64-posix wine64 wine
)
# The heavy job that scripts/tester-sous-charge.sh runs beside the tests.
PAQUETS_CHARGE=(stress-ng)

quoi=${1:-tests}
paquets=("${PAQUETS_CONSTRUCTION[@]}")
case "$quoi" in
  tests) paquets+=("${PAQUETS_TESTS[@]}" "${PAQUETS_WINDOWS[@]}") ;;
  charge) paquets+=("${PAQUETS_TESTS[@]}" "${PAQUETS_WINDOWS[@]}" "${PAQUETS_CHARGE[@]}") ;;
  # The benchmarks: the program and Chromium under a headless display, no Windows leg.
  mesures) paquets+=("${PAQUETS_TESTS[@]}") ;;
  lancer) ;;
  *) echo "usage: $0 [tests|charge|mesures|lancer]" >&2; exit 2 ;;
esac

manquants=()
# Node.js comes with its own npm on these machines; Debian's npm package would conflict with it.
command -v node >/dev/null 2>&1 || paquets+=(nodejs)
command -v npm >/dev/null 2>&1 || paquets+=(npm)
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || manquants+=("$p")
done
if [ ${#manquants[@]} -gt 0 ]; then
  sudo_=""; [ "$(id -u)" -eq 0 ] || sudo_=sudo
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq --no-install-recommends "${manquants[@]}"
fi

if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
