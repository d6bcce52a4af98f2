#!/usr/bin/env bash
# Builds the host. `construire.sh` gives the user's build in build/app; `construire.sh tests`
# gives the test build in build/tests: the server and range service on the local test server,
# WebDriver automation on.
set -euo pipefail
cd "$(dirname "$0")/.."

quoi=${1:-app}
case "$quoi" in
  app)
    dossier=build/app
    reglages=(-DTAVISEN_AUTOMATISATION=OFF -DTAVISEN_TESTS=OFF)
    [ -n "${TAVISEN_SERVEUR:-}" ] && reglages+=("-DTAVISEN_SERVEUR=$TAVISEN_SERVEUR")
    [ -n "${TAVISEN_SERVICE_FUITES:-}" ] && reglages+=("-DTAVISEN_SERVICE_FUITES=$TAVISEN_SERVICE_FUITES")
    ;;
  tests)
    dossier=build/tests
    # Not the demonstration's port (scripts/lancer.sh --demo): the tests run beside it.
    port=${TAVISEN_PORT_TEST:-8775}
    reglages=(-DTAVISEN_AUTOMATISATION=ON -DTAVISEN_TESTS=ON
              "-DTAVISEN_SERVEUR=http://127.0.0.1:$port" "-DTAVISEN_SERVICE_FUITES=http://127.0.0.1:$port")
    ;;
  *) echo "usage: $0 [app|tests]" >&2; exit 2 ;;
esac

cmake -S hote -B "$dossier" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${reglages[@]}" >/dev/null
cmake --build "$dossier" -j "$(nproc)"
