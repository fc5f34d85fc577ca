# Every outside package the build uses, found once here (the Debian packages are in
# scripts/setup.sh). Modules only link the imported targets.

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)                                   # SQLite::SQLite3
find_package(PNG REQUIRED)                                       # PNG::PNG
find_package(JPEG REQUIRED)                                      # JPEG::JPEG
find_package(ZLIB REQUIRED)                                      # ZLIB::ZLIB (a test inflates PDF streams)
find_package(RapidJSON REQUIRED)                                 # header-only: RAPIDJSON_INCLUDE_DIRS
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)         # PkgConfig::UDEV
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)     # PkgConfig::XXHASH (the spool files' seals)
# The graphics engine: Cairo rasterises paths, pixman scales, FreeType + fontconfig draw text.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)          # PkgConfig::CAIRO
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)      # PkgConfig::PIXMAN
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)   # PkgConfig::FREETYPE
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)  # PkgConfig::FONTCONFIG
pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET grpc++ protobuf)  # PkgConfig::GRPCPP
pkg_check_modules(PAPPL REQUIRED IMPORTED_TARGET pappl)          # PkgConfig::PAPPL (the IPP printer application)
find_program(PROTOC protoc REQUIRED)
find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
# Network namespaces for the kpx tests and the spooler benchmark.
find_program(KPX_NSENTER nsenter REQUIRED)
find_program(KPX_UNSHARE unshare REQUIRED)
find_package(Qt5 REQUIRED COMPONENTS Widgets Concurrent Test)             # the desktop programs
# CLI11 is header-only (libcli11-dev): no target to link.

if(ORVENA_BENCH)
  find_package(benchmark REQUIRED)
  find_package(Cups REQUIRED)  # the spooler-vs-cups side by side
endif()
