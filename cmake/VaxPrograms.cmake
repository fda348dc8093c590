# VAX guest test programs, built with the vax-netbsdelf cross toolchain that
# tools/vax-toolchain makes, and their native reference builds.
# See tests/vax/README.md.
#
#   add_vax_program(<name> SOURCES <file>... [MG] [ROM]
#                   [COMPILE_OPTIONS <opt>...] [INCLUDE_DIRECTORIES <dir>...])
#     Builds <name>.elf and the raw image <name>.bin in VAX_PROGRAM_DIR, as
#     the target <name>.  MG: doubles are G_floating (-mg, with the -mg
#     libgcc); the default is D_floating.  ROM: linked for the boot ROM window
#     (vax-rom.ld) instead of RAM at 0x1000 (vax.ld).  Also registers the
#     test vax.layout.<name>, which checks the link against vax_guest.h.
#     The target carries the properties VAX_ELF, VAX_BIN and VAX_LOAD_ADDRESS.
#
#   add_native_reference(<name> SOURCES <file>...)
#     The same C built natively as the executable <name>, printing through the
#     same formatter to stdout.  Needs no cross toolchain.
#
#   add_vax_differential_test(<name> PROGRAM <vax program> NATIVE <native>
#                             [RUNNER <target>])
#     The test <name>: runs `<runner> <program>.bin` and the native program
#     and passes when their output and exit status agree.  The runner is the
#     executable target named by RUNNER or VAX_GUEST_RUNNER; the test is only
#     registered when that target exists at the end of configuration.
#
# Included once by the top-level CMakeLists.txt, so that every directory sees
# its variables.  The toolchain prefix comes from the cache variable VAX_TOOLCHAIN, or else
# from where tools/vax-toolchain caches it; without one the VAX targets are
# skipped and VAX_TOOLCHAIN_FOUND is false.

include_guard(GLOBAL)

set(VAX_RUNTIME_DIR "${CMAKE_CURRENT_LIST_DIR}/../tests/vax/runtime")
cmake_path(NORMAL_PATH VAX_RUNTIME_DIR)
set(VAX_DIFFERENTIAL_SCRIPT "${VAX_RUNTIME_DIR}/../run-differential")
cmake_path(NORMAL_PATH VAX_DIFFERENTIAL_SCRIPT)
set(VAX_PROGRAM_DIR "${CMAKE_BINARY_DIR}/vax-programs")

set(VAX_TOOLCHAIN "" CACHE PATH
    "Prefix of the vax-netbsdelf cross toolchain (printed by tools/vax-toolchain)")
set(VAX_GUEST_RUNNER "vax_guest_runner" CACHE STRING
    "Executable target that runs a guest image and prints its output")

# Compiler flags of every guest object.  PIC is this target's default, and
# -fwrapv keeps signed overflow defined alike for the guest and the native
# reference build.
set(VAX_GUEST_CFLAGS -O2 -g -fno-pic -ffreestanding -nostdlib -fwrapv
    -fno-strict-aliasing -std=gnu11 -Wall -Wextra)
set(VAX_NATIVE_CFLAGS -fwrapv -fno-strict-aliasing)

function(_vax_find_toolchain)
    set(explicit "${VAX_TOOLCHAIN}")
    if(explicit)
        set(candidates "${explicit}")
    elseif(DEFINED ENV{TAVI_VAX_TOOLCHAIN} AND NOT "$ENV{TAVI_VAX_TOOLCHAIN}" STREQUAL "")
        set(candidates "$ENV{TAVI_VAX_TOOLCHAIN}")
    elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
        set(candidates "$ENV{XDG_CACHE_HOME}/tavi/vax-toolchain")
    elseif(DEFINED ENV{HOME})
        set(candidates "$ENV{HOME}/.cache/tavi/vax-toolchain")
    endif()
    foreach(prefix IN LISTS candidates)
        set(gcc "${prefix}/bin/vax-netbsdelf-gcc")
        if(EXISTS "${prefix}/.tavi-vax-toolchain-stamp" AND EXISTS "${gcc}")
            execute_process(COMMAND "${gcc}" -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE rc)
            cmake_path(GET libgcc PARENT_PATH libgcc_dir)
            if(rc EQUAL 0 AND EXISTS "${libgcc}" AND EXISTS "${libgcc_dir}/mg/libgcc.a")
                set(VAX_TOOLCHAIN_FOUND TRUE PARENT_SCOPE)
                set(VAX_TOOLCHAIN_PREFIX "${prefix}" PARENT_SCOPE)
                set(VAX_LIBGCC "${libgcc}" PARENT_SCOPE)
                set(VAX_LIBGCC_MG "${libgcc_dir}/mg/libgcc.a" PARENT_SCOPE)
                return()
            endif()
        endif()
    endforeach()
    if(explicit)
        message(FATAL_ERROR "VAX_TOOLCHAIN=${explicit} holds no complete VAX "
            "toolchain; build it with tools/vax-toolchain")
    endif()
    set(VAX_TOOLCHAIN_FOUND FALSE PARENT_SCOPE)
endfunction()

_vax_find_toolchain()
if(VAX_TOOLCHAIN_FOUND)
    message(STATUS "VAX toolchain: ${VAX_TOOLCHAIN_PREFIX}")
    foreach(tool gcc ar nm objcopy objdump)
        string(TOUPPER "${tool}" var)
        set(VAX_${var} "${VAX_TOOLCHAIN_PREFIX}/bin/vax-netbsdelf-${tool}")
    endforeach()
else()
    message(STATUS "VAX toolchain not found: skipping the VAX guest programs "
        "(run tools/vax-toolchain, or pass -DVAX_TOOLCHAIN=<prefix>)")
endif()

# Compiles one guest source (.c, .s or .S) into <dir>/<file>.o; the object's
# path is returned in <out_var>.
function(_vax_compile out_var dir source)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "FLAGS")
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    cmake_path(GET source FILENAME file)
    set(object "${dir}/${file}.o")
    # Plain assembly (.s) is not preprocessed, so it has no header dependencies.
    if(source MATCHES "\\.s$")
        set(depfile)
    else()
        set(depfile DEPFILE "${object}.d")
        list(APPEND arg_FLAGS -MD -MF "${object}.d")
    endif()
    add_custom_command(OUTPUT "${object}"
        COMMAND "${VAX_GCC}" ${arg_FLAGS} -c "${source}" -o "${object}"
        DEPENDS "${source}"
        ${depfile}
        COMMENT "VAX: compiling ${file}"
        VERBATIM COMMAND_EXPAND_LISTS)
    set(${out_var} "${object}" PARENT_SCOPE)
endfunction()

# The runtime's objects: crt0 and an archive of the rest, built once.
function(_vax_runtime)
    get_property(done GLOBAL PROPERTY VAX_RUNTIME_ARCHIVE)
    if(done)
        return()
    endif()
    set(dir "${VAX_PROGRAM_DIR}/runtime")
    set(flags ${VAX_GUEST_CFLAGS} "-I${VAX_RUNTIME_DIR}" "-I${VAX_RUNTIME_DIR}/include")
    _vax_compile(crt0 "${dir}" "${VAX_RUNTIME_DIR}/crt0.s" FLAGS ${flags})
    set(objects)
    foreach(source fmt.c runtime.c udiv.c)
        _vax_compile(object "${dir}" "${VAX_RUNTIME_DIR}/${source}" FLAGS ${flags})
        list(APPEND objects "${object}")
    endforeach()
    _vax_compile(object "${dir}" "${VAX_RUNTIME_DIR}/string.c"
        FLAGS ${flags} -fno-tree-loop-distribute-patterns)
    list(APPEND objects "${object}")
    set(archive "${dir}/libvaxrt.a")
    add_custom_command(OUTPUT "${archive}"
        COMMAND "${CMAKE_COMMAND}" -E rm -f "${archive}"
        COMMAND "${VAX_AR}" rcs "${archive}" ${objects}
        DEPENDS ${objects}
        COMMENT "VAX: archiving the guest runtime"
        VERBATIM)
    add_custom_target(vax_runtime DEPENDS "${crt0}" "${archive}")
    set_property(GLOBAL PROPERTY VAX_RUNTIME_CRT0 "${crt0}")
    set_property(GLOBAL PROPERTY VAX_RUNTIME_ARCHIVE "${archive}")
endfunction()

function(add_vax_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "MG;ROM" ""
        "SOURCES;COMPILE_OPTIONS;INCLUDE_DIRECTORIES")
    if(NOT arg_SOURCES)
        message(FATAL_ERROR "add_vax_program(${name}): no SOURCES")
    endif()
    if(NOT VAX_TOOLCHAIN_FOUND)
        return()
    endif()
    _vax_runtime()
    get_property(crt0 GLOBAL PROPERTY VAX_RUNTIME_CRT0)
    get_property(runtime GLOBAL PROPERTY VAX_RUNTIME_ARCHIVE)

    set(flags ${VAX_GUEST_CFLAGS})
    set(libgcc "${VAX_LIBGCC}")
    if(arg_MG)
        list(APPEND flags -mg)
        set(libgcc "${VAX_LIBGCC_MG}")
    endif()
    foreach(include IN LISTS arg_INCLUDE_DIRECTORIES)
        cmake_path(ABSOLUTE_PATH include BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND flags "-I${include}")
    endforeach()
    list(APPEND flags "-I${VAX_RUNTIME_DIR}" "-I${VAX_RUNTIME_DIR}/include"
        ${arg_COMPILE_OPTIONS})
    if(arg_ROM)
        set(script "${VAX_RUNTIME_DIR}/vax-rom.ld")
        set(load_address 0x20040000)
    else()
        set(script "${VAX_RUNTIME_DIR}/vax.ld")
        set(load_address 0x00001000)
    endif()

    set(dir "${VAX_PROGRAM_DIR}/${name}.objects")
    set(objects)
    foreach(source IN LISTS arg_SOURCES)
        _vax_compile(object "${dir}" "${source}" FLAGS ${flags})
        list(APPEND objects "${object}")
    endforeach()

    set(elf "${VAX_PROGRAM_DIR}/${name}.elf")
    set(bin "${VAX_PROGRAM_DIR}/${name}.bin")
    add_custom_command(OUTPUT "${elf}" "${bin}"
        COMMAND "${VAX_GCC}" ${flags} -static "-L${VAX_RUNTIME_DIR}"
                "-Wl,-T,${script}" -Wl,--no-warn-rwx-segments
                "-Wl,-Map,${VAX_PROGRAM_DIR}/${name}.map"
                -o "${elf}" "${crt0}" ${objects}
                -Wl,--start-group "${runtime}" "${libgcc}" -Wl,--end-group
        COMMAND "${VAX_OBJCOPY}" -O binary "${elf}" "${bin}"
        DEPENDS "${crt0}" ${objects} "${runtime}" "${script}"
                "${VAX_RUNTIME_DIR}/sections.ld" "${VAX_RUNTIME_DIR}/layout.ld"
        COMMENT "VAX: linking ${name}"
        VERBATIM COMMAND_EXPAND_LISTS)
    add_custom_target(${name} ALL DEPENDS "${elf}" "${bin}")
    add_dependencies(${name} vax_runtime)
    set_target_properties(${name} PROPERTIES
        VAX_ELF "${elf}" VAX_BIN "${bin}" VAX_LOAD_ADDRESS "${load_address}")

    add_test(NAME vax.layout.${name}
        COMMAND "${CMAKE_COMMAND}" "-DELF=${elf}" "-DBIN=${bin}"
                "-DNM=${VAX_NM}" "-DOBJDUMP=${VAX_OBJDUMP}"
                "-DHEADER=${VAX_RUNTIME_DIR}/vax_guest.h" "-DROM=${arg_ROM}"
                -P "${VAX_RUNTIME_DIR}/check-layout.cmake")
endfunction()

function(add_native_reference name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES")
    if(NOT arg_SOURCES)
        message(FATAL_ERROR "add_native_reference(${name}): no SOURCES")
    endif()
    add_executable(${name} ${arg_SOURCES}
        "${VAX_RUNTIME_DIR}/fmt.c" "${VAX_RUNTIME_DIR}/native_out.c")
    target_include_directories(${name} PRIVATE "${VAX_RUNTIME_DIR}")
    target_compile_options(${name} PRIVATE ${VAX_NATIVE_CFLAGS})
endfunction()

# Registers the differential tests recorded so far; runs once, at the end of
# the top-level directory, when every runner target has been defined.
function(_vax_register_differential_tests)
    get_property(tests GLOBAL PROPERTY VAX_DIFFERENTIAL_TESTS)
    foreach(test IN LISTS tests)
        get_property(program GLOBAL PROPERTY VAX_DIFFERENTIAL_${test}_PROGRAM)
        get_property(native GLOBAL PROPERTY VAX_DIFFERENTIAL_${test}_NATIVE)
        get_property(runner GLOBAL PROPERTY VAX_DIFFERENTIAL_${test}_RUNNER)
        if(NOT TARGET ${runner})
            list(APPEND waiting ${test})
            continue()
        endif()
        get_target_property(bin ${program} VAX_BIN)
        add_test(NAME ${test}
            COMMAND "${VAX_DIFFERENTIAL_SCRIPT}" "$<TARGET_FILE:${runner}>"
                    "${bin}" "$<TARGET_FILE:${native}>")
        set_tests_properties(${test} PROPERTIES TIMEOUT 120)
    endforeach()
    if(waiting)
        list(JOIN waiting ", " waiting)
        message(STATUS "VAX differential tests wait for a guest runner: ${waiting}")
    endif()
endfunction()

function(add_vax_differential_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM;NATIVE;RUNNER" "")
    if(NOT arg_PROGRAM OR NOT arg_NATIVE)
        message(FATAL_ERROR "add_vax_differential_test(${name}): PROGRAM and NATIVE are required")
    endif()
    if(NOT VAX_TOOLCHAIN_FOUND)
        return()
    endif()
    if(NOT arg_RUNNER)
        set(arg_RUNNER "${VAX_GUEST_RUNNER}")
    endif()
    get_property(tests GLOBAL PROPERTY VAX_DIFFERENTIAL_TESTS)
    if(NOT tests)
        cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}"
            CALL _vax_register_differential_tests)
    endif()
    set_property(GLOBAL APPEND PROPERTY VAX_DIFFERENTIAL_TESTS ${name})
    set_property(GLOBAL PROPERTY VAX_DIFFERENTIAL_${name}_PROGRAM ${arg_PROGRAM})
    set_property(GLOBAL PROPERTY VAX_DIFFERENTIAL_${name}_NATIVE ${arg_NATIVE})
    set_property(GLOBAL PROPERTY VAX_DIFFERENTIAL_${name}_RUNNER ${arg_RUNNER})
endfunction()
