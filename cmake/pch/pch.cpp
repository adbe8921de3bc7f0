// Compiles the shared precompiled header (see cmake/TelmaronBuild.cmake).
