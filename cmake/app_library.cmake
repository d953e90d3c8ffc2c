# Included from the top-level CMakeLists.txt: src/ holds folders only.
set(KESTIVO_SRC ${PROJECT_SOURCE_DIR}/src)

# The application library holds every folder under src/ except the programs
# (runner, helper service), the helper's protocol library, the interface kit
# (its own QML module) and the web-view module, each built on its own. New
# sources and folders are picked up without touching this file.
set(KESTIVO_APART_AREAS runner service helper_protocol ui webview)
file(GLOB_RECURSE app_sources RELATIVE ${KESTIVO_SRC} CONFIGURE_DEPENDS
  ${KESTIVO_SRC}/*.cpp ${KESTIVO_SRC}/*.h)
foreach(area IN LISTS KESTIVO_APART_AREAS)
  list(FILTER app_sources EXCLUDE REGEX "^${area}/")
endforeach()
list(TRANSFORM app_sources PREPEND ${KESTIVO_SRC}/)

find_package(Qt6Keychain REQUIRED)
# logind's sleep and resume signals reach the core runtime over D-Bus.
find_package(Qt6 REQUIRED COMPONENTS DBus)
# Global hotkeys are passive key grabs on the X11 root window.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# The diagnostics export is an ordinary ZIP archive built in memory.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# Untrusted HTML from the panel is parsed the way a browser would before it is
# filtered (a hand-written tag scanner would disagree with real parsers).
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
# Markdown from the panel becomes HTML with the same parser Qt uses, so that
# its raw HTML reaches the HTML filter (Qt's own importer takes raw HTML in
# unfiltered, and drops the text after a raw HTML block).
pkg_check_modules(MD4C_HTML REQUIRED IMPORTED_TARGET md4c-html)
# Payment QR codes are drawn from the modules libqrencode computes.
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)

# ui/ is the Kestivo.Ui QML module (a static library of its own, taken whole).
add_subdirectory(src/ui)

# The libraries the application's headers use, and those only its objects
# use: the program (src/runner) links the same objects and the same libraries.
set(app_public_libs
  Qt6::Core Qt6::Network Qt6::Gui Qt6::Widgets Qt6::Qml Qt6::Quick Qt6::WebSockets
  QCoro6::Core QCoro6::Network QCoro6::WebSockets Qt6::DBus
  nlohmann_json::nlohmann_json kestivo_helper_protocol)
set(app_private_libs
  PkgConfig::LIBYAML OpenSSL::Crypto ICU::uc ICU::i18n
  qt6keychain PkgConfig::XCB PkgConfig::LIBZIP PkgConfig::GUMBO PkgConfig::MD4C_HTML PkgConfig::QRENCODE
  kestivo_uiplugin)
# The library carries every skin's QML, for the tests that switch among them;
# the program only the skin it is built with (src/runner).
set(app_skin_plugins kestivo_skin_iosplugin kestivo_skin_classicplugin kestivo_skin_plainplugin
  kestivo_skin_orbplugin kestivo_skin_auroraplugin kestivo_skin_brandplugin)
# Every object of the interface kit goes in, also those that nothing calls
# yet (tests and pages reach them through the library).
set(app_whole_ui_kit "LINKER:--whole-archive" "$<TARGET_FILE:kestivo_ui>" "LINKER:--no-whole-archive")

add_library(app SHARED ${app_sources})
target_include_directories(app PUBLIC ${KESTIVO_SRC})
target_link_libraries(app PUBLIC ${app_public_libs} PRIVATE kestivo_warnings ${app_private_libs} ${app_skin_plugins})
target_link_options(app PRIVATE ${app_whole_ui_kit})
set_property(TARGET app APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:kestivo_ui>")
target_compile_definitions(app PUBLIC QT_NO_KEYWORDS PRIVATE KESTIVO_VERSION="${PROJECT_VERSION}")

# The QML type registrar includes the headers of QML types by bare file name,
# so their folders must be on the include path.
foreach(source IN LISTS app_sources)
  if(source MATCHES "\\.h$")
    file(STRINGS ${source} qml_marks REGEX "QML_(NAMED_)?ELEMENT|QML_SINGLETON")
    if(qml_marks)
      get_filename_component(qml_header_dir ${source} DIRECTORY)
      target_include_directories(app PRIVATE ${qml_header_dir})
    endif()
  endif()
endforeach()

# The message catalogues travel inside the library; each language's table is
# built from its file at first use.
# One constant per simple message key, generated from the key list, so that a
# mistyped key fails the build (common/text_keys.h, namespace kestivo::msg).
set(l10n_key_list ${KESTIVO_SRC}/l10n/catalogues/keys.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${l10n_key_list})
file(STRINGS ${l10n_key_list} simple_key_lines REGEX "^\\{\"key\": \"[A-Za-z0-9_]+\"\\},?$")
set(cxx_keywords alignas alignof and and_eq asm auto bitand bitor bool break case catch char class compl concept
  const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype default delete do
  double dynamic_cast else enum explicit export extern false float for friend goto if inline int long mutable
  namespace new noexcept not not_eq nullptr operator or or_eq private protected public register reinterpret_cast
  requires return short signed sizeof static static_assert static_cast struct switch template this thread_local
  throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq)
set(KESTIVO_MESSAGE_KEYS "")
foreach(line IN LISTS simple_key_lines)
  string(REGEX REPLACE "^\\{\"key\": \"([A-Za-z0-9_]+)\"\\},?$" "\\1" key "${line}")
  set(identifier ${key})
  if(key IN_LIST cxx_keywords)
    set(identifier "${key}_")
  endif()
  string(APPEND KESTIVO_MESSAGE_KEYS "inline constexpr TextKey ${identifier} { \"${key}\" };\n")
endforeach()
configure_file(${KESTIVO_SRC}/common/text_keys.h.in ${CMAKE_BINARY_DIR}/generated/keys/common/text_keys.h @ONLY)
target_include_directories(app PUBLIC ${CMAKE_BINARY_DIR}/generated/keys)

# What code built on the application needs to compile against it without
# linking it: the web-view module, which takes the application from the
# program that loads it.
add_library(app_headers INTERFACE)
target_include_directories(app_headers INTERFACE $<TARGET_PROPERTY:app,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(app_headers INTERFACE $<TARGET_PROPERTY:app,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries(app_headers INTERFACE ${app_public_libs})

file(GLOB l10n_catalogues CONFIGURE_DEPENDS ${KESTIVO_SRC}/l10n/catalogues/*.json)
qt_add_resources(app "l10n_catalogues" PREFIX "/" BASE ${KESTIVO_SRC} FILES ${l10n_catalogues})
file(GLOB desktop_assets CONFIGURE_DEPENDS ${KESTIVO_SRC}/desktop/assets/*)
qt_add_resources(app "desktop_assets" PREFIX "/" BASE ${KESTIVO_SRC} FILES ${desktop_assets})

# The account layer's start-up settings ship inside the library.
qt_add_resources(app "account_config_asset" PREFIX "/assets/config"
  BASE ${KESTIVO_SRC}/account/config FILES ${KESTIVO_SRC}/account/config/config.yaml)

file(GLOB_RECURSE app_qml_files RELATIVE ${KESTIVO_SRC} CONFIGURE_DEPENDS
  ${KESTIVO_SRC}/*.qml)
list(FILTER app_qml_files EXCLUDE REGEX "^(runner|service|ui)/")
# Each file keeps its path under src/ in the module (qrc:/qt/qml/Kestivo/views/…).
set(app_qml_paths "")
foreach(qml IN LISTS app_qml_files)
  set_source_files_properties(${KESTIVO_SRC}/${qml} PROPERTIES QT_RESOURCE_ALIAS ${qml})
  list(APPEND app_qml_paths ${KESTIVO_SRC}/${qml})
endforeach()
qt_add_qml_module(app
  URI Kestivo
  VERSION 1.0
  QML_FILES ${app_qml_paths}
  RESOURCE_PREFIX /qt/qml
  # QColor and the other value types of C++ properties come from QtQuick;
  # the pages' view models hand out types of the interface kit.
  DEPENDENCIES QtQuick Kestivo.Ui
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Kestivo
  NO_PLUGIN)

add_subdirectory(src/helper_protocol)
add_subdirectory(src/webview)
add_subdirectory(src/runner)
add_subdirectory(src/service)
