# Fails when one of FILES includes a header from a src/ folder outside ALLOWED.
# Run at build time by veltrane_check_layering() so a new #include is checked as soon as it is compiled.
#   cmake -DTARGET=<name> -DALLOWED="base;message" -DFILES="a.cpp;a.h" -DSTAMP=<file> -P CheckIncludes.cmake
cmake_minimum_required(VERSION 3.25)
set(src_folders activity app base dns mail message rules settings ui)
set(faults "")
foreach(file IN LISTS FILES)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z]+)/.*" "\\1" folder "${line}")
        if(folder IN_LIST src_folders AND NOT folder IN_LIST ALLOWED)
            string(STRIP "${line}" line)
            string(APPEND faults "\n  ${file}: ${line}")
        endif()
    endforeach()
endforeach()
if(faults)
    list(JOIN ALLOWED ", " allowed_text)
    message(FATAL_ERROR "${TARGET} may include only from ${allowed_text}; these includes run upward:${faults}\n"
                        "Move the code down a layer or link the library in the right direction.")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()
