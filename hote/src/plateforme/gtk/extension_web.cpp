// Loaded by WebKit into the web process (not into the program): the one thing the program
// asks of it is a collection of the page's JavaScript heap, at the moments it knows that much
// of that heap has become garbage (the window hidden, the vault locked, a new session opened).
// Without it WebKit collects only when the JavaScript heap itself grows, and the elements a
// redraw of the list replaced stay alive until then: on a page that lives for days in the
// tray, that is without bound.

#include <JavaScriptCore/JSBase.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "plateforme/gtk/extension_web.h"

namespace {

gboolean sur_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), tavisen::plateforme::gtk::message_ramasser) != 0) {
    return FALSE;
  }
  // The collection takes the page's global context, which only these older calls give.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* cadre = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef contexte = cadre != nullptr ? webkit_frame_get_javascript_global_context(cadre) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  // The public interface's collection: it tells the collector that garbage was abandoned and
  // lets it run when it sees fit, rather than forcing a full collection at a moment the page
  // may be busy.
  if (contexte != nullptr) JSGarbageCollect(contexte);
  return TRUE;
}

void sur_page(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(sur_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(sur_page), nullptr);
}
