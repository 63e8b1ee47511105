#include "update/update.h"

namespace vesk::update {

// The update service is not built yet: checks find nothing and there is nothing to install.
void run_update_check(shell::AppState&, bool) {}
void install_pending_update(shell::AppState&) {}

}  // namespace vesk::update
