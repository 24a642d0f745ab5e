// The kanban feed fetch: one GET of the feed address, answered as text.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovelin_lib {

inline constexpr std::string_view kEmptyKanbanBoard =
    R"({"actions":[],"completedToday":[],"exportedAt":"","stats":{"pending":0,"active":0,"blocked":0,"completedToday":0}})";
inline constexpr std::chrono::seconds kKanbanTimeout{10};
// The same bound as the pet page's own feed reader: a feed is a small document.
inline constexpr std::size_t kKanbanMaxBytes = 1024 * 1024;

// `url` when given and not empty, else KANBAN_ENDPOINT; the empty board when both are empty.
// A feed that has not answered within `timeout` fails (a test shortens it).
tovelin::Result<std::string> fetch_kanban(const std::optional<std::string>& url,
                                          std::chrono::milliseconds timeout = kKanbanTimeout);

}  // namespace tovelin_lib
