# Run-time options of the sanitizer build (build-asan): source this file before running its
# tests by hand; scripts/test.sh does so. Every finding ends the test with a report; the only
# suppressions are those of lsan.supp, each for a third-party library and with its reason.
_zarvik_sanitize_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# intercept_tls_get_addr=0: the leak checker of GCC 12 misreads the dynamic TLS blocks of libraries
# loaded with dlopen (the GL driver's) and then crashes ("Tracer caught signal 11"). Our code is
# linked into each executable, so its thread-local data is static TLS and is still scanned.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$_zarvik_sanitize_dir/lsan.supp:print_suppressions=0
unset _zarvik_sanitize_dir
