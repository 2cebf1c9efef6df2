#pragma once

namespace harness {

/// At the end of a case, before its sandbox is removed: kills and reaps
/// every process the case's tool runs started that is still alive (a
/// detached companion), so that nothing a tool started outlives its case,
/// and notes in the case's output how many there were and what they ran.
/// Not a failure. Costs one system call when nothing was left.
class StraySweep {
 public:
  StraySweep() = default;
  ~StraySweep();
  StraySweep(const StraySweep&) = delete;
  StraySweep& operator=(const StraySweep&) = delete;
};

}  // namespace harness
