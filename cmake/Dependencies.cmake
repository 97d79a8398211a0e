# Third-party libraries, all from Debian's packages (scripts/setup installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

# Asio ships neither a CMake nor a pkg-config file.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(velmora_asio INTERFACE)
target_include_directories(velmora_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio decides between aligned_alloc and operator new per translation unit, depending on which
# standard header came first; its recycling allocator then frees blocks of one kind as the other.
# One choice for the whole program.
target_compile_definitions(velmora_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
  ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(velmora_asio INTERFACE Threads::Threads)
# Asio 1.22 recognises C++20 coroutines only by g++'s macros; clang (the sanitizer builds) has them too.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(velmora_asio INTERFACE ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
endif()

pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
# The person detector's networks run on oneDNN. Its CMake file asks for OpenCL's headers, which
# only its GPU engine needs: it is found by hand. It runs its loops on GCC's OpenMP runtime, whose
# thread count the detector sets (libgomp, found by the compiler on its own path).
find_path(DNNL_INCLUDE_DIR oneapi/dnnl/dnnl.hpp REQUIRED)
find_library(DNNL_LIBRARY dnnl REQUIRED)
add_library(velmora_dnnl INTERFACE)
target_include_directories(velmora_dnnl SYSTEM INTERFACE ${DNNL_INCLUDE_DIR})
target_link_libraries(velmora_dnnl INTERFACE ${DNNL_LIBRARY} gomp)

if(VELMORA_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VELMORA_BENCH)
  find_package(benchmark REQUIRED)
endif()

if(VELMORA_APP)
  # Found here so that the test folders see Qt's imported targets too.
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg Network Test)
endif()
