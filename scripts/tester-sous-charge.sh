#!/usr/bin/env bash
# CI on a busy machine: runs scripts/tester.sh three times in a row while stress-ng keeps twice
# as many CPU workers as there are cores busy beside it, with the disk (sync calls and a writer
# of temporary files) and memory (two workers of 1 GiB each) loaded too. Every run must pass.
# Not part of CI itself (it takes three CI runs' time); run it after changing a test that waits
# on anything.
#
#   bash scripts/tester-sous-charge.sh          three runs
#   bash scripts/tester-sous-charge.sh 5        five runs
set -uo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
bash scripts/installer.sh charge || exit 1
journaux=build/sous-charge
rm -rf "$journaux"
mkdir -p "$journaux"

travailleurs=$(( 2 * $(nproc) ))
# The disk writer's files go to the log folder, inside the tree, removed with it.
charge_args=(--cpu "$travailleurs" --io 2 --hdd 1 --hdd-bytes 512M --vm 2 --vm-bytes 1G
             --temp-path "$journaux" --timeout 0 --quiet)
stress-ng "${charge_args[@]}" &
charge=$!
trap 'kill "$charge" 2>/dev/null; wait "$charge" 2>/dev/null' EXIT
echo "stress-ng ${charge_args[*]} (pid $charge) à côté de $runs passages de scripts/tester.sh"

echecs=0
for i in $(seq "$runs"); do
  debut=$(date +%s)
  bash scripts/tester.sh >"$journaux/passage-$i.txt" 2>&1
  statut=$?
  duree=$(( $(date +%s) - debut ))
  charge_moyenne=$(cut -d' ' -f1-3 /proc/loadavg)
  if [ "$statut" -eq 0 ]; then
    echo "passage $i : réussi en ${duree} s (charge $charge_moyenne)"
  else
    echo "passage $i : ÉCHEC en ${duree} s (charge $charge_moyenne) — $journaux/passage-$i.txt"
    grep -E '^(En échec|=== .* : ÉCHEC)|^not ok|^    not ok|^# fail [1-9]|FAILED  \]' "$journaux/passage-$i.txt" | head -40
    echecs=$((echecs + 1))
  fi
done
if [ "$echecs" -gt 0 ]; then
  echo "$echecs passage(s) sur $runs en échec sous charge."
  exit 1
fi
echo "Les $runs passages ont réussi sous charge."
