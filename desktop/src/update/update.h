#pragma once
// Updates from the connected server: the check and the installation.

#include "shell/app_state.h"

namespace vesk::update {

// Asks the active server for a newer release; a manual check always reports its outcome.
void run_update_check(shell::AppState& state, bool manual);
// Installs the update found by the last check, once.
void install_pending_update(shell::AppState& state);

}  // namespace vesk::update
