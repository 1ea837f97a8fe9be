# Every outside library, found once. The install script (scripts/install-deps.sh) provides them.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(TBB REQUIRED)
find_package(Boost REQUIRED COMPONENTS context)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(nlohmann_json REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)

if(TN_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# A dependency found by hand that is missing stops the configure with the package that has it,
# rather than quietly dropping the tests or programs that need it.
function(tn_require_found package)
  foreach(var IN LISTS ARGN)
    if(NOT ${var})
      message(FATAL_ERROR "${var} not found: install the Debian package ${package} "
                          "(scripts/install-deps.sh installs every dependency).")
    endif()
  endforeach()
endfunction()

# OpenVDB ships no CMake or pkg-config file on Debian; it is a test-only reader of our files.
find_library(TN_OPENVDB_LIB openvdb)
find_library(TN_IMATH_LIB NAMES Imath-3_1 Imath)
find_path(TN_OPENVDB_INCLUDE openvdb/openvdb.h)
if(TN_BUILD_TESTS OR TN_BUILD_BENCH)
  tn_require_found(libopenvdb-dev TN_OPENVDB_LIB TN_IMATH_LIB TN_OPENVDB_INCLUDE)
endif()
if(TN_OPENVDB_LIB AND TN_IMATH_LIB)
  add_library(tn_openvdb INTERFACE)
  target_link_libraries(tn_openvdb INTERFACE ${TN_OPENVDB_LIB} TBB::tbb ${TN_IMATH_LIB})
  target_include_directories(tn_openvdb SYSTEM INTERFACE /usr/include/Imath)
endif()

# tinyobjloader: header and library from Debian's libtinyobjloader-dev.
find_path(TN_TINYOBJ_INCLUDE tiny_obj_loader.h)
find_library(TN_TINYOBJ_LIB tinyobjloader)
tn_require_found(libtinyobjloader-dev TN_TINYOBJ_INCLUDE TN_TINYOBJ_LIB)

# voro++: a benchmark reference only, never linked into the product.
find_path(TN_VORO_INCLUDE voro++.hh PATH_SUFFIXES voro++)
find_library(TN_VORO_LIB voro++)
if(TN_BUILD_BENCH)
  tn_require_found(voro++-dev TN_VORO_INCLUDE TN_VORO_LIB)
endif()
