#pragma once

namespace tovelin::platform {

// Transparent windows blend with what lies behind them only while a compositing manager runs;
// without one they show on black squares. Says so once on standard error when none runs at
// start, and reports it when one starts later. Call once, after the display is open.
void watch_compositing();

}  // namespace tovelin::platform
