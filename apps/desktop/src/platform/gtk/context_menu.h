// The web view's own context menu, without what this window never does.
#pragma once

#include <string_view>

typedef struct _WebKitContextMenu WebKitContextMenu;

namespace tolvane::platform::gtk {

// Takes out of the menu the page's navigation items (back, forward, stop,
// reload: the page is the app, not a site to browse), the items that open a
// link, image, frame or medium in this or another window or download it
// (the window navigates only within the app, opens no other window, and
// saves only the page's own files), and, on a link of the app itself, the
// copy of its address, which
// means nothing outside the window. `link_uri` is the link under the
// pointer, empty when there is none. Separators left at either end or side
// by side go too. Returns whether anything is left to show.
bool trim_context_menu(WebKitContextMenu* menu, std::string_view link_uri);

}  // namespace tolvane::platform::gtk
