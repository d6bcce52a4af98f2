#include <cstdlib>

#include "demarrage.h"

int main() {
  // Either variable would open the page to remote inspection by anyone who can reach the port.
  // The test build keeps WEBKIT_INSPECTOR_SERVER: WebKitWebDriver drives the program through it.
#ifndef TAVISEN_AUTOMATISATION
  unsetenv("WEBKIT_INSPECTOR_SERVER");
#endif
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  tavisen::application_lancer();
}
