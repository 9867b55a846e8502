// What the two ways of starting a child share: how its end is shown and
// the wrapper it is started under.

#include <cstdlib>
#include <sstream>

#include "child_process.h"

std::string ChildResult::describe_end() const {
  if (exited()) return "exit " + std::to_string(exit_status());
  if (signaled()) return "signal " + std::to_string(signal_number());
  return "wait status " + std::to_string(wait_status);
}

std::vector<std::string> wrapper_words() {
  std::vector<std::string> words;
  const char* wrapper = std::getenv(kWrapperVariable);
  if (wrapper == nullptr) return words;
  std::istringstream in(wrapper);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool runs_under_wrapper() { return !wrapper_words().empty(); }

std::string wrapped_command(const std::string& program) {
  std::string command;
  for (const std::string& word : wrapper_words()) command += word + " ";
  return command + program;
}
