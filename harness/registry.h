#pragma once

#include <span>

#include "runner/test_main.h"

namespace harness {

/// The sixteen acceptance cases, in definition order: the one place their
/// names are written. Names are final: users filter and skip by them.
std::span<const runner::TestCase> case_registry();

}  // namespace harness
