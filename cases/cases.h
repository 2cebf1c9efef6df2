#pragma once

/// The sixteen acceptance cases. Each takes the environment lock, builds its
/// sandbox and environment guard, stages fixtures, runs the tool once (the
/// malformed-sentinel case once per scenario) and makes its checks in order.
namespace cases {

// First install and equal version.
void first_install_silent_writes_sentinel();
void sentinel_equal_no_emit();

// Mismatch emission and step count.
void single_step_mismatch_emits_block();
void multi_step_mismatch_emits_block_with_step_count();
void stop_hook_produces_no_stdout_on_mismatch();
void step_count_floors_to_one_when_changelog_missing_new_entry();

// Malformed sentinel.
void malformed_sentinel_treated_as_first_install();

// Guards that suppress the notice, and the early return after emission.
void vorn_echo_commune_guard_skips_emission();
void no_perch_skips_emission();
void stop_hook_active_skips_emission();
void echo_commune_does_not_spawn_when_version_block_fires();

// Spool transport and envelope shape.
void vorn_message_lands_on_self_perch_spool();

// Reference block.
void block_reason_matches_reference_invariants();

// Version-remind.
void version_remind_rollback_round_trip();
void version_remind_missing_arg_exits_nonzero();
void version_remind_non_semver_exits_1();

}  // namespace cases
