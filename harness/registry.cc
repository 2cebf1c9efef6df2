/*
 * Holds the fixed table of acceptance cases, pairing each name with the function from cases that
 * runs it. It hands the table out as a span over static constant storage, so the view stays valid
 * for the whole program and nothing is copied. Entries keep the order they are written in.
 */
#include "harness/registry.h"

#include "cases/cases.h"

namespace harness {
namespace {

// These names are the text that users' filters and skips are matched against, so renaming an entry
// changes which command lines select that case.
constexpr runner::TestCase kCases[] = {
    {"first_install_silent_writes_sentinel", cases::first_install_silent_writes_sentinel},
    {"single_step_mismatch_emits_block", cases::single_step_mismatch_emits_block},
    {"multi_step_mismatch_emits_block_with_step_count", cases::multi_step_mismatch_emits_block_with_step_count},
    {"sentinel_equal_no_emit", cases::sentinel_equal_no_emit},
    {"vorn_echo_commune_guard_skips_emission", cases::vorn_echo_commune_guard_skips_emission},
    {"no_perch_skips_emission", cases::no_perch_skips_emission},
    {"stop_hook_active_skips_emission", cases::stop_hook_active_skips_emission},
    {"version_remind_rollback_round_trip", cases::version_remind_rollback_round_trip},
    {"version_remind_missing_arg_exits_nonzero", cases::version_remind_missing_arg_exits_nonzero},
    {"version_remind_non_semver_exits_1", cases::version_remind_non_semver_exits_1},
    {"malformed_sentinel_treated_as_first_install", cases::malformed_sentinel_treated_as_first_install},
    {"block_reason_matches_reference_invariants", cases::block_reason_matches_reference_invariants},
    {"echo_commune_does_not_spawn_when_version_block_fires", cases::echo_commune_does_not_spawn_when_version_block_fires},
    {"stop_hook_produces_no_stdout_on_mismatch", cases::stop_hook_produces_no_stdout_on_mismatch},
    {"vorn_message_lands_on_self_perch_spool", cases::vorn_message_lands_on_self_perch_spool},
    {"step_count_floors_to_one_when_changelog_missing_new_entry",
     cases::step_count_floors_to_one_when_changelog_missing_new_entry},
};

}  // namespace

std::span<const runner::TestCase> case_registry() { return kCases; }

}  // namespace harness
