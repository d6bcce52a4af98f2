#pragma once
// Every target that reaches the data folder, the per-user secret or the autostart entry works
// in a folder of its own, on a memory file system when there is one: the user's files are never
// touched, and the store's fsync costs nothing.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tavisen::fuzz {

// Under $TAVISEN_FUZZ_DOSSIER when set (scripts/fuzzer.sh removes it afterwards).
inline void isoler() {
  const char* choisi = getenv("TAVISEN_FUZZ_DOSSIER");
  const std::filesystem::path base = choisi != nullptr                          ? choisi
                                     : std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                                 : "/tmp";
  std::string modele = (base / "tavisen-fuzz-XXXXXX").string();
  if (mkdtemp(modele.data()) == nullptr) abort();
  const std::filesystem::path racine = modele;
  setenv("HOME", (racine / "maison").c_str(), 1);
  setenv("XDG_DATA_HOME", (racine / "donnees").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (racine / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (racine / "cache").c_str(), 1);
}

}  // namespace tavisen::fuzz
