/*
 * Unit tests for the check helpers and the environment lock. `failure_of` runs a body and returns
 * the message of the `CaseFailure` it throws, or "<passed>" if it returns normally.
 */
#include "harness/check.h"

#include <gtest/gtest.h>

#include "harness/env_lock.h"

namespace harness {
namespace {

std::string failure_of(void (*body)()) {
  try {
    body();
  } catch (const CaseFailure& e) {
    return e.message();
  }
  return "<passed>";
}

TEST(Check, ReportsEachKindOfFailure) {
  // `check` joins its parts verbatim, so the newline stays raw here. Only `check_eq` escapes
  // values.
  EXPECT_EQ(failure_of([] { check(false, "got: ", std::string("body\n")); }), "got: body\n");
  EXPECT_EQ(failure_of([] { check(true, "never formed"); }), "<passed>");
  EXPECT_EQ(failure_of([] { check_eq(std::int64_t{2}, 0, "exactly one version-change row expected"); }),
            "assertion `left == right` failed: exactly one version-change row expected\n  left: 2\n right: 0");
  // Both quotes and the trailing newline appear escaped in the report. This is what makes
  // whitespace-only differences visible.
  EXPECT_EQ(failure_of([] { check_eq(std::string("{\"v\":1}"), std::string("{\"v\": 1}\n"), "sentinel must be unchanged"); }),
            "assertion `left == right` failed: sentinel must be unchanged\n"
            "  left: \"{\\\"v\\\":1}\"\n right: \"{\\\"v\\\": 1}\\n\"");
  EXPECT_EQ(failure_of([] { require(std::optional<std::string>()); }), "required value was absent");
  EXPECT_EQ(failure_of([] { require(std::optional<std::string>(), "sentinel must exist"); }), "sentinel must exist");
}

// The hold's destructor runs while the failure unwinds. That frees the lock, so the second
// `take_env_lock` returns instead of waiting forever.
TEST(EnvLock, IsFreeAgainAfterAHolderFailed) {
  EXPECT_THROW(
      {
        EnvLockHold hold = take_env_lock();
        fail("failed while holding the lock");
      },
      CaseFailure);
  EnvLockHold next = take_env_lock();
  SUCCEED();
}

}  // namespace
}  // namespace harness
