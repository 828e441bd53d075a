#include "platform/gtk/context_menu.h"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/app_protocol.h"
#include "platform/gtk/downloads.h"
#include "url/origin.h"

namespace tolvane::platform::gtk {

namespace {

bool never_here(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    // The page is the app itself: it has no history to go through, nothing
    // to stop, and reloading it starts the app over.
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return true;
    default:
      return false;
  }
}

// A link to the app's own pages or files.
bool own_link(std::string_view uri) {
  return url::is_url_of_origin(uri, kAppOrigin) || is_page_download(uri, std::string(kAppOrigin) + "/");
}

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

}  // namespace

bool trim_context_menu(WebKitContextMenu* menu, std::string_view link_uri) {
  const bool own = !link_uri.empty() && own_link(link_uri);
  std::vector<WebKitContextMenuItem*> drop;
  WebKitContextMenuItem* previous = nullptr;  // the last item kept
  for (GList* at = webkit_context_menu_get_items(menu); at != nullptr; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    bool gone;
    if (is_separator(item)) {
      gone = previous == nullptr || is_separator(previous);
    } else {
      auto action = webkit_context_menu_item_get_stock_action(item);
      gone = never_here(action) || (own && action == WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD);
    }
    if (gone) drop.push_back(item);
    else previous = item;
  }
  if (previous && is_separator(previous)) drop.push_back(previous);
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace tolvane::platform::gtk
