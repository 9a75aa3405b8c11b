// The save dialog on Linux: GtkFileChooserNative (the desktop portal's dialog when there is
// one), always run on the main thread.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "shell/gtk/dialog.hpp"

namespace velmora::shell::gtk {
namespace {

// Shows a native save dialog and hands its outcome to a callback. A request from save_file is
// queued as an idle job, which opens the dialog on the main loop; the response handler later turns
// the user's answer into a result. The dialog and the callback travel together as the signal's
// data until that answer comes.
struct Pending {
  GtkFileChooserNative* dialog = nullptr;
  std::function<void(SaveDialogResult)> done;
};

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  // Takes back the object that open_save_dialog released into the signal, so it is freed on
  // return, after the callback has run.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<ChosenFile> chosen;
  // Another response, such as cancel, leaves `chosen` empty: the callback gets a result without a
  // file, not an error.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native))) {
      ChosenFile out;
      char* uri = g_file_get_uri(file);
      if (uri) out.uri = uri;
      g_free(uri);
      // Null for a file with no local path, which then is reported by its URI alone.
      if (char* path = g_file_get_path(file)) {
        out.path = path;
        g_free(path);
      }
      g_object_unref(file);
      chosen = std::move(out);
    }
  }
  // The handler's data dies with this call, so it is disconnected first and no later response can
  // reach freed memory.
  g_signal_handlers_disconnect_by_data(native, data);
  g_object_unref(pending->dialog);
  pending->done(std::move(chosen));
}

void open_save_dialog(SaveDialogOptions options, std::function<void(SaveDialogResult)> done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  if (!dialog) return done(Error{"the save dialog could not be made"});
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, options.file_name.c_str());
  auto* pending = new Pending{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

class GtkDialogs final : public Dialogs {
 public:
  void save_file(SaveDialogOptions options, std::function<void(SaveDialogResult)> done) override {
    struct Job {
      SaveDialogOptions options;
      std::function<void(SaveDialogResult)> done;
    };
    // Queued for the main loop even when called there, so no caller is re-entered.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          open_save_dialog(std::move(job->options), std::move(job->done));
          // Ends the source after one run; GLib then calls the destroy function below, which
          // deletes the job.
          return G_SOURCE_REMOVE;
        },
        new Job{std::move(options), std::move(done)},
        [](gpointer data) { delete static_cast<Job*>(data); });
  }
};

}  // namespace

std::shared_ptr<Dialogs> make_dialogs() {
  return std::make_shared<GtkDialogs>();
}

}  // namespace velmora::shell::gtk
