#!/usr/bin/env bash
# What scripts/zoomreel-slurm hands sbatch, with an sbatch of our own that
# only notes its arguments: a --renderer given as a bare name is the program
# of that name on the PATH, as a shell would run it, and one not there is
# refused before anything is submitted.
# Usage: slurm_submit.sh ZOOMREEL-RENDER ZOOMREEL-SLURM FILE.par
set -euo pipefail
renderer=$1 submit=$2 par=$3
source "$(dirname "$0")/farm_common.sh"

mkdir "$scratch/bin" "$scratch/work"
ln -s "$renderer" "$scratch/bin/my-renderer"
cat >"$scratch/bin/sbatch" <<EOF_SBATCH
#!/bin/sh
printf '%s\n' "\$*" >>"$scratch/sbatch.txt"
echo 42
EOF_SBATCH
chmod +x "$scratch/bin/sbatch"
export PATH="$scratch/bin:$PATH"
cd "$scratch/work"

"$submit" --shares 2 --out frames --renderer my-renderer -- --size 8x6 --frames 3 "$par" >"$scratch/said.txt" ||
  fail "a renderer named by its name on the PATH was refused: $(cat "$scratch/said.txt")"
grep -qF "job-render $scratch/bin/my-renderer 2 " "$scratch/sbatch.txt" ||
  fail "the jobs do not run the renderer on the PATH: $(cat "$scratch/sbatch.txt")"

status=0
"$submit" --shares 2 --out frames --renderer no-such-renderer -- --size 8x6 --frames 3 "$par" \
  >/dev/null 2>"$scratch/refused.txt" || status=$?
[ "$status" -eq 2 ] || fail "an unknown renderer ended with $status, not 2"
grep -qF "no-such-renderer: no program of that name on the PATH" "$scratch/refused.txt" ||
  fail "the refusal does not say why: $(cat "$scratch/refused.txt")"
[ "$(wc -l <"$scratch/sbatch.txt")" -eq 2 ] || fail "a refused submission called sbatch"
say "a bare --renderer name is looked up on the PATH"
