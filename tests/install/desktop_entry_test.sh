#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate (skipped when the tool is not installed).
set -u
entry=$1
if ! command -v desktop-file-validate >/dev/null; then
  echo "desktop entry test skipped: desktop-file-validate is not installed (desktop-file-utils)"
  exit 77
fi
# The validator exits 0 also after hints; anything it prints counts as a finding.
out=$(desktop-file-validate "$entry" 2>&1)
rc=$?
if [ $rc -ne 0 ] || [ -n "$out" ]; then
  echo "desktop-file-validate $entry (exit $rc):"
  echo "$out"
  exit 1
fi
echo "desktop-file-validate $entry: no findings"
