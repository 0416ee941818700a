#!/usr/bin/env bash
# Checks the page's script (src/platform/web/page) and the browser tests
# (tests/web) with Debian's eslint, each folder by its own .eslintrc.json:
#   lint.sh SOURCE_DIR
# Exits 77 (skipped) when eslint is missing (a failure under CI=true, where
# scripts/bootstrap test installs it).
set -euo pipefail
source=$1
if ! command -v eslint >/dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: eslint is not installed (under CI=true scripts/bootstrap test must install it)" >&2
    exit 1
  fi
  echo "SKIP: eslint is not installed (scripts/bootstrap test installs it)" >&2
  exit 77
fi
# Debian's eslint finds its own modules there; its default formatter needs
# one Debian leaves out, the unix one does not.
cd "$source"
NODE_PATH=/usr/share/nodejs eslint --format unix --max-warnings 0 src/platform/web/page tests/web
