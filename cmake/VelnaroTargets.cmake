# SPDX-License-Identifier: GPL-3.0-or-later
# velnaro_check_warnings(dir): fails the configure step when a target built from sources under
# dir does not link velnaro_warnings, so no new target escapes the project's warning flags.
function(velnaro_check_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      get_target_property(libs ${target} LINK_LIBRARIES)
      if(NOT "velnaro_warnings" IN_LIST libs)
        message(FATAL_ERROR "${target} (${dir}) does not link velnaro_warnings")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    velnaro_check_warnings(${subdir})
  endforeach()
endfunction()
