#include "harness/settings.h"

namespace harness {
namespace {

const Settings kDefaults{};
// Points at the settings of the `SettingsInUse` alive, which is made before
// any case starts and outlives them all: cases only read through it.
const Settings* in_use = &kDefaults;

}  // namespace

const Settings& settings() { return *in_use; }

SettingsInUse::SettingsInUse(Settings settings) : settings_(std::move(settings)), previous_(in_use) {
  in_use = &settings_;
}

SettingsInUse::~SettingsInUse() { in_use = previous_; }

}  // namespace harness
