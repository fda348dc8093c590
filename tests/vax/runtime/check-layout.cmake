# Checks one linked guest program against the layout in vax_guest.h: the
# image starts with the start-up at the load address, and the mailbox, the
# output buffer and the stack sit where the header says.  Run by ctest as
#   cmake -DELF= -DBIN= -DNM= -DOBJDUMP= -DHEADER= -DROM=<bool> -P check-layout.cmake

file(STRINGS "${HEADER}" defines REGEX "^#define VAX_GUEST_[A-Z_]+ +0x[0-9a-fA-F]+u")
foreach(line IN LISTS defines)
    string(REGEX MATCH "^#define (VAX_GUEST_[A-Z_]+) +(0x[0-9a-fA-F]+)u" _ "${line}")
    math(EXPR value "${CMAKE_MATCH_2}")
    set(${CMAKE_MATCH_1} ${value})
endforeach()

execute_process(COMMAND "${NM}" "${ELF}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${ELF} failed")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
foreach(line IN LISTS symbols)
    if(line MATCHES "^([0-9a-f]+) [A-Za-z] ([A-Za-z_0-9.]+)$")
        math(EXPR value "0x${CMAKE_MATCH_1}")
        set(sym_${CMAKE_MATCH_2} ${value})
    endif()
endforeach()

set(failures "")
function(expect symbol macro)
    if(NOT DEFINED ${macro})
        set(failures "${failures}\n  ${macro} is not defined in ${HEADER}" PARENT_SCOPE)
    elseif(NOT DEFINED sym_${symbol})
        set(failures "${failures}\n  ${symbol} is not defined" PARENT_SCOPE)
    elseif(NOT sym_${symbol} EQUAL ${macro})
        math(EXPR have "${sym_${symbol}}" OUTPUT_FORMAT HEXADECIMAL)
        math(EXPR want "${${macro}}" OUTPUT_FORMAT HEXADECIMAL)
        set(failures "${failures}\n  ${symbol} is at ${have}, ${macro} says ${want}" PARENT_SCOPE)
    endif()
endfunction()

if(ROM)
    expect(_start VAX_GUEST_ROM_ADDR)
else()
    expect(_start VAX_GUEST_LOAD_ADDR)
endif()
expect(__stack_top VAX_GUEST_STACK_TOP)
expect(__stack_size VAX_GUEST_STACK_SIZE)
expect(vax_status VAX_GUEST_STATUS_ADDR)
expect(vax_result VAX_GUEST_RESULT_ADDR)
expect(vax_out_length VAX_GUEST_OUT_LENGTH_ADDR)
expect(vax_out_buffer VAX_GUEST_OUT_BUFFER_ADDR)

# What the program occupies must stay clear of the stack and, for a ROM
# image, fit the ROM.
math(EXPR stack_limit "${VAX_GUEST_STACK_TOP} - ${VAX_GUEST_STACK_SIZE}")
if(DEFINED sym__end AND sym__end GREATER stack_limit)
    set(failures "${failures}\n  the program's RAM ends above the stack's limit")
endif()
file(SIZE "${BIN}" image_size)
if(ROM AND image_size GREATER VAX_GUEST_ROM_SIZE)
    set(failures "${failures}\n  the image (${image_size} bytes) does not fit the ROM")
endif()

# The raw image must begin with the start-up, which first loads the stack
# pointer: decode it with the independent disassembler.
execute_process(COMMAND "${OBJDUMP}" -b binary -m vax -D --stop-address=7 "${BIN}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
math(EXPR sp_hex "${VAX_GUEST_STACK_TOP}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" sp_hex "${sp_hex}")
if(NOT rc EQUAL 0 OR NOT listing MATCHES "movl \\$0x0*${sp_hex},sp")
    set(failures "${failures}\n  the image does not start with 'movl $${sp_hex},sp':\n${listing}")
endif()

if(failures)
    message(FATAL_ERROR "${ELF}:${failures}")
endif()
message(STATUS "${ELF}: layout as in vax_guest.h")
