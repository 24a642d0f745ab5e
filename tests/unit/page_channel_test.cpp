/*
 * Tests the channel between pages and the program: parse_page_request turns request text into a
 * command and args, and encode_page_reply wraps results as {"ok":...} or {"error":...}.
 * is_app_address decides which addresses get the channel, and is_navigation_allowed decides where
 * views may go. handle_page_event checks a page's event arguments and either emits through a
 * FakeEvents recorder or answers with an error. handle_together hands each call of a group to a
 * RequestHandler and sends one reply only after every call has been answered or dropped, keeping
 * the calls' order.
 */
#include "platform/page_channel.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_windows.hpp"

namespace {

using tovelin::platform::parse_page_request;

// What the pages' events reached, one line each: "label: event payload", or "event payload"
// for every page.
std::vector<std::string> sent_lines(const tovelin::testing::FakeEvents& events) {
  // Each recorded event becomes one line, and a targeted one is prefixed by its target label, so
  // emit_to gives "quick: ping null" while emit gives "ping null".
  std::vector<std::string> lines;
  for (const auto& event : events.sent) {
    // The case table below expects the payload's keys sorted, e.g. {"b":1,"a":2} sent as
    // {"a":2,"b":1}.
    lines.push_back((event.target ? *event.target + ": " : std::string()) + event.name + " " +
                    event.payload.dump());
  }
  return lines;
}

TEST(PageChannel, ReadsRequestsAndRefusesBadOnes) {
  // A request is a JSON object with a string "cmd"; "args" is optional.
  auto ok = parse_page_request(R"({"cmd":"fetch_notion","args":{"path":"/v1/x"}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->command, "fetch_notion");
  EXPECT_EQ(ok->args["path"], "/v1/x");
  // Missing args become an empty object, and non-object args such as an array are kept as they
  // are.
  EXPECT_TRUE(parse_page_request(R"({"cmd":"get_platform"})")->args.is_object());
  EXPECT_TRUE(parse_page_request(R"({"cmd":"x","args":[1]})")->args.is_array());

  // One hundred thousand nested arrays must be refused rather than parsed.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The same bracket characters inside a JSON string are only text, so this request must parse
  // (checked after the loop).
  const std::string deep_in_string = R"({"cmd":"x","args":")" + std::string(5000, '[') + R"("})";
  // Refused: truncated text, a top level that is an array or a number, a non-string cmd, a missing
  // cmd, over-deep args, and empty text.
  for (const std::string& bad :
       {std::string("{"), std::string("[]"), std::string("42"), std::string(R"({"cmd":5})"),
        std::string(R"({"args":{}})"), R"({"cmd":"x","args":)" + deep + "}", std::string()}) {
    // Only the first 40 characters go into the failure message, so the 200000-character case does
    // not flood the output.
    EXPECT_FALSE(parse_page_request(bad)) << bad.substr(0, 40);
  }
  EXPECT_TRUE(parse_page_request(deep_in_string)) << "brackets inside strings are text";
}

TEST(PageChannel, RepliesAreJsonEvenForInvalidText) {
  // A plain value is wrapped as {"ok":value}; an error Result made by make_error becomes
  // {"error":text}.
  EXPECT_EQ(tovelin::platform::encode_page_reply(nlohmann::json("linux")), R"({"ok":"linux"})");
  EXPECT_EQ(tovelin::platform::encode_page_reply(tovelin::make_error("Command x not found")),
            R"({"error":"Command x not found"})");
  // Key order of an answer survives the channel.
  nlohmann::ordered_json ordered;
  ordered["surfaces"] = nlohmann::json::array();
  ordered["sampledAtMs"] = 1;
  ordered["capability"] = "full";
  EXPECT_EQ(tovelin::platform::encode_page_reply(ordered),
            R"({"ok":{"surfaces":[],"sampledAtMs":1,"capability":"full"}})");
  // Invalid UTF-8 from a response body is replaced, never thrown.
  auto reply = tovelin::platform::encode_page_reply(nlohmann::json(std::string("a\xff")));
  // Only checks that the reply parses and carries "ok"; the replacement text itself is not pinned
  // down.
  EXPECT_TRUE(nlohmann::json::parse(reply).contains("ok"));
  // The script calls __deliver only when window.__TOVELIN__ exists, and a null payload is written
  // as JavaScript null.
  EXPECT_EQ(tovelin::platform::delivery_script("open-settings", nullptr),
            R"(window.__TOVELIN__ && window.__TOVELIN__.__deliver("open-settings", null);)");
}

TEST(PageChannel, OnlyOurSchemeGetsTheChannel) {
  using tovelin::platform::is_app_address;
  EXPECT_TRUE(is_app_address("tovelin://localhost/pet.html"));
  // Refused: no path, a host other than localhost, other schemes, a tovelin address nested after
  // https, about:blank and file addresses.
  for (const char* uri : {"tovelin://localhost", "tovelin://evil/pet.html", "http://localhost/",
                          "https://tovelin://localhost/", "about:blank", "file:///etc/passwd"}) {
    EXPECT_FALSE(is_app_address(uri)) << uri;
  }
}

TEST(PageChannel, ViewsStayOnOurSchemeAndInlineFrames) {
  using tovelin::platform::is_navigation_allowed;
  // about:blank and about:srcdoc are allowed only as exact strings, since about:srcdoc#x and
  // about:srcdocx are refused below.
  for (const char* uri : {"tovelin://localhost/index.html", "about:blank", "about:srcdoc"}) {
    EXPECT_TRUE(is_navigation_allowed(uri)) << uri;
  }
  for (const char* uri :
       {"https://example.com/", "about:srcdoc#x", "about:srcdocx", "data:text/html,x",
        "javascript:alert(1)", "file:///etc/passwd", "tovelin://evil/"}) {
    EXPECT_FALSE(is_navigation_allowed(uri)) << uri;
  }
}

TEST(PageChannel, PageEventsNeedANameAndEmitToATarget) {
  // answer holds the expected error text, empty meaning success; sent is the single line the
  // emitter must record on success.
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string answer;  // the error text; empty: sent
    std::string sent;
  };
  const Case cases[] = {
      {"plugin:event|emit",
       {{"event", "ping"}, {"payload", {{"b", 1}, {"a", 2}}}},
       "",
       R"(ping {"a":2,"b":1})"},
      {"plugin:event|emit", {{"event", "ping"}, {"payload", nullptr}}, "", "ping null"},
      {"plugin:event|emit_to", {{"event", "ping"}, {"target", "quick"}}, "", "quick: ping null"},
      {"plugin:event|emit", nlohmann::json::object(),
       "invalid args `event` for command `plugin:event|emit`", ""},
      {"plugin:event|emit",
       {{"event", ""}},
       "invalid args `event` for command `plugin:event|emit`",
       ""},
      {"plugin:event|emit",
       {{"event", 5}},
       "invalid args `event` for command `plugin:event|emit`",
       ""},
      {"plugin:event|emit_to",
       {{"event", "ping"}, {"target", nullptr}},
       "invalid args `target` for command `plugin:event|emit_to`",
       ""},
  };
  for (const Case& c : cases) {
    tovelin::testing::FakeEvents emitter;
    std::optional<tovelin::Result<nlohmann::ordered_json>> answer;
    // The request carries label "pet" and a callback that stores the Result; the assertion after
    // it requires the answer to have arrived before handle_page_event returns.
    tovelin::platform::handle_page_event(emitter, {"pet", c.command, c.args, [&](auto result) {
                                                     answer.emplace(std::move(result));
                                                   }});
    ASSERT_TRUE(answer.has_value()) << c.args;
    // On success exactly one event line is recorded; on failure nothing is emitted and the error
    // names the bad argument and the command.
    if (c.answer.empty()) {
      EXPECT_TRUE(answer->ok()) << c.args;
      EXPECT_EQ(sent_lines(emitter), std::vector<std::string>{c.sent}) << c.args;
    } else {
      ASSERT_FALSE(answer->ok()) << c.args;
      EXPECT_EQ(answer->error(), c.answer);
      EXPECT_TRUE(emitter.sent.empty()) << c.args;
    }
  }
}

}  // namespace

TEST(PageChannel, CallsSentTogetherAreAnsweredTogetherInTheirOrder) {
  using tovelin::platform::handle_together;
  using tovelin::platform::PageRequest;
  std::vector<PageRequest> handed;
  // The handler only records requests and never answers them, so the test can settle each call by
  // hand and watch when the group replies.
  tovelin::platform::RequestHandler handle = [&](PageRequest request) {
    handed.push_back(std::move(request));
  };
  std::vector<std::string> replies;
  auto respond = [&](tovelin::Result<nlohmann::ordered_json> answer) {
    replies.push_back(tovelin::platform::encode_page_reply(std::move(answer)));
  };

  // Four calls: the first three are handed on, while the nested tovelin:together group is answered
  // with an error at once and never reaches handle.
  handle_together("pet", nlohmann::json::parse(R"({"calls":[{"cmd":"get_desktop_surfaces"},
                     {"cmd":"plugin:window|outer_position","args":{"label":"pet"}},
                     {"cmd":"plugin:window|outer_size","args":{"label":"pet"}},
                     {"cmd":"tovelin:together","args":{"calls":[]}}]})"),
                  handle, respond);
  ASSERT_EQ(handed.size(), 3u) << "the nested group is refused, not handed on";
  EXPECT_EQ(handed[0].label, "pet");
  EXPECT_EQ(handed[0].command, "get_desktop_surfaces");
  // A call without args is handed on with an empty object.
  EXPECT_TRUE(handed[0].args.is_object());
  EXPECT_EQ(handed[1].args["label"], "pet");
  // Answered out of order, from wherever; one dropped unanswered. One reply, once the last is in.
  handed[1].respond(nlohmann::ordered_json{{"x", 3}, {"y", 4}});
  // Clearing respond destroys the callback without calling it, and the group records that call as
  // dropped.
  handed[2].respond = nullptr;
  // No reply yet, because the first call is still unanswered.
  EXPECT_TRUE(replies.empty());
  handed[0].respond(tovelin::make_error("X connection failed"));
  // One reply: "ok" wrapping an array in call order, each element its own ok or error envelope.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], R"({"ok":[{"error":"X connection failed"},{"ok":{"x":3,"y":4}},)"
                        R"({"error":"the request was dropped without an answer"},)"
                        R"({"error":"invalid request: tovelin:together cannot be grouped"}]})");

  // A malformed group is refused whole, and nothing of it runs.
  handed.clear();
  // Refused whole: no calls key, an empty list, calls that are not an array, one call missing cmd,
  // and a top level that is not an object.
  for (const char* bad : {R"({})", R"({"calls":[]})", R"({"calls":{"cmd":"x"}})",
                          R"({"calls":[{"cmd":"get_platform"},{"args":{}}]})", R"([])"}) {
    replies.clear();
    handle_together("pet", nlohmann::json::parse(bad), handle, respond);
    ASSERT_EQ(replies.size(), 1u) << bad;
    EXPECT_TRUE(nlohmann::json::parse(replies[0]).contains("error")) << bad;
  }
  // Not even the valid get_platform call of the fourth group was handed on.
  EXPECT_TRUE(handed.empty());
}
