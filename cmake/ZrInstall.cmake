# Install layout and CMake packages, as KDE Frameworks do: each library is a
# package of its own (find_package(ZrCore 0.9)) holding one imported target
# in the namespace Zr (Zr::ZrCore), its headers under include/<Library>/.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Until 1.0 every minor version may change the interface.
if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(ZR_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
    set(ZR_COMPATIBILITY SameMinorVersion)
else()
    set(ZR_SOVERSION ${PROJECT_VERSION_MAJOR})
    set(ZR_COMPATIBILITY SameMajorVersion)
endif()

# Installed programs and libraries find the project's libraries relative to
# their own folder, wherever the prefix is.
file(RELATIVE_PATH ZR_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH ZR_LIB_TO_LIBEXEC /${CMAKE_INSTALL_LIBDIR} /${CMAKE_INSTALL_LIBEXECDIR})
# In the build tree too: a build folder's path in a RUNPATH, replaced at
# install, would still leave its length in the installed file's layout and
# build id, so that two build folders would install different files.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# zr_install_rpath(<target> <RUNPATH>): what is installed is built with its
# installed RUNPATH, in a build folder laid out as the install. A RUNPATH
# that CMake rewrites at install is padded in the build folder with empty
# entries, which the dynamic loader reads as the current folder.
function(zr_install_rpath target rpath)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}"
        BUILD_WITH_INSTALL_RPATH ON)
endfunction()

# zr_relative_source_names(<target>): the file names the target's code
# carries (__FILE__ in every log line, debug information) are relative to
# the source or build folder, so that no installed binary holds a path of
# the machine it was built on. Not for the tests: QFINDTESTDATA looks for
# their data from __FILE__.
function(zr_relative_source_names target)
    # The compiler tries the last map first: the longer folder goes last, so
    # that a build folder inside the source folder, or the source folder
    # itself (an in-source build), maps as the build folder. The compile
    # folder is the build folder itself (Ninja) or one below it (Make): it
    # carries no trailing slash, and becomes "." or a relative folder.
    set(maps ${CMAKE_BINARY_DIR}=. ${CMAKE_SOURCE_DIR}/= ${CMAKE_BINARY_DIR}/=)
    string(LENGTH "${CMAKE_SOURCE_DIR}" source_length)
    string(LENGTH "${CMAKE_BINARY_DIR}" build_length)
    if(source_length GREATER build_length)
        set(maps ${CMAKE_BINARY_DIR}=. ${CMAKE_BINARY_DIR}/= ${CMAKE_SOURCE_DIR}/=)
    endif()
    list(TRANSFORM maps PREPEND -ffile-prefix-map=)
    target_compile_options(${target} PRIVATE ${maps})
    # moc's output includes a header by its name on the include path, which
    # the maps shorten, not by a path from the build folder, which they
    # cannot: from a build folder elsewhere it runs through the source
    # folder's whole path.
    set_target_properties(${target} PROPERTIES AUTOMOC_PATH_PREFIX ON)
endfunction()

# The installed headers, "<Library>/<header>" a line, for the install test.
set(ZR_INSTALLED_HEADERS ${CMAKE_BINARY_DIR}/zr_installed_headers.txt)
file(WRITE ${ZR_INSTALLED_HEADERS} "")

# zr_install_library(<target> [PACKAGES <package>...] HEADERS <header>...)
# The packages other than Qt's and the project's that the target's interface
# needs are named in PACKAGES (QuaZip-Qt6, ZLIB). HEADERS are the public
# headers, installed; every other header stays in the source tree.
function(zr_install_library name)
    cmake_parse_arguments(ARG "" "" "PACKAGES;HEADERS" ${ARGN})
    set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION}
        SOVERSION ${ZR_SOVERSION})
    zr_install_rpath(${name} "$ORIGIN")
    zr_relative_source_names(${name})
    # Both "zrqueue.h" and <ZrCore/zrqueue.h> reach an installed header.
    target_include_directories(${name} INTERFACE
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${name}>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    set(headers)
    foreach(header ${ARG_HEADERS})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
            message(FATAL_ERROR "${name}: no public header ${header}")
        endif()
        list(APPEND headers ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        file(APPEND ${ZR_INSTALLED_HEADERS} "${name}/${header}\n")
    endforeach()
    install(TARGETS ${name} EXPORT ${name}Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${name})

    set(dependencies)
    set(qt_components)
    get_target_property(libraries ${name} INTERFACE_LINK_LIBRARIES)
    foreach(library ${libraries})
        if(library MATCHES "^Qt6::(.*)$")
            list(APPEND qt_components ${CMAKE_MATCH_1})
        elseif(library MATCHES "^Zr")
            string(APPEND dependencies
                "find_dependency(${library} ${PROJECT_VERSION} EXACT)\n")
        endif()
    endforeach()
    if(qt_components)
        list(JOIN qt_components " " qt_components)
        string(PREPEND dependencies
            "find_dependency(Qt6 ${Qt6_VERSION} COMPONENTS ${qt_components})\n")
    endif()
    foreach(package ${ARG_PACKAGES})
        string(APPEND dependencies "find_dependency(${package})\n")
    endforeach()

    set(ZR_PACKAGE ${name})
    set(ZR_PACKAGE_DEPENDENCIES "${dependencies}")
    set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
    configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/ZrPackageConfig.cmake.in
        ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake INSTALL_DESTINATION ${config_dir})
    write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
        COMPATIBILITY ${ZR_COMPATIBILITY})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
        ${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake DESTINATION ${config_dir})
    install(EXPORT ${name}Targets NAMESPACE Zr:: DESTINATION ${config_dir})
endfunction()
