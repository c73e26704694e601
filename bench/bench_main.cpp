// The benchmarks' main: Google Benchmark's own, except that a case which stopped with an
// error (a failed statement, a wrong value, no server to run on) fails the run. The
// report shows such a case as an error line among the figures; the run then ends with
// every failed case and its reason on the error stream and exit status 1, so that a
// script or a make target never takes a table with holes in it for a result.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Passes every report on to the display reporter the command line asked for, keeping
// the runs that failed.
class FailureCollectingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit FailureCollectingReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) continue;
      std::string failure = run.benchmark_name() + ": " + run.error_message;
      if (failures_.empty() || failures_.back() != failure) failures_.push_back(std::move(failure));
    }
    display_->ReportRuns(runs);
  }
  void Finalize() override { display_->Finalize(); }

  const std::vector<std::string>& failures() const { return failures_; }

 private:
  benchmark::BenchmarkReporter* display_;
  std::vector<std::string> failures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::unique_ptr<benchmark::BenchmarkReporter> display(benchmark::CreateDefaultDisplayReporter());
  FailureCollectingReporter reporter(display.get());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.failures().empty()) return 0;
  std::fflush(stdout);
  std::fprintf(stderr, "\n%zu benchmark case(s) failed:\n", reporter.failures().size());
  for (const std::string& failure : reporter.failures()) std::fprintf(stderr, "  %s\n", failure.c_str());
  return 1;
}
