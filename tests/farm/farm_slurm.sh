#!/usr/bin/env bash
# A movie rendered through scripts/zoomreel-slurm on a one-node Slurm cluster
# that this test starts on 127.0.0.1 and stops again: the frames must be byte
# for byte those of a local run, the video must hold every frame, and a
# resubmission after lost frames must render just those again.
# Usage: farm_slurm.sh ZOOMREEL-RENDER ZOOMREEL-SLURM FILE.par
set -euo pipefail
renderer=$1 submit=$2 par=$3
source "$(dirname "$0")/farm_common.sh"

for program in munged mungekey slurmctld slurmd sbatch sinfo scontrol ffmpeg ffprobe ss; do
  need_program "$program"
done
[ "$(id -u)" -eq 0 ] || skip "a one-node cluster of our own needs root here (SlurmUser=root)"

# A movie of a few dozen small frames: one second at 30 frames a second, into
# a folder whose name a shell, sbatch's output names or ffmpeg's frame pattern
# would each take for something else if it reached them unquoted.
movie=(--size 64x48 --seconds 1)
out="$scratch/frames 100% \$(touch injected) 'q'"

# --- munge, with a key and a socket of its own --------------------------------------
mkdir -m 755 "$scratch/munge"
mungekey --create --keyfile="$scratch/munge/munge.key" >/dev/null 2>&1 || skip "mungekey cannot make a key"
chmod 400 "$scratch/munge/munge.key"
socket=$scratch/munge/munge.socket
start munged "$scratch/munged.log" munged --foreground --force --key-file="$scratch/munge/munge.key" \
  --socket="$socket" --pid-file="$scratch/munge/munged.pid" --seed-file="$scratch/munge/munge.seed"
wait_for 60 test -S "$socket" || skip "munged does not start: $(tail -n 3 "$scratch/munged.log")"

# --- slurmctld and slurmd, listening on 127.0.0.1 only ------------------------------
cpus=4
ctld_port=$(free_port)
slurmd_port=$(free_port)
mkdir -p "$scratch/state" "$scratch/spool"
export SLURM_CONF=$scratch/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=zoomreel-test
SlurmctldHost=localhost
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SchedulerParameters=sched_interval=1
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
MailProg=/bin/true
MpiDefault=none
ReturnToService=2
MinJobAge=600
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=10 State=UP
CONF
# Jobs still running when the test ends (it failed) are cancelled before the
# daemons stop, so that no task of this cluster outlives it.
before_stop() {
  running slurmctld || return 0
  [ -n "$(squeue -h 2>/dev/null)" ] || return 0
  scancel --full --user "$(id -un)" 2>/dev/null
  wait_for 60 test -z "$(squeue -h 2>/dev/null)"
}
started=$SECONDS
start slurmctld "$scratch/slurmctld.out" slurmctld -D -i -f "$SLURM_CONF"
start slurmd "$scratch/slurmd.out" slurmd -D -N localhost -f "$SLURM_CONF"
node_idle() { [ "$(sinfo -h -o %t 2>/dev/null)" = idle ]; }
if ! wait_for 120 node_idle; then
  running slurmctld || skip "slurmctld does not start: $(tail -n 3 "$scratch/slurmctld.log" "$scratch/slurmctld.out" 2>&1)"
  running slurmd || skip "slurmd does not start: $(tail -n 3 "$scratch/slurmd.log" "$scratch/slurmd.out" 2>&1)"
  skip "the node never became idle: $(sinfo 2>&1)"
fi
say "cluster up in $((SECONDS - started)) s:"
sinfo

# --- the movie --------------------------------------------------------------------
"$renderer" --quiet "${movie[@]}" --out "$scratch/local" "$par"
frames=$(ls "$scratch/local" | wc -l)

# job_state ID: the job's state, as scontrol shows it (an array shows one
# line per task).
job_state() { scontrol show job "$1" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | sort -u | tr '\n' ' '; }
# run_movie VIDEO [STATE]: submits the movie and waits for both jobs; the
# video job must end in STATE (default COMPLETED).
run_movie() {
  local video=$1 expected=${2:-COMPLETED} output frames_id video_id state
  cd "$scratch"
  output=$("$submit" --shares 3 --cpus 1 --time 5 --out "$out" --video "$video" \
    --renderer "$renderer" -- "${movie[@]}" "$par")
  cd - >/dev/null
  printf '%s\n' "$output"
  frames_id=$(printf '%s\n' "$output" | sed -n 's/^frames: job \([0-9]*\),.*/\1/p')
  video_id=$(printf '%s\n' "$output" | sed -n 's/^video: job \([0-9]*\),.*/\1/p')
  [ -n "$frames_id" ] && [ -n "$video_id" ] || fail "no job ids in what $submit printed"
  finished() {
    state=$(job_state "$video_id")
    case "$state" in
      "COMPLETED ") return 0 ;;
      *FAILED* | *CANCELLED* | *TIMEOUT* | *NODE_FAIL* | *OUT_OF_MEMORY*) return 0 ;;
    esac
    return 1
  }
  wait_for 300 finished || fail "the video job $video_id did not finish in 300 s ($state)"
  say "frames job $frames_id: $(job_state "$frames_id")/ video job $video_id: $(job_state "$video_id")"
  [ "$(job_state "$frames_id")" = "COMPLETED " ] || fail "the frames job $frames_id did not complete"
  [ "$state" = "$expected " ] || fail "the video job $video_id ended $state, not $expected"
}

# Refusals come before anything is queued.
refused() {
  local status=0
  "$submit" --renderer "$renderer" "$@" >/dev/null 2>"$scratch/refused.txt" || status=$?
  [ "$status" -eq 2 ] || fail "$submit $* ended with $status, not 2"
}
refused --out "$scratch/r" -- "${movie[@]}" "$par"                         # no --shares
refused --shares 2 -- "${movie[@]}" "$par"                                 # no --out
refused --shares 2 --out "$scratch/r" -- --size 64x48 "$par"               # stills, no movie
refused --shares 2 --out "$scratch/r" -- "${movie[@]}" --range 1:5 "$par"  # not the whole movie
refused --shares 2 --out "$scratch/r" -- --size 0x48 --seconds 1 "$par"    # the renderer says no
refused --shares 0 --out "$scratch/r" -- "${movie[@]}" "$par"
[ -z "$(squeue -h 2>&1)" ] || fail "a refused submission queued a job: $(squeue 2>&1)"
[ ! -e "$scratch/r" ] || fail "a refused submission made its folder"

submitted=$SECONDS
run_movie "$scratch/zoom.mp4"
say "movie rendered and assembled in $((SECONDS - submitted)) s"
same_frames "$scratch/local" "$out"
counted=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
  "$scratch/zoom.mp4")
[ "$counted" = "$frames" ] || fail "the video holds $counted frames, not $frames"
say "zoom.mp4 holds all $counted frames"
cat "$out"/logs/video-*.log

# --- a video job whose ffmpeg is killed -------------------------------------------
# It fails, leaves nothing under the video's name, and the same command
# submitted again makes the video. sbatch hands the jobs this environment.
mkdir "$scratch/killed-ffmpeg"
printf '#!/bin/sh\nfor last; do :; done\nprintf moov > "${last#file:}"\nkill -9 $$\n' \
  >"$scratch/killed-ffmpeg/ffmpeg"
chmod +x "$scratch/killed-ffmpeg/ffmpeg"
PATH="$scratch/killed-ffmpeg:$PATH" run_movie "$scratch/retry.mp4" FAILED
[ -z "$(ls -A "$scratch" | grep -F retry)" ] || fail "a failed video job left $(ls "$scratch" | grep -F retry)"
run_movie "$scratch/retry.mp4"
counted=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
  "$scratch/retry.mp4")
[ "$counted" = "$frames" ] || fail "the video made again holds $counted frames, not $frames"
say "a killed ffmpeg left no video, and the same submission again made it"

# --- a resubmission after lost and damaged frames -----------------------------------
rm "$out/frame-00004.png" "$out/frame-00011.png"
head -c 100 "$scratch/local/frame-00008.png" >"$out/frame-00008.png"
run_movie "$scratch/again.mp4"
same_frames "$scratch/local" "$out"
rendered=$(cat "$out"/logs/frames-*.log | sed -n 's/.*rendering the other \([0-9]*\)$/\1/p' |
  awk '{ n += $1 } END { print n + 0 }')
[ "$rendered" -eq 3 ] || fail "the resubmitted tasks rendered $rendered frames again, not the 3 lost ones"
say "resubmitted: only the three lost frames were rendered again"
[ -z "$(find "$scratch" -name injected)" ] || fail "a folder name was run as a command"
say "whole test: $((SECONDS - started)) s"
