# Shared by the farm tests (sourced): a scratch folder, a library of short
# sources, the README's recipes and the exactly-once check.

# Outside CI a machine may lack what a farm needs: the test then says so and is
# skipped (ctest's SKIP_RETURN_CODE); in CI that is a failure.
unavailable() {
  echo "$*" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A TCP port on 127.0.0.1 that nothing listens on.
free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 40000))
    if ! ss -Hltn "sport = :$port" | grep -q .; then
      echo "$port"
      return 0
    fi
  done
  fail "no free port"
}

wait_for() { # SECONDS COMMAND...: polls until the command succeeds
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# COUNT stereo WAVs of SECONDS each, three tones, in artist/album folders.
make_library() {
  local dir=$1 count=$2 length=$3 tones=(440 550 660) i
  mkdir -p "$dir"
  for i in 0 1 2; do
    ffmpeg -nostdin -v error -f lavfi -i "sine=f=${tones[$i]}:d=$length" -ac 2 -ar 44100 \
      -c:a pcm_s16le "$dir/.tone$i.wav" || fail "ffmpeg could not make a source"
  done
  for i in $(seq 0 $((count - 1))); do
    local folder="$dir/artist$((i % 5))/album$((i % 3))"
    mkdir -p "$folder"
    cp "$dir/.tone$((i % 3)).wav" "$folder/$(printf '%03d' "$i") track.wav"
  done
  rm -f "$dir"/.tone*.wav
}

# The fenced block that follows the README line holding TEXT.
readme_block() {
  awk -v text="$2" '
    index($0, text) { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$1"
}

checksums() { (cd "$1" && find . -type f -name '*.wav' -print0 | sort -z | xargs -0 md5sum); }

# MUSIC MP3 SECONDS JSON...: every source encoded exactly once over the JSON
# lines, each MP3 complete (decoded by $mp3_lengths to the source's length), no
# temporary file.
check_exactly_once() {
  local music=$1 mp3=$2 length=$3
  shift 3
  local sources encoded twice missing relative
  sources=$(find "$music" -type f -name '*.wav' | sort)
  encoded=$(cat "$@" | sed -n 's/.*"source":"\([^"]*\)","verdict":"encoded".*/\1/p' | sort)
  twice=$(uniq -d <<<"$encoded")
  [ -z "$twice" ] || fail "encoded more than once: $(head -3 <<<"$twice")"
  missing=$(comm -23 <(echo "$sources") <(echo "$encoded"))
  [ -z "$missing" ] || fail "$(wc -l <<<"$missing") sources never encoded, e.g. $(head -1 <<<"$missing")"
  local expected=$((length * 44100)) lengths bad
  lengths=$(while IFS= read -r source; do
    relative=${source#"$music"/}
    echo "$mp3/${relative%.wav}.mp3"
  done <<<"$sources" | "$mp3_lengths" 2>/dev/null) || true
  bad=$(grep -v "^$expected 2 " <<<"$lengths" || true)
  [ -z "$bad" ] || fail "MP3s missing, damaged or of the wrong length: $(head -3 <<<"$bad")"
  [ "$(wc -l <<<"$lengths")" -eq "$(wc -l <<<"$sources")" ] || fail "not every MP3 was decoded"
  local left
  left=$(find "$mp3" -name '.*.zota-*')
  [ -z "$left" ] || fail "temporary files left: $left"
  echo "$(wc -l <<<"$sources") sources, each encoded exactly once into a complete MP3"
}

# A one-node Slurm in FOLDER: munged with a key of its own, slurmctld and slurmd
# on free ports, SLURM_CONF exported; their PIDs are added to the array pids.
start_slurm() {
  local scratch=$1 user host
  # munge: a key of our own and a socket in the scratch folder.
  mkdir -m 0755 "$scratch/munge"
  head -c 1024 /dev/urandom >"$scratch/munge/key"
  chmod 0400 "$scratch/munge/key"
  munged --foreground --force --key-file="$scratch/munge/key" --socket="$scratch/munge/socket" \
    --pid-file="$scratch/munge/pid" --log-file="$scratch/munge/log" --seed-file="$scratch/munge/seed" \
    2>"$scratch/munge/err" &
  pids+=($!)
  wait_for 10 test -S "$scratch/munge/socket" || unavailable "munged did not start: $(cat "$scratch/munge/err")"

  user=$(id -un)
  host=$(hostname -s)
  mkdir -p "$scratch/state" "$scratch/spool" "$scratch/log"
  export SLURM_CONF=$scratch/slurm.conf
  cat >"$SLURM_CONF" <<CONF
ClusterName=zota
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$scratch/munge/socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=zota Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
  slurmctld -D -i 2>"$scratch/log/slurmctld.err" &
  pids+=($!)
  slurmd -D 2>"$scratch/log/slurmd.err" &
  pids+=($!)
  node_idle() { [ "$(sinfo -h -o %t)" = idle ]; }
  wait_for 60 node_idle ||
    unavailable "Slurm did not start: $(tail -5 "$scratch"/log/*.err "$scratch"/log/*.log 2>/dev/null)"
}
