#include "host/test_control.hpp"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"

namespace tovelin::testing {

namespace {

struct Connection {
  platform::Application* app;
  GSocketConnection* socket;
  GDataInputStream* input;
  GOutputStream* output;
};

void read_next(std::shared_ptr<Connection> connection);

void write_line(const std::shared_ptr<Connection>& connection, const nlohmann::json& reply) {
  std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  g_output_stream_write_all(connection->output, text.data(), text.size(), nullptr, nullptr,
                            nullptr);
}

void run_script(const std::shared_ptr<Connection>& connection, const std::string& line) {
  nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
  if (!request.is_object() || !request.contains("label") || !request.contains("script")) {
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
  const std::string body = request["script"].get<std::string>();
  // JSON.stringify so any value crosses as text; undefined becomes null.
  const std::string wrapped = "const __result = await (async () => {" + body +
                              "\n})();\n"
                              "return JSON.stringify(__result === undefined ? null : __result);";
  auto* keep = new std::shared_ptr<Connection>(connection);
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Connection>> conn(
            static_cast<std::shared_ptr<Connection>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          write_line(*conn, {{"error", error ? error->message : "script failed"}});
          if (error) g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          nlohmann::json parsed = nlohmann::json::parse(text ? text : "null", nullptr, false);
          g_free(text);
          g_object_unref(value);
          write_line(*conn, {{"ok", parsed.is_discarded() ? nlohmann::json(nullptr) : parsed}});
        }
        read_next(*conn);
      },
      keep);
}

void read_next(std::shared_ptr<Connection> connection) {
  auto* keep = new std::shared_ptr<Connection>(std::move(connection));
  g_data_input_stream_read_line_async((*keep)->input, G_PRIORITY_DEFAULT, nullptr,
                                      +[](GObject* source, GAsyncResult* result, gpointer data) {
                                        std::unique_ptr<std::shared_ptr<Connection>> conn(
                                            static_cast<std::shared_ptr<Connection>*>(data));
                                        gsize length = 0;
                                        char* line = g_data_input_stream_read_line_finish(
                                            G_DATA_INPUT_STREAM(source), result, &length, nullptr);
                                        if (line == nullptr) return;  // closed
                                        std::string text(line, length);
                                        g_free(line);
                                        run_script(*conn, text);
                                      },
                                      keep);
}

gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer app) {
  auto connection = std::shared_ptr<Connection>(
      new Connection{static_cast<platform::Application*>(app),
                     G_SOCKET_CONNECTION(g_object_ref(socket)),
                     g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(socket))),
                     g_io_stream_get_output_stream(G_IO_STREAM(socket))},
      [](Connection* c) {
        g_object_unref(c->input);
        g_object_unref(c->socket);
        delete c;
      });
  read_next(connection);
  return TRUE;
}

}  // namespace

void start_test_control(platform::Application& app, const std::string& socket_path) {
  g_unlink(socket_path.c_str());
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    g_printerr("test control: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(address);
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &app);
  g_socket_service_start(service);
}

}  // namespace tovelin::testing
