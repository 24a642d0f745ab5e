// The user's three Notion databases, fixed when the program is built. The pages carry the
// same values in pages/shared/model/notion/ids.ts; change both together.
#pragma once

#include <string_view>

namespace tovelin_lib::notion_ids {

inline constexpr std::string_view kTodosDatabaseId = "8d3f2b6a-41c7-4e9b-a5d2-7c1e0f9b3a64";
inline constexpr std::string_view kProjectsDatabaseId = "2a9e7c15-6b0d-4f83-9e21-c4b8d05f7e19";
inline constexpr std::string_view kReportsDatabaseId = "f61b04d8-93ae-47c2-b8e5-0d2a7f3c9b56";

}  // namespace tovelin_lib::notion_ids
