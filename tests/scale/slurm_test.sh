#!/usr/bin/env bash
# The README's Slurm array job on a one-node Slurm started here, with its
# configuration, state and key in a scratch folder.
#   slurm_test.sh ZOTA_CLI MP3_LENGTHS README whole     the array over 4 shards
#   slurm_test.sh ZOTA_CLI MP3_LENGTHS README preempt   one task cancelled mid-run, then the array again
set -euo pipefail
zota_cli=$(realpath "$1")
mp3_lengths=$(realpath "$2")
readme=$3
mode=$4
. "$(dirname "$0")/farm.sh"

for program in slurmctld slurmd sbatch squeue scancel munged ffmpeg ss; do
  command -v "$program" >/dev/null || unavailable "$program is missing (scripts/deps installs Slurm and munge)"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zota-slurm-XXXXXX")
pids=()
stop_all() {
  [ -n "${SLURM_CONF:-}" ] && scancel --quiet --user "$(id -un)" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${ZOTA_FARM_KEEP:-}" ]; then echo "kept $scratch" >&2; else rm -rf "$scratch"; fi
}
trap stop_all EXIT

start_slurm "$scratch"

# The library and the README's job, scaled to 4 shards over it.
music=$scratch/music
mp3=$scratch/mp3
length=3
make_library "$music" 200 "$length"
before=$(checksums "$music")
job=$scratch/job.sh
readme_block "$readme" "As a Slurm array job" |
  sed -e "s|/srv/music|$music|g" -e "s|/srv/mp3|$mp3|g" -e 's|--array=0-15|--array=0-3|' -e 's|/16"|/4"|' >"$job"
grep -q -- '--shard' "$job" && grep -q -- '--json' "$job" || fail "the README's job lost its --shard or --json: $(cat "$job")"
export PATH="$(dirname "$zota_cli"):$PATH" HOME=$scratch XDG_CONFIG_HOME=$scratch/config
mkdir -p "$scratch/run" "$scratch/config"
cd "$scratch/run"

# A task's state while slurmctld remembers it.
task_state() { scontrol -o show job "$1" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -1; }

case $mode in
  whole)
    sbatch --wait --quiet "$job" || fail "the array ended with status $? ($(cat ./*.log 2>/dev/null))"
    for log in ./*.log; do
      [ ! -s "$log" ] || fail "a task wrote to standard error: $(cat "$log")"
    done
    ;;
  preempt)
    array=$(sbatch --parsable "$job")
    # Cancel the first task seen encoding, once it has finished at least one file.
    victim=
    first_task_busy() {
      local id
      for id in $(squeue -h -j "$array" -t R -o %i); do
        if grep -q '"verdict":"encoded"' ./zota-"${id/_/-}".json 2>/dev/null; then
          victim=$id
          return 0
        fi
      done
      return 1
    }
    wait_for 120 first_task_busy || fail "no task was seen mid-run"
    scancel "$victim"
    array_done() { [ -z "$(squeue -h -j "$array")" ]; }
    wait_for 120 array_done || fail "the array did not end"
    [ "$(task_state "$victim")" = CANCELLED ] || fail "task $victim ended $(task_state "$victim"), not cancelled"
    echo "task $victim cancelled mid-run; the array submitted again"
    sbatch --wait --quiet "$job" || fail "the second array ended with status $?"
    ;;
  *) fail "unknown mode $mode" ;;
esac

check_exactly_once "$music" "$mp3" "$length" ./*.json
[ "$(checksums "$music")" = "$before" ] || fail "a source changed"
