#pragma once

#include <string>

namespace tovelin::platform {
class Application;
}

namespace tovelin::testing {

// Listens on a Unix socket and evaluates the scripts tests send (see test_host_main.cpp).
void start_test_control(platform::Application& app, const std::string& socket_path);

}  // namespace tovelin::testing
