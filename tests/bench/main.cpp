// The benchmark program's main: its output is the benchmarks' figures only. What the register
// itself writes to the standard output while a benchmark runs (its start-up lines, the screen's
// geometry, the receipt header) goes to /dev/null; the figures go to the standard output the
// program was started with. The standard error stays as it is, so that a sanitizer's report
// is not lost.
//
// A benchmark whose work failed (it refused, stored nothing, printed nothing) says so with
// SkipWithError: its figures would time an error path. The program then ends with status 1,
// so the test run that starts the benchmarks fails.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <ostream>
#include <vector>

namespace {

// The display reporter, counting the runs that failed.
class FailureCounter : public benchmark::BenchmarkReporter {
 public:
  explicit FailureCounter(benchmark::BenchmarkReporter* display) : display_(display) {}
  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) failed_ += run.error_occurred ? 1 : 0;
    display_->ReportRuns(runs);
  }
  void Finalize() override { display_->Finalize(); }
  void SetStreams(std::ostream* out) {
    SetOutputStream(out);
    SetErrorStream(&std::cerr);
    display_->SetOutputStream(out);
    display_->SetErrorStream(&std::cerr);
  }
  int failed() const { return failed_; }

 private:
  benchmark::BenchmarkReporter* display_;
  int failed_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Made before the standard output is redirected: the reporter looks at it for colours.
  FailureCounter reporter(benchmark::CreateDefaultDisplayReporter());

  std::fflush(stdout);
  const int figures_fd = ::dup(STDOUT_FILENO);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  if (figures_fd < 0 || null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) {
    std::perror("jpos_bench: standard output");
    return 1;
  }
  ::close(null_fd);
  {
    __gnu_cxx::stdio_filebuf<char> buffer(figures_fd, std::ios::out);
    std::ostream figures(&buffer);
    reporter.SetStreams(&figures);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    figures.flush();
  }
  benchmark::Shutdown();
  if (reporter.failed() != 0) {
    std::fprintf(stderr, "jpos_bench: %d benchmark(s) failed their work\n", reporter.failed());
    return 1;
  }
  return 0;
}
