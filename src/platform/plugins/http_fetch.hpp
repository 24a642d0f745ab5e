// Plain HTTP GET for the updater, through the process's HTTP client: https, or http to this
// machine only; a time-out over the whole transfer; a size limit; progress as chunks arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace tovelin::platform::plugins {

struct FetchOptions {
  std::optional<std::chrono::milliseconds> timeout;
  std::size_t max_bytes = 64 * 1024 * 1024;
  // Called once the response head arrived, with the announced length when there is one.
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<void(std::size_t)> on_chunk;
};

// Whether an address may be fetched: https anywhere, plain http only to this machine.
Result<void> check_fetch_address(const std::string& url);

// The body's bytes.
Result<std::string> http_get(const std::string& url, const FetchOptions& options);

}  // namespace tovelin::platform::plugins
