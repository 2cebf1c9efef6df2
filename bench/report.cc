// bench_report: turns the JSON exports of several hyperfine rounds (the same
// commands, in the same order, each round) into the table `make bench` prints.
//
//   bench_report --floor NAME --control NAME --tool NAME=WEIGHT...
//                [--common NAME] [--suite NAME] [--rss NAME=KIB...] ROUND.json...
//
// Every statistic is a median over the pooled samples of all rounds; running
// the rounds one after another interleaves the commands, so a slow spell of
// the machine is shared by all of them instead of landing on one.
//
// A --tool row was run through the stdin launcher. Its launcher-free cost is
// estimated as  median(row) - median(control) + median(floor): the control is
// the launcher in front of /bin/true, so the difference is what the tool costs
// beyond /bin/true, and adding the floor back puts in the fork and exec that a
// direct run pays. WEIGHT is how many of the suite's tool runs take that path.
// --common names the tool row held to at most twice the floor; --suite the
// row compared with the weighted sum of the tool rows.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

struct Options {
  std::string floor;
  std::string control;
  std::string common;
  std::string suite;
  std::vector<std::pair<std::string, int>> tools;  // in the order given
  std::vector<std::pair<std::string, double>> rss_kib;
  std::vector<std::string> files;
};

using Samples = std::map<std::string, std::vector<double>>;  // seconds

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "bench_report: %s\nusage: bench_report --floor NAME --control NAME --tool NAME=WEIGHT... "
               "[--common NAME] [--suite NAME] [--rss NAME=KIB...] ROUND.json...\n",
               problem.c_str());
  std::exit(2);
}

std::pair<std::string, std::string> split_assignment(const std::string& text) {
  const std::size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0) usage("expected NAME=VALUE, got " + text);
  return {text.substr(0, eq), text.substr(eq + 1)};
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 == argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--floor") {
      o.floor = value();
    } else if (arg == "--control") {
      o.control = value();
    } else if (arg == "--common") {
      o.common = value();
    } else if (arg == "--suite") {
      o.suite = value();
    } else if (arg == "--tool") {
      const auto [name, weight] = split_assignment(value());
      o.tools.emplace_back(name, std::atoi(weight.c_str()));
    } else if (arg == "--rss") {
      const auto [name, kib] = split_assignment(value());
      o.rss_kib.emplace_back(name, std::atof(kib.c_str()));
    } else if (arg.starts_with("--")) {
      usage("unknown option " + arg);
    } else {
      o.files.push_back(arg);
    }
  }
  if (o.floor.empty() || o.control.empty() || o.tools.empty() || o.files.empty())
    usage("missing arguments");
  return o;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double pos = q * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(pos);
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

/// One round's samples by command name, and the names in their order.
Samples read_round(const std::string& path, std::vector<std::string>* order) {
  std::ifstream in(path);
  if (!in) usage("cannot read " + path);
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.contains("results")) usage(path + " is not a hyperfine JSON export");
  Samples round;
  for (const auto& result : doc["results"]) {
    const std::string name = result.at("command").get<std::string>();
    if (order != nullptr && std::find(order->begin(), order->end(), name) == order->end()) order->push_back(name);
    for (const auto& t : result.at("times")) round[name].push_back(t.get<double>());
  }
  return round;
}

/// The medians and the figures derived from them, for one set of samples.
struct Figures {
  std::map<std::string, double> median;   // seconds, as measured
  std::map<std::string, double> alone;    // seconds, tool rows without the launcher
  double sum_of_runs = 0;                 // seconds, weighted
  int runs = 0;

  double ratio_to_floor(const std::string& tool) const { return alone.at(tool) / median.at(floor_name); }
  double suite_ratio() const { return median.at(suite_name) / sum_of_runs; }
  double suite_overhead() const { return median.at(suite_name) - sum_of_runs; }

  std::string floor_name;
  std::string suite_name;
};

Figures compute(const Options& o, const Samples& samples) {
  Figures f;
  f.floor_name = o.floor;
  f.suite_name = o.suite;
  for (const auto& [name, times] : samples) f.median[name] = median(times);
  for (const std::string& needed : {o.floor, o.control, o.common, o.suite})
    if (!needed.empty() && !f.median.count(needed)) usage("no samples for " + needed);
  for (const auto& [name, weight] : o.tools) {
    if (!f.median.count(name)) usage("no samples for " + name);
    f.alone[name] = f.median[name] - f.median[o.control] + f.median[o.floor];
    f.sum_of_runs += weight * f.alone[name];
    f.runs += weight;
  }
  return f;
}

double ms(double seconds) { return seconds * 1e3; }

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);

  std::vector<std::string> order;
  Samples pooled;
  std::vector<Figures> per_round;
  for (const std::string& file : o.files) {
    const Samples round = read_round(file, &order);
    for (const auto& [name, times] : round) pooled[name].insert(pooled[name].end(), times.begin(), times.end());
    per_round.push_back(compute(o, round));
  }
  const Figures all = compute(o, pooled);

  // Range of a figure over the rounds, as " (rounds a–b)".
  auto spread = [&](auto figure) {
    double lo = 1e300, hi = -1e300;
    for (const Figures& r : per_round) {
      lo = std::min(lo, figure(r));
      hi = std::max(hi, figure(r));
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f-%.2f", lo, hi);
    return std::string(text);
  };

  std::map<std::string, int> weight;
  for (const auto& [name, w] : o.tools) weight[name] = w;

  std::printf("\n%-44s %9s %17s %6s %11s %8s\n", "command", "median", "p25-p75", "n", "tool alone", "/ floor");
  for (const std::string& name : order) {
    const std::vector<double>& t = pooled.at(name);
    std::printf("%-44s %6.2f ms %7.2f-%6.2f ms %6zu", name.c_str(), ms(all.median.at(name)), ms(quantile(t, 0.25)),
                ms(quantile(t, 0.75)), t.size());
    if (weight.count(name)) std::printf(" %8.2f ms %7.2fx", ms(all.alone.at(name)), all.ratio_to_floor(name));
    std::printf("\n");
  }

  if (!o.suite.empty()) {
    std::printf("\nThe suite against the %d tool runs it makes (tool-alone medians, weighted by path):\n", all.runs);
    for (const auto& [name, w] : o.tools)
      if (w > 0) std::printf("  %2d x %-44s %7.2f ms\n", w, name.c_str(), ms(w * all.alone.at(name)));
    std::printf("  %-49s %7.2f ms\n", "sum of the tool runs", ms(all.sum_of_runs));
    std::printf("  %-49s %7.2f ms\n", "the suite, whole", ms(all.median.at(o.suite)));
    std::printf("  %-49s %7.2f ms\n", "the suite's own work", ms(all.suite_overhead()));
  }

  if (o.common.empty() && o.suite.empty() && o.rss_kib.empty()) return 0;
  std::printf("\nTargets (ratios of pooled medians; in brackets their range over the %zu rounds):\n", per_round.size());
  if (!o.common.empty()) {
    const double ratio = all.ratio_to_floor(o.common);
    std::printf("  %-40s %6.2fx  [%s]  target <= 2.0   %s\n", (o.common + " / floor").c_str(), ratio,
                spread([&](const Figures& r) { return r.ratio_to_floor(o.common); }).c_str(), verdict(ratio <= 2.0));
  }
  if (!o.suite.empty()) {
    const double ratio = all.suite_ratio();
    std::printf("  %-40s %6.2fx  [%s]  target <= 1.3   %s\n", "suite / sum of its tool runs", ratio,
                spread([](const Figures& r) { return r.suite_ratio(); }).c_str(), verdict(ratio <= 1.3));
  }
  for (const auto& [name, kib] : o.rss_kib) {
    const double mib = kib / 1024;
    if (name == o.suite) {
      std::printf("  %-40s %6.2f MiB                 target < 10    %s\n", "suite peak RSS (GNU time %M)", mib,
                  verdict(mib < 10));
    } else {
      std::printf("  %-40s %6.2f MiB\n", (name + " peak RSS (GNU time %M)").c_str(), mib);
    }
  }
  return 0;
}
