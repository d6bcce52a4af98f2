# The version is that of Debian's package, whose headers the MinGW build uses.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
