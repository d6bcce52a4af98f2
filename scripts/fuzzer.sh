#!/usr/bin/env bash
# Builds the host's libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# LeakSanitizer) in build/fuzz and runs each of them for a bounded time, all at once, from the
# small corpus kept in hote/fuzz/corpus/. Fails on any crash, leak, time-out or memory blow-up;
# the input that did it is kept in build/fuzz/artefacts/. Prints each target's executions,
# executions per second and peak memory.
#
#   bash scripts/fuzzer.sh            30 s per target (what CI runs)
#   bash scripts/fuzzer.sh 600        ten minutes per target
set -uo pipefail
cd "$(dirname "$0")/.."

duree=${1:-30}
cibles=(fuzz_message_pont fuzz_assemblage_pont fuzz_seconde_instance fuzz_ecoute_instance fuzz_schema fuzz_adresse fuzz_descellement)
construction=build/fuzz
artefacts=$construction/artefacts
journaux=$construction/journaux

CC=clang CXX=clang++ cmake -S hote -B "$construction" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVISEN_FUZZ=ON -DTAVISEN_TESTS=OFF -DTAVISEN_AUTOMATISATION=OFF >/dev/null || exit 1
cmake --build "$construction" -j "$(nproc)" --target "${cibles[@]}" >/dev/null || {
  cmake --build "$construction" --target "${cibles[@]}" 2>&1 | tail -40
  exit 1
}

rm -rf "$artefacts" "$journaux"
mkdir -p "$artefacts" "$journaux"
# On a memory file system when there is one: the store's fsync then costs nothing.
base=/tmp; [ -d /dev/shm ] && base=/dev/shm
travail=$(mktemp -d "$base/tavisen-fuzz.XXXXXX")
trap 'rm -rf "$travail"' EXIT
export TAVISEN_FUZZ_DOSSIER=$travail/fichiers
mkdir -p "$TAVISEN_FUZZ_DOSSIER"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
# JavaScriptCore's heap goes with its collector, not input by input: where a target builds
# JavaScript values, leaks are sought once, at the end, past those JavaScriptCore keeps itself.
export LSAN_OPTIONS=suppressions=$PWD/hote/fuzz/fuites.supp
declare -A options_cible=([fuzz_assemblage_pont]=-detect_leaks=0)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The repository's corpus is read only; what the run finds goes to a scratch folder before it.
pids=()
for cible in "${cibles[@]}"; do
  mkdir -p "$travail/corpus/$cible"
  "$construction/fuzz/$cible" "$travail/corpus/$cible" "hote/fuzz/corpus/$cible" \
    -max_total_time="$duree" -timeout=25 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$artefacts/$cible-" ${options_cible[$cible]:-} \
    >"$journaux/$cible.txt" 2>&1 &
  pids+=($!)
done

echecs=0
printf '%-24s %12s %10s %10s  %s\n' cible exécutions "exéc./s" "RSS (Mo)" issue
for i in "${!cibles[@]}"; do
  cible=${cibles[$i]}
  wait "${pids[$i]}"
  statut=$?
  journal=$journaux/$cible.txt
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$journal" | tail -1)
  vitesse=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$journal" | tail -1)
  memoire=$(sed -n 's/^stat::peak_rss_mb: *//p' "$journal" | tail -1)
  issue=réussi
  if [ "$statut" -ne 0 ]; then
    issue="ÉCHEC ($statut)"
    echecs=$((echecs + 1))
  fi
  printf '%-24s %12s %10s %10s  %s\n' "$cible" "${executions:-?}" "${vitesse:-?}" "${memoire:-?}" "$issue"
done
if [ "$echecs" -gt 0 ]; then
  for cible in "${cibles[@]}"; do
    if grep -qE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error|SUMMARY' "$journaux/$cible.txt"; then
      echo "--- $cible"
      grep -E -A30 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error' "$journaux/$cible.txt" | head -60
    fi
  done
  ls "$artefacts"
  exit 1
fi
