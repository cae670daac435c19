# No -Wfloat-equal: several results are defined by exact zero tests.
function(lumivex_set_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${LUMIVEX_WERROR}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
                                                 $<$<BOOL:${LUMIVEX_WERROR}>:-Werror>)
    endif()
endfunction()
