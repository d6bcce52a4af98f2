#pragma once
// What the program and its web-process extension (extension_web.cpp) share: the folder the
// extension is built into, beside the program, and the message that asks for a collection.

namespace tavisen::plateforme::gtk {

inline constexpr const char* dossier_extension_web = "extension-web";
inline constexpr const char* message_ramasser = "tavisen:ramasser";

}  // namespace tavisen::plateforme::gtk
