/*
 * Plays one scripted run of device questions and answers against the permission logic and checks
 * each reply. The answers and the open questions live in two objects carried from row to row, so a
 * row's expected result depends on the rows before it and the order can't be changed freely.
 * Requests go through next_permission_step, answers through remember_permission_answer.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

namespace vesk::shell {
namespace {

using Kind = platform::PermissionReply::Kind;

// One run of requests and answers, in order: remembering by origin and device, refusals by
// document, one question at a time, and the focus taken once per gap.
TEST(PermissionBroker, AsksOnceAtATimeAndNeverAgainWhatADocumentWasRefused) {
  using namespace std::chrono_literals;
  // An hour past the clock's zero, so the first question at 0ms isn't at a default-constructed
  // time point.
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  const std::string camera = "https://ombe.example.org camera";
  const std::string microphone = "https://ombe.example.org microphone";
  enum class Step { Request, Allow, Refuse };
  // Allow and Refuse rows use only the name and the step; their other fields are filler. Focus is
  // taken at 0ms, not at 800ms, and again at 6000ms, which is more than the 5000ms gap after both
  // earlier questions.
  const struct {
    const char* name;
    Step step;
    std::chrono::milliseconds at;
    std::string document;
    std::vector<std::string> keys;
    Kind kind;
    bool focus;
  } steps[] = {
      {"first question", Step::Request, 0ms, "main 1", {camera}, Kind::Ask, true},
      {"the same again joins it", Step::Request, 10ms, "main 1", {camera}, Kind::Join, false},
      {"another while it is on screen", Step::Request, 20ms, "popup-1 1", {microphone}, Kind::Deny, false},
      {"refused", Step::Refuse, 500ms, "", {}, Kind::Deny, false},
      {"the refused document asks again", Step::Request, 600ms, "main 1", {camera}, Kind::Deny, false},
      {"with more devices", Step::Request, 700ms, "main 1", {microphone, camera}, Kind::Deny, false},
      {"its next page asks within the gap", Step::Request, 800ms, "main 2", {camera}, Kind::Ask, false},
      {"allowed", Step::Allow, 900ms, "", {}, Kind::Deny, false},
      {"remembered in any window", Step::Request, 1000ms, "popup-1 1", {camera}, Kind::Allow, false},
      {"a device not yet allowed", Step::Request, 6000ms, "popup-1 1", {camera, microphone}, Kind::Ask, true},
      {"closed unanswered", Step::Refuse, 7000ms, "", {}, Kind::Deny, false},
      {"what was allowed before stays", Step::Request, 7100ms, "popup-1 1", {camera}, Kind::Allow, false},
      {"nothing to ask", Step::Request, 7200ms, "main 3", {}, Kind::Deny, false},
  };
  PermissionAnswers answers;
  PermissionQuestions questions;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.step != Step::Request) {
      // The answer names no document or keys: it settles the question held in `questions`.
      remember_permission_answer(answers, questions, s.step == Step::Allow);
      continue;
    }
    platform::PermissionPrompt prompt;
    prompt.keys = s.keys;
    prompt.question = "question";
    const platform::PermissionReply reply =
        next_permission_step(answers, questions, s.document, prompt, t0 + s.at, 5000ms);
    EXPECT_EQ(reply.kind, s.kind);
    if (reply.kind == Kind::Ask) {
      EXPECT_EQ(reply.prompt.take_focus, s.focus);
      EXPECT_EQ(reply.prompt.question, "question");
    }
  }
}

}  // namespace
}  // namespace vesk::shell
