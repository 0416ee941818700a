#!/usr/bin/env bash
# The GNU parallel recipes of the README run against an SSH server on
# 127.0.0.1 that this test starts with a host key and a user key of its own,
# reached as two "hosts" (two logins to it): shares written to a shared folder,
# and shares rendered in a scratch folder on each host and copied back. The
# frames must be byte for byte those of a local run.
# Usage: farm_ssh.sh ZOOMREEL-RENDER FILE.par
set -euo pipefail
renderer=$1 par=$2
source "$(dirname "$0")/farm_common.sh"

for program in /usr/sbin/sshd ssh ssh-keygen parallel rsync ss; do
  need_program "$program"
done

movie=(--size 64x48 --seconds 1)
# The shared folder's name would be taken apart by a shell that saw it unquoted.
frames="$scratch/run/shared frames \$(touch injected) 'q'"
shares=5

# --- the server: its own host key, one user key, loopback only -----------------------
ssh-keygen -q -t ed25519 -N '' -f "$scratch/host_key" -C zoomreel-test-host
ssh-keygen -q -t ed25519 -N '' -f "$scratch/user_key" -C zoomreel-test-user
port=$(free_port)
cat >"$scratch/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
HostKey $scratch/host_key
# The one user key is the only one taken. It comes through a command because
# the scratch folder is under /tmp, which sshd's strict modes refuse for a
# key file.
AuthorizedKeysFile none
AuthorizedKeysCommand /bin/cat $scratch/user_key.pub
AuthorizedKeysCommandUser $(id -un)
PidFile $scratch/sshd.pid
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $(id -un)
UsePAM no
StrictModes yes
MaxStartups 20:30:60
MaxSessions 20
Subsystem sftp internal-sftp
# The logins' home is a folder of the test, where parallel keeps its scratch
# folders (--workdir ...), not the real user's; parallel here keeps what it
# learns of the hosts in a home of the test as well.
SetEnv HOME=$scratch/home
CONF
mkdir -m 700 "$scratch/home" "$scratch/local-home"
# The privilege-separation folder that sshd insists on (Debian's is /run/sshd).
[ -d /run/sshd ] || mkdir -m 755 /run/sshd 2>/dev/null || skip "sshd has no /run/sshd and it cannot be made"
/usr/sbin/sshd -t -f "$scratch/sshd_config" 2>"$scratch/sshd-check.log" ||
  skip "sshd does not take a configuration here: $(cat "$scratch/sshd-check.log")"
start sshd "$scratch/sshd.log" /usr/sbin/sshd -D -e -f "$scratch/sshd_config"

# The client: both host names lead to the one server, whose key is pinned.
echo "[127.0.0.1]:$port $(cut -d' ' -f1-2 "$scratch/host_key.pub")" >"$scratch/known_hosts"
cat >"$scratch/ssh_config" <<CONF
Host zoomreel-a zoomreel-b
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $scratch/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $scratch/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ControlMaster no
CONF
server_answers() { ssh -F "$scratch/ssh_config" zoomreel-a true 2>/dev/null; }
if ! wait_for 60 server_answers; then
  running sshd || skip "sshd does not start: $(tail -n 3 "$scratch/sshd.log")"
  fail "sshd runs but takes no login: $(ssh -F "$scratch/ssh_config" zoomreel-a true 2>&1)"
fi
# GNU parallel's sshloginfile: one line per host, each with our client config.
printf 'ssh -F %s zoomreel-a\nssh -F %s zoomreel-b\n' "$scratch/ssh_config" "$scratch/ssh_config" >"$scratch/hosts.txt"
started=$SECONDS

"$renderer" --quiet "${movie[@]}" --out "$scratch/local" "$par"
mkdir "$scratch/run"
cp "$par" "$scratch/run/zoom.par"
cd "$scratch/run"

# The README's two recipes, the shares to run read from standard input.
# 1: every host writes its shares into one shared folder.
recipe_shared() {
  HOME=$scratch/local-home parallel --sshloginfile "$scratch/hosts.txt" --jobs 1 --halt now,fail=1 --tag -q \
    "$renderer" --shard "{}/$shares" --quiet "${movie[@]}" --out "$frames" "$scratch/run/zoom.par"
}
# 2: each host renders its shares in a scratch folder of its own; the parameter
# file goes along and each share's frames come back into share-K/, then into
# one folder.
recipe_copied() {
  HOME=$scratch/local-home parallel --sshloginfile "$scratch/hosts.txt" --jobs 1 --halt now,fail=1 --tag -q \
    --workdir ... --transferfile zoom.par --return "share-{}" --cleanup \
    "$renderer" --shard "{}/$shares" --quiet "${movie[@]}" --out "share-{}" zoom.par
  mkdir -p gathered && mv share-*/frame-*.png gathered/ && rmdir share-*
}
# The frame numbers of the movie that are not in the folder.
missing_frames() {
  "$renderer" --list "${movie[@]}" zoom.par | while read -r n _; do
    [ -f "$(printf '%s/frame-%05d.png' "$1" "$n")" ] || echo "$n"
  done
}
# sum_rendered LOG: how many frames the shares' notes say they rendered again.
sum_rendered() { sed -n 's/.*rendering the other \([0-9]*\)$/\1/p' "$1" | awk '{ n += $1 } END { print n + 0 }'; }

seq "$shares" | recipe_shared
same_frames "$scratch/local" "$frames"
# Both logins did some of the work.
logins=$(grep -c 'Accepted publickey' "$scratch/sshd.log") || true
[ "$logins" -ge 2 ] || fail "sshd saw $logins logins, not one per host at least"

seq "$shares" | recipe_copied
same_frames "$scratch/local" "$scratch/run/gathered"
left=$(ls -A "$scratch/home")
[ -z "$left" ] || fail "the hosts keep files of the shares in their home: $left"

# --- resuming ------------------------------------------------------------------
# With the shared folder, every share runs again and renders only what is missing.
rm "$frames/frame-00003.png" "$frames/frame-00017.png"
missing=$(missing_frames "$frames")
[ "$missing" = "$(printf '3\n17')" ] || fail "the check found \"$missing\" missing, not frames 3 and 17"
seq "$shares" | recipe_shared 2>&1 | tee "$scratch/resume.log"
same_frames "$scratch/local" "$frames"
[ "$(sum_rendered "$scratch/resume.log")" -eq 2 ] || fail "the rerun rendered other frames than the 2 missing ones"

# With frames copied back, only the shares of the missing frames run again.
rm gathered/frame-00003.png gathered/frame-00017.png
again=$(missing_frames gathered | while read -r n; do echo $(((n - 1) % shares + 1)); done | sort -un)
[ "$again" = "$(printf '2\n3')" ] || fail "frames 3 and 17 are in shares 2 and 3, not \"$again\""
untouched=$(stat -c %i gathered/frame-00001.png)  # share 1's: it must not come back
printf '%s\n' "$again" | recipe_copied
same_frames "$scratch/local" "$scratch/run/gathered"
[ "$(stat -c %i gathered/frame-00001.png)" = "$untouched" ] || fail "share 1 ran again without a missing frame"

[ -z "$(find "$scratch" -name injected)" ] || fail "a folder name was run as a command"
say "both recipes and both ways of resuming over two logins in $((SECONDS - started)) s"
