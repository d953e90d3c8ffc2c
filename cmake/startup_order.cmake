# Places the code that a start runs together, ahead of the rest of a
# program's code, in its release link.
#
#   kestivo_startup_order(target list_file)
#
# The list names one function a line, as the compiler names it (the list
# scripts/startup-order writes); each function sits in a section of its own
# (-ffunction-sections). The page cache holds the program in single pages
# and the kernel maps the 64 KB around each page a start touches: with the
# start-up code spread over the whole file, nearly all of it is mapped.
#
# The list becomes a linker script that adds one output section before the
# ordinary `.text` (INSERT keeps the linker's own script for everything else).
# A name the code no longer has matches no section and is ignored; a missing
# or empty list links as before. The code of every QML file the start runs
# also brings that file's compiled unit (its `qmlData`), read when the file
# is loaded.
function(kestivo_startup_order target list_file)
  # Only the builds users get link with the script, and making it from the
  # long list takes most of a minute of each configure: a single-configuration
  # build of another type does without it.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(NOT multi_config AND NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  if(NOT EXISTS ${list_file})
    return()
  endif()
  file(STRINGS ${list_file} names REGEX "^[A-Za-z0-9_.$]+$")
  if(NOT names)
    return()
  endif()
  set(code "")
  set(data "")
  set(units "")
  foreach(name IN LISTS names)
    if(name MATCHES "7qmlDataE$")
      list(APPEND units ${name})
      continue()
    endif()
    if(name MATCHES "^(.+)\\.cold$")
      # The part GCC split off as rarely run, run at start all the same.
      string(APPEND code "    *(.text.unlikely.${CMAKE_MATCH_1})\n")
      continue()
    endif()
    string(APPEND code "    *(.text.${name})\n")
    # Its switch tables and its strings, the UTF-16 ones of QStringLiteral too.
    string(APPEND data "    *(.rodata.${name})\n")
    foreach(strings IN ITEMS str1.1 str1.8 str2.2 str2.8)
      string(APPEND data "    *(.rodata.${name}.${strings})\n")
    endforeach()
    # A complete object's constructor or destructor (C1, D1) shares the
    # section of the base object's one (C2, D2), named after the latter.
    string(REGEX REPLACE "([CD])1([EI])" "\\12\\2" base_name "${name}")
    if(NOT base_name STREQUAL name)
      string(APPEND code "    *(.text.${base_name})\n")
    endif()
    if(name MATCHES "^_ZN21QmlCacheGeneratedCode([0-9]+)")
      # The unit's namespace: its length in digits, then that many characters.
      set(length ${CMAKE_MATCH_1})
      string(LENGTH "_ZN21QmlCacheGeneratedCode${length}" prefix_length)
      string(SUBSTRING "${name}" ${prefix_length} ${length} unit)
      list(APPEND units _ZN21QmlCacheGeneratedCode${length}${unit}7qmlDataE)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES units)
  # The type names exceptions and shared pointers compare are read all over.
  string(APPEND data "    *(.rodata._ZTS*)\n")
  # Registering the QML types reads the meta-object tables of every class
  # the program registers, used at start or not (some 110 KB).
  string(APPEND data "    *(.rodata._ZL*qt_meta_data_*)\n    *(.rodata.*qt_meta_stringdata_*)\n")
  # And the names of their meta types (16 KB in all).
  string(APPEND data "    *(.rodata._ZN9QtPrivate16QMetaTypeForType*)\n")
  # The embedded files: a start reads the catalogue of its language, the head
  # of each QML file it loads, and the tables every lookup walks.
  string(APPEND data "    *(.rodata._ZL16qt_resource_data)\n    *(.rodata._ZL16qt_resource_name)\n"
                     "    *(.rodata._ZL18qt_resource_struct)\n")
  # The constants and strings the compiler merged program-wide, named after
  # no function (a few dozen KB, read here and there).
  string(APPEND data "    *(.rodata.cst*)\n    *(.rodata.str1.1)\n    *(.rodata.str1.8)\n    *(.rodata.str2.2)\n"
                     "    *(.rodata.str2.8)\n")
  foreach(unit IN LISTS units)
    string(APPEND data "    *(.rodata.${unit})\n")
  endforeach()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_startup_order.ld")
  set(text "SECTIONS\n{\n  .text.${target}_start :\n  {\n${code}  }\n}\nINSERT BEFORE .text;\n")
  if(data)
    string(APPEND text "SECTIONS\n{\n  .rodata.${target}_start :\n  {\n${data}  }\n}\nINSERT AFTER .rodata;\n")
  endif()
  # Written only when it changes, so that the program is relinked only then.
  file(CONFIGURE OUTPUT ${script} CONTENT "${text}" @ONLY)
  target_link_options(${target} PRIVATE "$<$<CONFIG:Release,RelWithDebInfo>:LINKER:-T,${script}>")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
