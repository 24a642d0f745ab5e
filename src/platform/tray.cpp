// The tray on the desktop: a GTK menu handed to an Ayatana AppIndicator. The library is
// opened at run time; AppIndicator itself falls back to an XEmbed icon when no
// StatusNotifier host runs, and shows nothing (without failing) when there is no tray at all.
#include "platform/tray.hpp"

#include <dlfcn.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <deque>
#include <string>

#include "platform/plugins/image_decode.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform {

namespace {

constexpr const char* kLibrary = "libayatana-appindicator3.so.1";
constexpr const char* kIndicatorId = "tovelin";
constexpr const char* kIconName = "tovelin-tray";
// Values of AppIndicatorCategory and AppIndicatorStatus.
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

using IndicatorNew = GObject* (*)(const char* id, const char* icon_name, int category,
                                  const char* icon_theme_path);
using IndicatorSetStatus = void (*)(GObject*, int status);
using IndicatorSetMenu = void (*)(GObject*, GtkMenu*);
using IndicatorSetTitle = void (*)(GObject*, const char*);

struct Indicator {
  IndicatorNew create = nullptr;
  IndicatorSetStatus set_status = nullptr;
  IndicatorSetMenu set_menu = nullptr;
  IndicatorSetTitle set_title = nullptr;
};

template <class F>
bool resolve(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
  return out != nullptr;
}

Result<Indicator> load_indicator() {
  // Never closed: the indicator's code must stay loaded while the icon exists.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    return make_error(why != nullptr ? why : std::string("cannot open ") + kLibrary);
  }
  Indicator indicator;
  if (!resolve(library, "app_indicator_new_with_path", indicator.create) ||
      !resolve(library, "app_indicator_set_status", indicator.set_status) ||
      !resolve(library, "app_indicator_set_menu", indicator.set_menu) ||
      !resolve(library, "app_indicator_set_title", indicator.set_title)) {
    return make_error(std::string(kLibrary) + " lacks the indicator functions");
  }
  return indicator;
}

// AppIndicator takes an icon by name from a folder, not pixels: the decoded picture goes to
// a private folder under the user's runtime directory.
Result<std::string> write_icon(const TrayPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != std::size_t(picture.width) * std::size_t(picture.height) * 4) {
    return make_error("the icon has no pixels");
  }
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(picture.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, picture.width,
                               picture.height, picture.width * 4, nullptr, nullptr));
  GCharPtr png;
  gsize png_size = 0;
  ErrorPtr error;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), png.out(), &png_size, "png", error.out(), nullptr)) {
    return make_error(message_of(error, "unknown error"));
  }
  const std::string folder =
      take_text(g_build_filename(g_get_user_runtime_dir(), "tovelin", nullptr));
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return make_error("cannot create " + folder + ": " + g_strerror(errno));
  }
  const std::string file = folder + "/" + kIconName + ".png";
  // Written to a new file and renamed over the old one, so no link is followed.
  if (!g_file_set_contents_full(file.c_str(), png.get(), static_cast<gssize>(png_size),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, error.out())) {
    return make_error(message_of(error, "unknown error"));
  }
  return folder;
}

// Where no StatusNotifier host runs, the indicator draws the icon itself through GTK's icon
// theme, which would read the file back and guess its format from the MIME database; without
// that database the guess fails and GTK aborts on its own missing-image picture. Offered as a
// built-in icon, the pixels are found without reading anything.
void offer_builtin(const TrayPicture& picture) {
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(picture.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, picture.width,
                               picture.height, picture.width * 4, nullptr, nullptr));
  // The theme keeps its own copy; the picture's pixels are not.
  auto copy = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_copy(pixbuf.get()));
  if (!copy) return;
  // Deprecated for resource paths, whose pictures GTK decodes by guessing their format too.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_icon_theme_add_builtin_icon(kIconName, picture.width, copy.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

class DesktopTray : public TrayBackend {
 public:
  Result<void> create_item(std::string_view id, std::string_view text) override {
    GtkWidget* item = gtk_menu_item_new_with_label(std::string(text).c_str());
    if (item == nullptr) return make_error("GTK refused the menu item");
    Entry& entry = add(item, std::string(id));
    g_signal_connect(item, "activate", G_CALLBACK(on_activate), &entry);
    return {};
  }

  Result<void> create_separator() override {
    GtkWidget* separator = gtk_separator_menu_item_new();
    if (separator == nullptr) return make_error("GTK refused the separator");
    add(separator, {});
    return {};
  }

  Result<void> create_menu() override {
    GtkWidget* menu = gtk_menu_new();
    if (menu == nullptr) return make_error("GTK refused the menu");
    menu_ = GObjectPtr<GtkMenu>::adopt(GTK_MENU(g_object_ref_sink(menu)));
    for (Entry& entry : entries_) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), entry.widget.get());
    }
    gtk_widget_show_all(GTK_WIDGET(menu_.get()));
    return {};
  }

  Result<void> create_icon(const TrayPicture& picture, std::string_view tooltip,
                           TrayMenuHandler on_item) override {
    if (!menu_) return make_error("no menu to show");
    auto library = load_indicator();
    if (!library) return std::move(library).take_error();
    auto folder = write_icon(picture);
    if (!folder) return std::move(folder).take_error();
    offer_builtin(picture);
    // Before drawing the XEmbed icon the indicator looks for its folder in GTK's icon search
    // path with a loop that runs past the end of the list when the folder is missing, and then
    // adds it. Added here first, the search path ends up the same and the loop stops inside it.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), folder->c_str());
    indicator_ = GObjectPtr<GObject>::adopt(
        library->create(kIndicatorId, kIconName, kCategoryApplicationStatus, folder->c_str()));
    if (!indicator_) return make_error("the indicator could not be created");
    handler_ = std::move(on_item);
    // The title is what StatusNotifier hosts and the XEmbed fallback show on hover.
    library->set_title(indicator_.get(), std::string(tooltip).c_str());
    library->set_menu(indicator_.get(), menu_.get());
    library->set_status(indicator_.get(), kStatusActive);
    return {};
  }

 private:
  struct Entry {
    DesktopTray* tray;
    std::string id;
    GObjectPtr<GtkWidget> widget;
  };

  Entry& add(GtkWidget* widget, std::string id) {
    return entries_.emplace_back(Entry{
        this, std::move(id), GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(widget)))});
  }

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    if (!entry->tray->handler_) return;
    try {
      entry->tray->handler_(entry->id);
    } catch (...) {
      // Nothing may unwind into GTK.
    }
  }

  // Declared in the order they go: the indicator first, then the menu, then its items.
  std::deque<Entry> entries_;  // stable addresses for the signal data
  GObjectPtr<GtkMenu> menu_;
  GObjectPtr<GObject> indicator_;
  TrayMenuHandler handler_;
};

}  // namespace

std::unique_ptr<TrayBackend> make_desktop_tray() {
  return std::make_unique<DesktopTray>();
}

Result<TrayPicture> decode_tray_icon(std::span<const uint8_t> bytes) {
  // Its format is known: guessing it would need the desktop's MIME database.
  auto image = plugins::decode_image_bytes_as({bytes.begin(), bytes.end()}, "png");
  if (!image) return std::move(image).take_error();
  return TrayPicture{static_cast<int>(image->width), static_cast<int>(image->height),
                     std::move(image->rgba)};
}

}  // namespace tovelin::platform
