// What the page's bridge does with one posted text: read it, check a facility command against
// the capability, or run one of the host's commands on a shell that only records.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commandes/commandes.h"
#include "configuration/autorisations.h"
#include "coquille_factice.h"
#include "environnement_fuzz.h"
#include "plateforme/gtk/message_pont.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavisen::fuzz::isoler();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using namespace tavisen;
  auto lu = plateforme::gtk::message_pont_lire(std::string_view(reinterpret_cast<const char*>(donnees), taille));
  if (!lu) return 0;
  const auto& [commande, arguments] = lu.valeur();
  if (!arguments.is_object()) __builtin_trap();
  if (commande.starts_with("plugin:")) {
    std::optional<std::string_view> url;
    if (auto it = arguments.find("url"); it != arguments.end() && it->is_string()) {
      url = it->get_ref<const std::string&>();
    }
    configuration::commande_facilite_autorisee(commande, "main", true, url);
    return 0;
  }
  essais::CoquilleFactice coquille;
  if (auto reponse = commande_traiter(coquille, commande, arguments); reponse && *reponse) {
    // What goes back to the page is written out whole.
    (void)reponse->valeur().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return 0;
}
