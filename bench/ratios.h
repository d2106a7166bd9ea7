// Rates of benchmark runs kept for the ratio tables that the benchmarks print
// at the end: the median of repetitions when there are any, else the run.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace benchratios {

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      // Aggregates carry the run's name plus "_median", "_mean", ...
      const std::string key = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") median_[key] = r.counters;
      } else {
        single_[key] = r.counters;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // A rate of a benchmark by its name, or 0 when it did not run.
  double rate(const std::string &name, const char *counter = "items_per_second") const {
    for (const auto *runs : {&median_, &single_}) {
      auto it = runs->find(name);
      if (it == runs->end()) continue;
      auto c = it->second.find(counter);
      return c == it->second.end() ? 0 : double(c->second);
    }
    return 0;
  }

 private:
  std::map<std::string, benchmark::UserCounters> median_, single_;
};

}  // namespace benchratios
