# The layers of Memvista: the one table of them. Each layer is one target built from the
# files it holds; it links the layers it uses, and its sources include only those, itself
# and the packages named in its row. The links are made from this table
# (memvista_add_layer), and the layer check (tests/layers) reads the copy of it written to
# the build tree (layers.json).
#
# Uses: a layer named alone may be used whole; "storage:api" is only the layer's API
# header (the program sees the platform through storage_api.h and window_api.h and
# nothing of what lies behind them).

# Headers that are not the project's own, by package: patterns (Python regular
# expressions) of what stands in the angle brackets.
set(MEMVISTA_PACKAGES cxx posix qt xcb libmount libblkid)
set(MEMVISTA_PACKAGE_cxx "^[a-z_]+$")  # the C++ standard library (<string>, <cstdio>, ...)
set(MEMVISTA_PACKAGE_posix "^(unistd|fcntl|dirent|poll|signal|errno|pthread|spawn|pwd|locale|langinfo|dlfcn)[.]h$"
                           "^(sys|linux|asm)/")
set(MEMVISTA_PACKAGE_qt "^Q[A-Za-z0-9]*$" "^Qt[A-Za-z]*/" "^qpa/")
set(MEMVISTA_PACKAGE_xcb "^xcb/")
set(MEMVISTA_PACKAGE_libmount "^(libmount/)?libmount[.]h$")
set(MEMVISTA_PACKAGE_libblkid "^(blkid/)?blkid[.]h$")

# The API header of a layer, where only that header may be used from above.
set(MEMVISTA_API_storage platform/storage_api.h)
set(MEMVISTA_API_window platform/window_api.h)

set(MEMVISTA_LAYERS)

# memvista_layer(name target "places" "uses" "packages"): places are folders (ending in
# "/") or single files of the source tree, most specific first across the table.
function(memvista_layer name target places uses packages)
  separate_arguments(places UNIX_COMMAND "${places}")
  separate_arguments(uses UNIX_COMMAND "${uses}")
  separate_arguments(packages UNIX_COMMAND "${packages}")
  set(MEMVISTA_LAYERS ${MEMVISTA_LAYERS} ${name} PARENT_SCOPE)
  set(MEMVISTA_LAYER_${name}_TARGET ${target} PARENT_SCOPE)
  set(MEMVISTA_LAYER_${name}_PLACES ${places} PARENT_SCOPE)
  set(MEMVISTA_LAYER_${name}_USES ${uses} PARENT_SCOPE)
  set(MEMVISTA_LAYER_${name}_PACKAGES ${packages} PARENT_SCOPE)
endfunction()

#              layer     target                 places                                    uses                                                   packages
memvista_layer(base      memvista_base          "platform/base/"                          ""                                                     "cxx posix")
memvista_layer(storage   memvista_storage       "platform/storage/ platform/storage_api.h" "base"                                                 "cxx posix")
memvista_layer(registers memvista_card_registers "platform/registers/"                     ""                                                     "cxx")
memvista_layer(linux     memvista_linux_source  "platform/linux/"                         "base storage registers"                               "cxx posix libmount libblkid")
memvista_layer(window    memvista_window        "platform/window/ platform/window_api.h"  "base"                                                 "cxx posix")
memvista_layer(qt        memvista_qt_driver     "platform/qt/"                            "base window"                                          "cxx posix qt xcb")
memvista_layer(resources memvista_resources     "resources/"                              "base window"                                          "cxx")
memvista_layer(cardinfo  memvista_cardinfo      "cardinfo/"                               "base storage:api window:api resources"                "cxx")
memvista_layer(ui        memvista_ui            "ui/"                                     "base storage:api window:api resources cardinfo"       "cxx")
memvista_layer(report    memvista_report_core   "report/"                                 "base storage registers linux window resources cardinfo ui" "cxx posix")
memvista_layer(startup   memvista               "startup/"                                "base storage linux window qt resources cardinfo ui"   "cxx qt")

# memvista_add_layer(name sources...): the layer's target (a static library, or the
# executable of the start-up), its include folder and its links to the layers it uses.
# Packages are linked where the layer's folder builds it.
function(memvista_add_layer name)
  set(target ${MEMVISTA_LAYER_${name}_TARGET})
  if(NOT target)
    message(FATAL_ERROR "${name} is no layer of cmake/Layers.cmake")
  endif()
  if(name STREQUAL "startup")
    add_executable(${target} ${ARGN})
    set(scope PRIVATE)
  else()
    add_library(${target} STATIC ${ARGN})
    set(scope PUBLIC)
  endif()
  # Every header is included by its path from the top of the source tree.
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  foreach(use ${MEMVISTA_LAYER_${name}_USES})
    string(REGEX REPLACE ":api$" "" used ${use})
    target_link_libraries(${target} ${scope} ${MEMVISTA_LAYER_${used}_TARGET})
  endforeach()
endfunction()

# The table for the layer check, as JSON.
function(memvista_write_layer_table file)
  set(json "{\n  \"packages\": {")
  set(separator "")
  foreach(package ${MEMVISTA_PACKAGES})
    set(patterns "")
    foreach(pattern ${MEMVISTA_PACKAGE_${package}})
      list(APPEND patterns "\"${pattern}\"")
    endforeach()
    list(JOIN patterns ", " patterns)
    string(APPEND json "${separator}\n    \"${package}\": [${patterns}]")
    set(separator ",")
  endforeach()
  string(APPEND json "\n  },\n  \"layers\": [")
  set(separator "")
  foreach(name ${MEMVISTA_LAYERS})
    set(fields "")
    foreach(field PLACES USES PACKAGES)
      set(items "")
      foreach(item ${MEMVISTA_LAYER_${name}_${field}})
        list(APPEND items "\"${item}\"")
      endforeach()
      list(JOIN items ", " items)
      string(TOLOWER ${field} key)
      list(APPEND fields "\"${key}\": [${items}]")
    endforeach()
    list(JOIN fields ", " fields)
    string(APPEND json "${separator}\n    {\"name\": \"${name}\", ${fields}}")
    set(separator ",")
  endforeach()
  set(apis "")
  foreach(name ${MEMVISTA_LAYERS})
    if(MEMVISTA_API_${name})
      list(APPEND apis "\"${name}\": \"${MEMVISTA_API_${name}}\"")
    endif()
  endforeach()
  list(JOIN apis ", " apis)
  string(APPEND json "\n  ],\n  \"apis\": {${apis}}\n}\n")
  file(WRITE ${file} "${json}")
endfunction()
memvista_write_layer_table(${PROJECT_BINARY_DIR}/layers.json)
