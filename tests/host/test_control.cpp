/*
 * Runs a Unix-socket control channel for the end-to-end driver. Each connection reads one JSON
 * request line, runs a script in a named window's web view or prints that view to PDF, writes one
 * JSON reply line and only then reads the next line, so requests on one connection never overlap.
 * The Connection is a shared_ptr: each pending asynchronous step holds its own heap copy as user
 * data and frees it in its callback. When reading stops at end of stream, the last copy goes and
 * the connection is released.
 */
#include "host/test_control.hpp"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::testing {

namespace {

// One client: the socket reference keeps the streams valid, and `output` is borrowed from it.
struct Connection {
  platform::Application* app;
  GObjectPtr<GSocketConnection> socket;
  GObjectPtr<GDataInputStream> input;
  GOutputStream* output;  // the socket's own
};

void read_next(std::shared_ptr<Connection> connection);

// dump with no indent keeps a reply to one line; error_handler_t::replace turns invalid UTF-8 into
// U+FFFD instead of throwing.
void write_line(const std::shared_ptr<Connection>& connection, const nlohmann::json& reply) {
  std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  g_output_stream_write_all(connection->output, text.data(), text.size(), nullptr, nullptr,
                            nullptr);
}

using PaperSizePtr = Handle<GtkPaperSize*, gtk_paper_size_free>;

// A print of the window's page to a PDF file, without a dialog, on A4 or Letter paper; the
// answer comes once the operation has finished.
struct PrintJob {
  // Holds the connection and the operation until "finished" has sent the reply.
  std::shared_ptr<Connection> connection;
  GObjectPtr<WebKitPrintOperation> operation;
  // Empty means success; the "failed" handler fills it and the "finished" handler reads it.
  std::string error;
};

void print_view(const std::shared_ptr<Connection>& connection, WebKitWebView* view,
                const std::string& path, const std::string& paper) {
  auto settings = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_new());
  // The file printer, told below where to write and in which format.
  gtk_print_settings_set_printer(settings.get(), "Print to File");
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  // A path that cannot become a file URI leaves an empty output URI.
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri.get() : "");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  auto setup = GObjectPtr<GtkPageSetup>::adopt(gtk_page_setup_new());
  // Any paper other than "letter" is A4.
  PaperSizePtr size(
      gtk_paper_size_new(paper == "letter" ? GTK_PAPER_NAME_LETTER : GTK_PAPER_NAME_A4));
  gtk_page_setup_set_paper_size_and_default_margins(setup.get(), size.get());
  auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
  webkit_print_operation_set_print_settings(operation.get(), settings.get());
  webkit_print_operation_set_page_setup(operation.get(), setup.get());
  // Allocated here and deleted by the "finished" handler's unique_ptr.
  auto* job = new PrintJob{connection, operation, {}};
  g_signal_connect(operation.get(), "failed",
                   G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                     static_cast<PrintJob*>(data)->error =
                         error != nullptr ? error->message : "print failed";
                   }),
                   job);
  // Finishing writes the reply and only then resumes reading, which keeps requests on this
  // connection in sequence.
  g_signal_connect(
      operation.get(), "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
        std::unique_ptr<PrintJob> done(static_cast<PrintJob*>(data));
        write_line(done->connection, done->error.empty() ? nlohmann::json{{"ok", nullptr}}
                                                         : nlohmann::json{{"error", done->error}});
        read_next(done->connection);
      }),
      job);
  // Starts printing with the settings above and shows no dialog.
  webkit_print_operation_print(operation.get());
}

// A request with "print" is tested first, so one that carries both "print" and "script" is
// printed.
void run_script(const std::shared_ptr<Connection>& connection, const std::string& line) {
  nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
  if (request.is_object() && request.contains("label") && request["label"].is_string() &&
      request.contains("print") && request["print"].is_string() &&
      (!request.contains("paper") || request["paper"].is_string())) {
    WebKitWebView* view = connection->app->view(request["label"].get<std::string>());
    if (view == nullptr) {
      write_line(connection, {{"error", "no window " + request["label"].get<std::string>()}});
      read_next(connection);
      return;
    }
    print_view(connection, view, request["print"].get<std::string>(),
               request.value("paper", std::string("a4")));
    // The reply and the next read come from the print job's "finished" handler.
    return;
  }
  // Text that is not JSON is discarded by the parse, is not an object, and gets "bad request".
  if (!request.is_object() || !request.contains("label") || !request["label"].is_string() ||
      !request.contains("script") || !request["script"].is_string()) {
    write_line(connection, {{"error", "bad request"}});
    read_next(connection);
    return;
  }
  const std::string label = request["label"].get<std::string>();
  WebKitWebView* view = connection->app->view(label);
  if (view == nullptr) {
    write_line(connection, {{"error", "no window " + label}});
    read_next(connection);
    return;
  }
  // The body becomes the inside of an async arrow function, so it may use await and return.
  // "return 1+1" comes back as the text "2" and is sent as 2. The newline keeps a trailing line
  // comment in the body from swallowing the closing "})".
  const std::string body = request["script"].get<std::string>();
  // JSON.stringify so any value crosses as text; undefined becomes null.
  const std::string wrapped = "const __result = await (async () => {" + body +
                              "\n})();\n"
                              "return JSON.stringify(__result === undefined ? null : __result);";
  // Keeps the connection alive for the callback, which takes this copy over and frees it.
  auto* keep = new std::shared_ptr<Connection>(connection);
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Connection>> conn(
            static_cast<std::shared_ptr<Connection>*>(data));
        ErrorPtr error;
        auto value =
            GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, error.out()));
        // A null value comes with an error, such as a throw or a rejected promise in the page.
        if (!value) {
          write_line(*conn, {{"error", message_of(error, "script failed")}});
        } else {
          GCharPtr text(jsc_value_to_string(value.get()));
          // The page already returned JSON text; if it does not parse, the reply carries null.
          nlohmann::json parsed = nlohmann::json::parse(text ? text.get() : "null", nullptr, false);
          write_line(*conn, {{"ok", parsed.is_discarded() ? nlohmann::json(nullptr) : parsed}});
        }
        // The next request is read only after this reply is written.
        read_next(*conn);
      },
      keep);
}

// Reads one line asynchronously; the callback passes it to run_script, which calls read_next again
// once it has replied.
void read_next(std::shared_ptr<Connection> connection) {
  auto* keep = new std::shared_ptr<Connection>(std::move(connection));
  g_data_input_stream_read_line_async((*keep)->input.get(), G_PRIORITY_DEFAULT, nullptr,
                                      +[](GObject* source, GAsyncResult* result, gpointer data) {
                                        std::unique_ptr<std::shared_ptr<Connection>> conn(
                                            static_cast<std::shared_ptr<Connection>*>(data));
                                        gsize length = 0;
                                        GCharPtr line(g_data_input_stream_read_line_finish(
                                            G_DATA_INPUT_STREAM(source), result, &length, nullptr));
                                        // Null at end of stream or on a read error; no further
                                        // read is started, and this copy of the connection is
                                        // released on return.
                                        if (!line) return;  // closed
                                        // The line, without its newline, at the length the stream
                                        // reports.
                                        std::string text(line.get(), length);
                                        run_script(*conn, text);
                                      },
                                      keep);
}

// The signal's socket is not owned by the handler, so it is retained; the new data stream is owned
// and adopted.
gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer app) {
  auto connection = std::make_shared<Connection>(Connection{
      static_cast<platform::Application*>(app), GObjectPtr<GSocketConnection>::retain(socket),
      GObjectPtr<GDataInputStream>::adopt(
          g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(socket)))),
      g_io_stream_get_output_stream(G_IO_STREAM(socket))});
  read_next(connection);
  // TRUE marks the connection as handled.
  return TRUE;
}

}  // namespace

void start_test_control(platform::Application& app, const std::string& socket_path) {
  // Removes a socket file left by an earlier run, which would otherwise make binding to the path
  // fail.
  g_unlink(socket_path.c_str());
  GSocketService* service = g_socket_service_new();
  auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(socket_path.c_str()));
  ErrorPtr error;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                     nullptr, error.out())) {
    // The error is only printed, and the handler is still connected and the service started.
    g_printerr("test control: %s\n", message_of(error, "cannot listen").c_str());
  }
  // The application is passed by address and must outlive the service.
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &app);
  g_socket_service_start(service);
}

}  // namespace tovelin::testing
