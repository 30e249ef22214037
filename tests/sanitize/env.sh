# Run-time options of the sanitizer build (build-asan): source this file before running its
# tests by hand; scripts/test.sh does so. Every finding ends the test with a report; the only
# suppressions are those of lsan.supp, each for a third-party library and with its reason.
_zarvik_sanitize_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$_zarvik_sanitize_dir/lsan.supp:print_suppressions=0
unset _zarvik_sanitize_dir
