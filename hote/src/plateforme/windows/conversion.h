#pragma once
// UTF-8 (the host's own texts) to and from UTF-16 (every Win32 "W" call). Invalid input in
// either direction is refused rather than silently replaced: a name or path that changed on the
// way would point at another file.

#include <optional>
#include <string>
#include <string_view>

namespace tavisen::plateforme::windows {

std::optional<std::wstring> vers_utf16(std::string_view texte);

std::optional<std::string> vers_utf8(std::wstring_view texte);

}  // namespace tavisen::plateforme::windows
