#pragma once
// Calls a local command as the bridge would, for tests of the command table.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "fakes/recording_platform.h"
#include "app/commands.h"

namespace vesk::testing {

// "ok <json>" or "error <text>", once answered (worker tasks run, the settings written).
inline std::string call_command(shell::AppState& state, RecordingPlatform& platform, const std::string& name,
                                const nlohmann::ordered_json& args, const std::string& label = "settings") {
  std::optional<Result<std::string>> answer;
  commands::dispatch_command(state, {label, name, args.dump()}, [&](Result<std::string> r) { answer = std::move(r); });
  if (!platform.run_tasks_until([&] { return answer.has_value(); })) return "no answer";
  return answer->ok() ? "ok " + answer->value() : "error " + answer->error();
}

// The parsed result of a call expected to succeed.
inline nlohmann::ordered_json command_result(const std::string& answer) {
  EXPECT_TRUE(answer.starts_with("ok ")) << answer;
  return answer.starts_with("ok ") ? nlohmann::ordered_json::parse(answer.substr(3)) : nlohmann::ordered_json();
}

}  // namespace vesk::testing
