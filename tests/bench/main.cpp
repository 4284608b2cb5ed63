// The benchmark program's main: its output is the benchmarks' figures only. What the register
// itself writes to the standard output while a benchmark runs (its start-up lines, the screen's
// geometry, the receipt header) goes to /dev/null; the figures go to the standard output the
// program was started with. The standard error stays as it is, so that a sanitizer's report
// is not lost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <ostream>

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Made before the standard output is redirected: the reporter looks at it for colours.
  benchmark::BenchmarkReporter* reporter = benchmark::CreateDefaultDisplayReporter();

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
    reporter->SetOutputStream(&figures);
    benchmark::RunSpecifiedBenchmarks(reporter);
    figures.flush();
  }
  benchmark::Shutdown();
  return 0;
}
