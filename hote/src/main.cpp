#include <cstdlib>

#include "demarrage.h"

int main() {
  // Either variable would open the page to remote inspection by anyone who can reach the port.
  // The test build keeps WEBKIT_INSPECTOR_SERVER: WebKitWebDriver drives the program through it.
#ifndef TAVISEN_AUTOMATISATION
  unsetenv("WEBKIT_INSPECTOR_SERVER");
#endif
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  // The page is composited without the GPU; the buffer-sharing renderer would still open a
  // GL display in this process at start, a tenth of a second and some MiB for nothing. The
  // user's own setting wins.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  tavisen::application_lancer();
}
