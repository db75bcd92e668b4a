#!/bin/sh
# Runs a test executable under ThreadSanitizer with the reports of every process it starts, death-test children
# included, written to files: a report fails the run even where a child's expected exit or abort would hide it.
reports=$(mktemp -d) || exit 1
TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}log_path=$reports/report" "$@"
code=$?
if ls "$reports"/report.* >/dev/null 2>&1; then
    cat "$reports"/report.* >&2
    [ "$code" -eq 0 ] && code=1
fi
rm -rf "$reports"
exit "$code"
