#pragma once
// Key combinations as the page writes them ("CommandOrControl+Shift+L"), in the form the
// desktop's key grabber reads ("<Control><Shift>l").

#include <optional>
#include <string>
#include <string_view>

namespace tavisen::plateforme::gtk {

// Empty when the text is no combination: no key, two keys, a repeated or unknown modifier,
// an unknown key name.
std::optional<std::string> raccourci_traduire(std::string_view combinaison);

}  // namespace tavisen::plateforme::gtk
