/*
 * At destruction, StraySweep kills the processes the case's tool runs left alive and writes one
 * note through runner::eprint counting them and naming up to ten.
 */
#include "harness/strays.h"

#include <string>
#include <vector>

#include "process/process.h"
#include "runner/capture.h"
#include "runner/display.h"

namespace harness {
namespace {

// A note names this many processes; the rest are counted.
constexpr std::size_t kNamedStrays = 10;

}  // namespace

StraySweep::~StraySweep() {
  const std::vector<process::Killed> killed = process::sweep_strays();
  if (killed.empty()) return;
  std::string note = "note: killed " + std::to_string(killed.size()) +
                     (killed.size() == 1 ? " process" : " processes") +
                     " that the case's tool runs started and left running:\n";
  // Names at most kNamedStrays; with 13 killed, ten are named and the note ends with "and 3 more".
  for (std::size_t i = 0; i < killed.size() && i < kNamedStrays; ++i) {
    note += "  " + std::to_string(killed[i].pid) + ": " + runner::terminal_safe(killed[i].command_line) + "\n";
  }
  if (killed.size() > kNamedStrays) note += "  and " + std::to_string(killed.size() - kNamedStrays) + " more\n";
  runner::eprint(note);
}

}  // namespace harness
