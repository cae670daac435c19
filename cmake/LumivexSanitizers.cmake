# LUMIVEX_SANITIZE is a list (address;undefined). UB aborts instead of printing and going on, so a test
# that trips it fails rather than passing with a note in its log.
if(LUMIVEX_SANITIZE)
    if("address" IN_LIST LUMIVEX_SANITIZE AND "thread" IN_LIST LUMIVEX_SANITIZE)
        message(FATAL_ERROR "LUMIVEX_SANITIZE: address and thread exclude each other")
    endif()
    list(JOIN LUMIVEX_SANITIZE "," lumivex_sanitize_joined)
    set(lumivex_sanitize_flags -fsanitize=${lumivex_sanitize_joined} -fno-omit-frame-pointer)
    if("undefined" IN_LIST LUMIVEX_SANITIZE)
        list(APPEND lumivex_sanitize_flags -fno-sanitize-recover=undefined)
    endif()
    add_compile_options(${lumivex_sanitize_flags})
    add_link_options(${lumivex_sanitize_flags})
endif()

# Environment for everything CTest runs: headless Qt, and under the sanitizers leak checking with full
# stacks (Qt's libraries have no frame pointers, and the suppressions match on library names).
set(LUMIVEX_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
if(LUMIVEX_SANITIZE)
    list(APPEND LUMIVEX_TEST_ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1"
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/.ci/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
