# What the page's build and its browser tests need, sourced by both.
# need_tools [TOOL...]: exits 77 (skipped) when chromium, node, npm or one of
# the TOOLs is missing; sets $chromium.
export NODE_PATH=/usr/share/nodejs
need_tools() {
  chromium=$(command -v chromium || true)
  local tool
  for tool in "$chromium" node npm "$@"; do
    if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
      echo "SKIP: ${tool:-chromium} is not installed (scripts/bootstrap test installs it)" >&2
      exit 77
    fi
  done
}
