#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/installer.sh lancer
bash scripts/construire.sh app
exec build/app/src/tavisen "$@"
