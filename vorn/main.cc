// The command line: parses it with CLI11 and hands over to the subcommand.

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "vorn/hook_idle.h"
#include "vorn/settings.h"
#include "vorn/version_remind.h"

namespace {

int fail(const std::string& what, const std::string& err) {
  std::cerr << "vorn: " << what << ": " << err << '\n';
  return 1;
}

bool load(vorn::Settings* settings, std::string* err) {
  return vorn::load_settings([](const char* name) { return std::getenv(name); }, settings, err);
}

int hook_idle() {
  vorn::Settings settings;
  std::string err;
  if (!load(&settings, &err)) return fail("hook-idle", err);
  vorn::HookOutcome outcome;
  std::vector<std::string> warnings;
  const bool ok = vorn::run_hook_idle(settings, STDIN_FILENO, &outcome, &warnings, &err);
  for (const std::string& warning : warnings) std::cerr << "vorn: hook-idle: warning: " << warning << '\n';
  // A failure exits 1: the host shows the message, and whatever was not
  // written is tried again on the next run.
  return ok ? 0 : fail("hook-idle", err);
}

int version_remind(const std::string& version) {
  vorn::Settings settings;
  std::string err;
  if (!load(&settings, &err) || !vorn::run_version_remind(settings, version, &err))
    return fail("version-remind", err);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // No description line: the help's text is the man page's (help2man), whose
  // NAME line already says what the tool does.
  CLI::App app("", "vorn");
  app.set_version_flag("--version", "vorn " + vorn::built_in_version().text(), "Print the version and exit");
  app.require_subcommand(1);

  CLI::App* idle = app.add_subcommand("hook-idle", "Idle hook: queue the version notice once per update");
  std::string version;
  CLI::App* remind = app.add_subcommand("version-remind", "Record VERSION as the last seen version");
  remind->add_option("version", version, "SemVer version, e.g. 1.10.9")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A usage error: exit 2, as command-line tools do, in the tool's own voice.
    std::cerr << "vorn: " << e.what() << "\nRun with --help for more information.\n";
    return 2;
  }
  if (*idle) return hook_idle();
  return version_remind(version);
}
