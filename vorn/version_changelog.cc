#include "vorn/version_changelog.h"

#include "vorn/changelog.h"

namespace vorn {

std::string render_version_block(const Semver& old_version, const Semver& new_version, std::uint64_t step_count) {
  // The versions need no escaping: SemVer text is letters, digits, '.', '-'
  // and '+'. The path stays a variable reference: the agent's shell knows the
  // plugin root, and the block reads the same wherever the plugin lives.
  std::string block;
  block += "<zem-version-changelog>\n";
  block += "<old>" + old_version.text() + "</old>\n";
  block += "<new>" + new_version.text() + "</new>\n";
  block += "<step_count>" + std::to_string(step_count) + "</step_count>\n";
  block += "<changelog_path>$ZUZUZA_PLUGIN_ROOT/CHANGELOG.md</changelog_path>\n";
  block +=
      "vorn has been updated. Ask the user whether to see what changed, offering "
      "\"Yes, full changelog\", \"Yes, highlights only\" and \"Skip\". "
      "On either yes, read $ZUZUZA_PLUGIN_ROOT/CHANGELOG.md and present the releases "
      "after the old version up to the new one, in full or as highlights.\n";
  block += "</zem-version-changelog>";
  return block;
}

std::string version_block(const std::string& changelog_path, const Semver& old_version,
                          const Semver& new_version, std::string* warning) {
  const std::uint64_t steps = changelog_step_count(changelog_path, old_version, new_version, warning);
  return render_version_block(old_version, new_version, steps);
}

}  // namespace vorn
