# Device code (.cu) is written once and compiled either as C++ against the CPU runtime of gpu/
# (default) or by nvcc against the real CUDA runtime (TN_CUDA=ON).
#
#   tn_device_sources(<target> File.cu ...)
#
# adds device sources to a target and links the runtime that matches: tn_gpu (CPU runtime) or
# tn_gpu plus CUDA::cudart.

if(TN_CUDA)
  if(NOT CMAKE_CUDA_COMPILER AND NOT DEFINED ENV{CUDACXX} AND EXISTS /usr/local/cuda/bin/nvcc)
    set(CMAKE_CUDA_COMPILER /usr/local/cuda/bin/nvcc)
  endif()
  # CUDA 13 builds no code for compute capabilities below 7.5 (so neither 6.1 nor 7.0).
  if(NOT CMAKE_CUDA_ARCHITECTURES)
    set(CMAKE_CUDA_ARCHITECTURES 75 86 89 120)
  endif()
  enable_language(CUDA)
  # CMake 3.25 does not know nvcc's C++20 switch; it is told here.
  if(NOT CMAKE_CUDA20_STANDARD_COMPILE_OPTION)
    set(CMAKE_CUDA20_STANDARD_COMPILE_OPTION "-std=c++20")
    set(CMAKE_CUDA20_EXTENSION_COMPILE_OPTION "-std=c++20")
  endif()
  set(CMAKE_CUDA_STANDARD 20)
  set(CMAKE_CUDA_STANDARD_REQUIRED ON)
  set(CMAKE_CUDA_EXTENSIONS OFF)
  find_package(CUDAToolkit REQUIRED)
endif()

function(tn_device_sources target)
  if(NOT ARGN)
    return()
  endif()
  if(TN_CUDA)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES LANGUAGE CUDA)
    target_sources(${target} PRIVATE ${ARGN})
    target_compile_options(${target} PRIVATE
                           $<$<COMPILE_LANGUAGE:CUDA>:--expt-relaxed-constexpr -Xcompiler=-Wall>)
    target_link_libraries(${target} PUBLIC tn_gpu CUDA::cudart)
  else()
    # GCC takes .cu for a linker input unless told the language.
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES
                                LANGUAGE CXX COMPILE_OPTIONS "-x;c++"
                                COMPILE_DEFINITIONS TN_DEVICE_SOURCE=1)
    target_sources(${target} PRIVATE ${ARGN})
    target_link_libraries(${target} PUBLIC tn_gpu)
  endif()
endfunction()
