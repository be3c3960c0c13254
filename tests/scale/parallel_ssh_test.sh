#!/usr/bin/env bash
# The README's GNU Parallel recipe over ssh: an sshd of our own on a free
# localhost port with keys made here, named twice in the --sshloginfile, 8 shards.
#   parallel_ssh_test.sh ZOTA_CLI MP3_LENGTHS README
set -euo pipefail
zota_cli=$(realpath "$1")
mp3_lengths=$(realpath "$2")
readme=$3
. "$(dirname "$0")/farm.sh"

for program in parallel ssh ssh-keygen ffmpeg ss; do
  command -v "$program" >/dev/null || unavailable "$program is missing (scripts/deps installs it)"
done
[ -x /usr/sbin/sshd ] || unavailable "sshd is missing (scripts/deps installs openssh-server)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zota-parallel-XXXXXX")
chmod 0755 "$scratch"
sshd_pid=
stop_all() {
  [ -z "$sshd_pid" ] || kill "$sshd_pid" 2>/dev/null || true
  [ -z "$sshd_pid" ] || wait "$sshd_pid" 2>/dev/null || true
  if [ -n "${ZOTA_FARM_KEEP:-}" ]; then echo "kept $scratch" >&2; else rm -rf "$scratch"; fi
}
trap stop_all EXIT

ssh-keygen -q -t ed25519 -N '' -f "$scratch/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$scratch/user_key"
cp "$scratch/user_key.pub" "$scratch/authorized_keys"
# sshd wants its privilege separation folder when it runs as root.
[ "$(id -u)" -ne 0 ] || mkdir -p -m 0755 /run/sshd
port=$(free_port)
# A settings file for the remote runs, so that their log goes to a data folder
# of the test's and not into the remote home folder.
mkdir -p "$scratch/config/Tarnvale" "$scratch/data"
printf '[General]\nDefault=%s\n' "$scratch/data" >"$scratch/config/Tarnvale/MP3 Encoder.conf"
cat >"$scratch/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $scratch/host_key
AuthorizedKeysFile $scratch/authorized_keys
PidFile $scratch/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
LogLevel ERROR
SetEnv XDG_CONFIG_HOME=$scratch/config
CONF
/usr/sbin/sshd -D -e -f "$scratch/sshd_config" 2>"$scratch/sshd.log" &
sshd_pid=$!
listening() { ss -Hltn "sport = :$port" | grep -q .; }
wait_for 20 listening || unavailable "sshd did not start: $(cat "$scratch/sshd.log")"

ssh_command="ssh -p $port -i $scratch/user_key -o IdentitiesOnly=yes -o BatchMode=yes"
ssh_command+=" -o UserKnownHostsFile=$scratch/known_hosts -o StrictHostKeyChecking=accept-new"
user=$(id -un)
printf '%s %s@127.0.0.1\n%s %s@localhost\n' "$ssh_command" "$user" "$ssh_command" "$user" >"$scratch/hosts.txt"
$ssh_command "$user@127.0.0.1" true 2>"$scratch/ssh.log" ||
  unavailable "ssh to the test's sshd failed: $(cat "$scratch/ssh.log" "$scratch/sshd.log")"

music=$scratch/music
mp3=$scratch/mp3
length=3
make_library "$music" 160 "$length"
before=$(checksums "$music")
# The README's line, scaled to 8 shards over this library and run as written.
recipe=$(readme_block "$readme" "On several hosts" |
  sed -e "s|/srv/music|$music|g" -e "s|/srv/mp3|$mp3|g" -e "s|hosts.txt|$scratch/hosts.txt|" \
      -e 's|/16 |/8 |' -e 's|seq 0 15|seq 0 7|' -e "s|zota-cli |$zota_cli |")
grep -q -- '--shard {}/8' <<<"$recipe" && grep -q -- '--json' <<<"$recipe" ||
  fail "the README's recipe lost its --shard or --json: $recipe"
mkdir -p "$scratch/run"
cd "$scratch/run"
HOME=$scratch bash -c "$recipe" 2>"$scratch/parallel.log" ||
  fail "the recipe ended with status $?: $(tail -5 "$scratch/parallel.log")"
for file in ./*.json; do
  [ "$(grep -c '"summary"' "$file")" -eq 8 ] || fail "not every shard ran: $(grep -c '"summary"' "$file") summaries"
done
check_exactly_once "$music" "$mp3" "$length" ./*.json
[ "$(checksums "$music")" = "$before" ] || fail "a source changed"
