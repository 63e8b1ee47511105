#pragma once
// Pages' permission questions for the whole program: what the user answered, and which question
// is on screen. Remembering is kept apart from asking: the answers hold whatever window asks,
// the question on screen is one at a time.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace vesk::shell {

// The user's answers until the program ends: « Autoriser » per origin and device (the prompt's
// keys), « Refuser » for the document that asked, which is not asked the same again.
struct PermissionAnswers {
  std::set<std::string> allowed;                          // keys
  std::set<std::pair<std::string, std::string>> refused;  // (document, key)
};

// The question on screen, if any, and when a question last took the focus.
struct PermissionQuestions {
  std::optional<std::string> document;
  std::vector<std::string> keys;
  std::optional<std::chrono::steady_clock::time_point> focus_taken;
};

// What becomes of a request whose question is known (its keys), from `document` (the window's
// label and the backend's number for its page): allowed before, allowed; refused before in that
// document, denied; the same question as the one on screen joins it; another while one is on
// screen is denied; otherwise asked, taking the focus at most once per gap. `questions` notes
// the question asked.
platform::PermissionReply next_permission_step(const PermissionAnswers& answers,
                                               PermissionQuestions& questions, const std::string& document,
                                               platform::PermissionPrompt prompt,
                                               std::chrono::steady_clock::time_point now,
                                               std::chrono::milliseconds focus_gap);

// The user answered the question on screen (closing it unanswered refuses).
void remember_permission_answer(PermissionAnswers& answers, PermissionQuestions& questions, bool allowed);

}  // namespace vesk::shell
