/* The baseline for the start-up benchmark: a bare GTK 3 window holding one
 * WebKitGTK 4.1 web view, nothing else. It loads the page given as its first
 * argument and, when a second argument is given, injects it as the client's
 * API base before the page's scripts run, as the shell does. The web view is
 * set up like the shell's where that changes what the web processes do
 * (sandbox, window size); everything the shell adds on top is left out.
 *
 *   bare URL [API_BASE]
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_destroy(GtkWidget *widget, gpointer data) {
  (void)widget;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char **argv) {
  if (argc < 2) {
    g_printerr("usage: %s URL [API_BASE]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);

  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  if (argc > 2) {
    /* The origin is passed in by the benchmark; it needs no escaping beyond
     * what g_strescape gives a double-quoted JavaScript string. */
    gchar *escaped = g_strescape(argv[2], NULL);
    gchar *source = g_strdup_printf("window.__TVN_API_BASE__ = \"%s\";", escaped);
    WebKitUserScript *script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_free(source);
    g_free(escaped);
  }

  GtkWidget *view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
  g_object_unref(content);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
