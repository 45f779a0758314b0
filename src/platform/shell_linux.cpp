/*
 * Opens addresses and folders, shows files in the file manager and puts up message boxes through
 * GIO and GTK. Opening takes one path: toUri makes a URI of the target and launchUri hands it to
 * the default handler. revealFile asks the file manager over D-Bus without waiting for its reply;
 * when there is no session bus, or onShowItemsDone receives an error, openParentFolder takes over.
 * The message box, in contrast, blocks until it is answered.
 */
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/gui_impl_linux.h"
#include "platform/gui_module_name.h"
#include "util/web_address.h"

namespace pultwacht {
namespace {

std::string toUri(const std::string& target) {
  if (isWebAddress(target)) return target;
  GFile* file = g_file_new_for_path(target.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return out;
}

void launchUri(const std::string& uri) {
  if (uri.empty()) return;
  // Best effort, as on every desktop: without a handler nothing opens. The program that
  // opens it (a browser may run on the same engine) gets the environment without the
  // engine switch the window module is loaded with (gui_module_name.h).
  GAppLaunchContext* context = g_app_launch_context_new();
  g_app_launch_context_unsetenv(context, kScriptJitVariable);
  g_app_info_launch_default_for_uri(uri.c_str(), context, nullptr);
  g_object_unref(context);
}

void openParentFolder(const std::string& path) {
  char* dir = g_path_get_dirname(path.c_str());
  launchUri(toUri(dir));
  g_free(dir);
}

void onShowItemsDone(GObject* source, GAsyncResult* res, gpointer data) {
  // The string revealFile allocated for this call, since its own argument may be gone by now;
  // deleted below on success and failure alike.
  auto* path = static_cast<std::string*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
  if (reply) g_variant_unref(reply);
  if (error) {
    g_error_free(error);
    openParentFolder(*path);
  }
  delete path;
}

}  // namespace

namespace gtk {

void openPath(const std::string& target) {
  launchUri(toUri(target));
}

void revealFile(const std::string& path) {
  // The file managers' common interface selects the file; without one, open its folder.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    openParentFolder(path);
    return;
  }
  const std::string uri = toUri(path);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  // Returns at once; the reply, or an error after 5000 ms, reaches onShowItemsDone through the
  // main loop. g_variant_new uses up the builder, so it needs no clearing, and the pending call
  // keeps its own reference to the bus, so ours can be dropped below.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, onShowItemsDone,
                         new std::string(path));
  g_object_unref(bus);
}

bool canShowWindows() {
  return gtk_init_check(nullptr, nullptr);
}

MessageAnswer messageBox(const std::string& text, MessageStyle style) {
  // gtk_init_check reports a missing display where gtk_init would end the program.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return MessageAnswer::None;
  }
  GtkMessageType type = GTK_MESSAGE_INFO;
  GtkButtonsType buttons = GTK_BUTTONS_OK;
  if (style == MessageStyle::YesNoQuestion) {
    type = GTK_MESSAGE_QUESTION;
    buttons = GTK_BUTTONS_YES_NO;
  } else if (style == MessageStyle::YesNoWarning) {
    type = GTK_MESSAGE_WARNING;
    buttons = GTK_BUTTONS_YES_NO;
  }
  // The text is passed as an argument to "%s", as a percent sign in it would otherwise be read as
  // a format.
  GtkWidget* dlg = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dlg), "Pultwacht");
  const int rc = gtk_dialog_run(GTK_DIALOG(dlg));
  // The pending events are run after this so that the box leaves the screen before the caller goes
  // on with work that may block the loop.
  gtk_widget_destroy(dlg);
  while (gtk_events_pending()) gtk_main_iteration();
  switch (rc) {
    case GTK_RESPONSE_YES:
      return MessageAnswer::Yes;
    case GTK_RESPONSE_NO:
      return MessageAnswer::No;
    case GTK_RESPONSE_OK:
      return MessageAnswer::Ok;
    // Closing the box without pressing a button ends here, for an OK box too.
    default:
      return MessageAnswer::None;
  }
}

}  // namespace gtk
}  // namespace pultwacht
