/*
 * Runs one permission question at a time: next_permission_step answers from memory or records a
 * question as pending, and remember_permission_answer files the user's reply and frees the slot
 * for the next one.
 */
#include "shell/permissions.h"

#include <algorithm>

#include "util/delays.h"

namespace vesk::shell {

platform::PermissionReply next_permission_step(const PermissionAnswers& answers,
                                               PermissionQuestions& questions, const std::string& document,
                                               platform::PermissionPrompt prompt,
                                               std::chrono::steady_clock::time_point now,
                                               std::chrono::milliseconds focus_gap) {
  using Kind = platform::PermissionReply::Kind;
  // This refers into prompt, so it must not be read after the move at the end.
  const std::vector<std::string>& keys = prompt.keys;
  if (keys.empty()) return {Kind::Deny, {}};
  // Every key must be allowed, but a single refused key denies the request: with one of two keys
  // allowed and none refused, the user is asked about both.
  if (std::ranges::all_of(keys, [&](const std::string& key) { return answers.allowed.contains(key); }))
    return {Kind::Allow, {}};
  if (std::ranges::any_of(keys, [&](const std::string& key) {
        return answers.refused.contains({document, key});
      }))
    return {Kind::Deny, {}};
  if (questions.document) {
    return {*questions.document == document && questions.keys == keys ? Kind::Join : Kind::Deny, {}};
  }
  questions.document = document;
  questions.keys = keys;
  prompt.take_focus = util::gap_passed(questions.focus_taken, now, focus_gap);
  return {Kind::Ask, std::move(prompt)};
}

void remember_permission_answer(PermissionAnswers& answers, PermissionQuestions& questions, bool allowed) {
  // An answer with no question pending is ignored.
  if (!questions.document) return;
  for (const std::string& key : questions.keys) {
    if (allowed) {
      answers.allowed.insert(key);
    } else {
      answers.refused.insert({*questions.document, key});
    }
  }
  questions.document.reset();
  questions.keys.clear();
}

}  // namespace vesk::shell
