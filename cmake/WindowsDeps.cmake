# The libraries of the Windows build. scripts/windows builds them from Debian's source packages
# into a cache folder outside the source tree and names each one's folder in libraries.cmake
# there. The folder is SORVANE_WINDOWS_DEPS (cache variable or environment), by default
# ~/.cache/sorvane-windows-deps.
set(SORVANE_WINDOWS_DEPS "" CACHE PATH "Folder of the Windows libraries that scripts/windows builds")
if(SORVANE_WINDOWS_DEPS)
  set(deps_dir ${SORVANE_WINDOWS_DEPS})
elseif(DEFINED ENV{SORVANE_WINDOWS_DEPS} AND NOT "$ENV{SORVANE_WINDOWS_DEPS}" STREQUAL "")
  set(deps_dir $ENV{SORVANE_WINDOWS_DEPS})
else()
  set(deps_dir $ENV{HOME}/.cache/sorvane-windows-deps)
endif()
if(NOT EXISTS ${deps_dir}/libraries.cmake)
  message(FATAL_ERROR "No Windows libraries in ${deps_dir}: run scripts/windows deps first")
endif()
include(${deps_dir}/libraries.cmake)
message(STATUS "Windows libraries from ${deps_dir}")

# zlib (for libcurl): the static library by name, or the import library would be found and
# every program would need zlib1.dll.
find_path(ZLIB_INCLUDE_DIR zlib.h REQUIRED)
find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
find_package(ZLIB REQUIRED)

# libcurl with Schannel, static (its package defines CURL_STATICLIB for its users).
find_package(CURL REQUIRED CONFIG PATHS ${SORVANE_WIN_CURL} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

# GoogleTest and GoogleMock: GTest::gtest, GTest::gtest_main, GTest::gmock, GTest::gmock_main.
find_package(GTest REQUIRED CONFIG PATHS ${SORVANE_WIN_GOOGLETEST} NO_DEFAULT_PATH
             NO_CMAKE_FIND_ROOT_PATH)

# SQLite's amalgamation as a static library.
add_library(SQLite::SQLite3 STATIC IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES
  IMPORTED_LOCATION ${SORVANE_WIN_SQLITE3}/lib/libsqlite3.a
  INTERFACE_INCLUDE_DIRECTORIES ${SORVANE_WIN_SQLITE3}/include)

# cpp-httplib's single header, under the name the Linux build gives the library (without TLS:
# HTTPS fake sites stay Linux processes).
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${SORVANE_WIN_HTTPLIB}/include
  INTERFACE_LINK_LIBRARIES "ws2_32")

# inih's C parser, under the name the Linux build gives the library from pkg-config.
add_library(PkgConfig::INIH STATIC IMPORTED)
set_target_properties(PkgConfig::INIH PROPERTIES
  IMPORTED_LOCATION ${SORVANE_WIN_INIH}/lib/libinih.a
  INTERFACE_INCLUDE_DIRECTORIES ${SORVANE_WIN_INIH}/include)
