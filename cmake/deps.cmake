# Third-party libraries. The native build takes Debian's -dev packages; the Windows build
# takes the static libraries that scripts/setup builds from Debian source packages into a
# cache prefix outside the repository.
# Both builds take Dear ImGui's sources from the set-up's cache (Debian's binary package is
# an older version), so the set-up runs for the native build too.
if(NOT GLIDEWARP_DEPS_PREFIX)
  execute_process(
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/setup"
    OUTPUT_VARIABLE _setup_out OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _setup_rc)
  if(NOT _setup_rc EQUAL 0)
    message(FATAL_ERROR "scripts/setup failed (${_setup_rc})")
  endif()
  string(REGEX REPLACE ".*\n" "" _prefix "${_setup_out}")
  set(GLIDEWARP_DEPS_PREFIX "${_prefix}" CACHE PATH "Libraries and sources prepared by scripts/setup" FORCE)
endif()

if(WIN32)
  message(STATUS "Windows libraries: ${GLIDEWARP_DEPS_PREFIX}")
  set(_p "${GLIDEWARP_DEPS_PREFIX}")

  add_library(gw_yaml STATIC IMPORTED GLOBAL)
  set_target_properties(gw_yaml PROPERTIES IMPORTED_LOCATION "${_p}/lib/libyaml.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_p}/include" INTERFACE_COMPILE_DEFINITIONS YAML_DECLARE_STATIC)

  add_library(gw_pcre2 STATIC IMPORTED GLOBAL)
  set_target_properties(gw_pcre2 PROPERTIES IMPORTED_LOCATION "${_p}/lib/libpcre2-8.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_p}/include"
    INTERFACE_COMPILE_DEFINITIONS "PCRE2_STATIC;PCRE2_CODE_UNIT_WIDTH=8")

  # Header-only libraries get their own folders: /usr/include must never reach the mingw build.
  add_library(gw_headers INTERFACE)
  target_include_directories(gw_headers SYSTEM INTERFACE "${_p}/include")

  add_library(gw_crypto INTERFACE)
  target_link_libraries(gw_crypto INTERFACE bcrypt)

  add_library(gw_stb INTERFACE)
  target_include_directories(gw_stb SYSTEM INTERFACE "${_p}/include/stb")

  set(GTest_DIR "${_p}/lib/cmake/GTest")
  find_package(GTest CONFIG REQUIRED NO_DEFAULT_PATH PATHS "${_p}")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
  pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  find_package(GTest REQUIRED)

  add_library(gw_yaml INTERFACE)
  target_link_libraries(gw_yaml INTERFACE PkgConfig::YAML)
  add_library(gw_pcre2 INTERFACE)
  target_link_libraries(gw_pcre2 INTERFACE PkgConfig::PCRE2)
  target_compile_definitions(gw_pcre2 INTERFACE PCRE2_CODE_UNIT_WIDTH=8)
  add_library(gw_headers INTERFACE)
  add_library(gw_crypto INTERFACE)
  target_link_libraries(gw_crypto INTERFACE OpenSSL::Crypto)
  # Only the header: the one user compiles the decoder itself, as on Windows.
  find_path(GW_STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
  add_library(gw_stb INTERFACE)
  target_include_directories(gw_stb SYSTEM INTERFACE "${GW_STB_INCLUDE_DIR}")
endif()

# Dear ImGui, compiled from its sources. On Windows with the Win32 and OpenGL 3 back ends;
# natively without a back end and with the test engine's item hooks, which the programs that
# link it natively (tests, benchmarks) define.
set(_imgui "${GLIDEWARP_DEPS_PREFIX}/src/imgui")
add_library(gw_imgui STATIC
  "${_imgui}/imgui.cpp" "${_imgui}/imgui_draw.cpp" "${_imgui}/imgui_tables.cpp"
  "${_imgui}/imgui_widgets.cpp" "${_imgui}/misc/cpp/imgui_stdlib.cpp")
target_include_directories(gw_imgui SYSTEM PUBLIC "${_imgui}" "${_imgui}/misc/cpp")
target_compile_definitions(gw_imgui PUBLIC IMGUI_DISABLE_OBSOLETE_FUNCTIONS IMGUI_DISABLE_OBSOLETE_KEYIO)
if(WIN32)
  target_sources(gw_imgui PRIVATE "${_imgui}/backends/imgui_impl_win32.cpp" "${_imgui}/backends/imgui_impl_opengl3.cpp")
  target_include_directories(gw_imgui SYSTEM PUBLIC "${_imgui}/backends")
  target_link_libraries(gw_imgui PUBLIC opengl32 gdi32 dwmapi)
else()
  target_compile_definitions(gw_imgui PUBLIC IMGUI_ENABLE_TEST_ENGINE)
endif()
