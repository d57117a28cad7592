// ce_sort_sort_bench: TitleOrdering's load and sort of 5000 titles against the
// exchange sort whose result the title order must equal (referenceBubbleSort),
// in memory, for titles in reversed, random and sorted order.
//
// The titles are a sample database's TITLE.CED, held by the in-memory file
// system and read through a RecordFile by both sides: TitleOrdering in one
// read straight into its table, the exchange sort record by record into
// strings, as it needs them. Before anything is timed, both sides must agree
// on the order of every case.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/file_names.h"
#include "base/record_layouts.h"
#include "ordering/title_ordering.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "records/record_file.h"
#include "sample/sample_database.h"
#include "support/memory_file_system.h"
#include "support/reference_sort.h"

namespace cesort::bench {
namespace {

namespace base = cesort::base;

constexpr int TitleCount = 5000;

// A title file of the sample database of that order, open in memory.
class TitleFile {
 public:
  explicit TitleFile(tools::TitleOrder order)
      : openFiles_(fileSystem_), directory_(fileSystem_, openFiles_) {
    tools::SampleOptions options;
    options.reviewCount = TitleCount;
    options.order = order;
    options.seed = 1;
    fileSystem_.setFile(std::string(base::TitleFileName), tools::makeSampleDatabase(options).title);
    file_.emplace(directory_.open(base::TitleFileName), base::TitleRecordLength);
  }
  TitleFile(const TitleFile&) = delete;
  TitleFile& operator=(const TitleFile&) = delete;
  ~TitleFile() { openFiles_.closeAll(); }

  records::RecordFile& file() { return *file_; }

 private:
  testing::MemoryFileSystem fileSystem_;
  records::OpenFiles openFiles_;
  records::Directory directory_;
  std::optional<records::RecordFile> file_;
};

std::vector<int> titleOrderingOrigins(records::RecordFile& file) {
  ordering::TitleOrdering titles;
  titles.loadTitles(file, TitleCount);
  titles.sortTitles();
  std::vector<int> origins;
  for (int position = 1; position <= titles.count(); ++position) {
    origins.push_back(titles.originAt(position));
  }
  return origins;
}

testing::ReferenceOrder referenceOrder(records::RecordFile& file) {
  std::vector<std::string> titles;
  titles.reserve(TitleCount);
  for (int record = 1; record <= TitleCount; ++record) {
    std::string title(base::TitleRecordLength, '\0');
    file.readRecords(record, std::as_writable_bytes(std::span(title)));
    titles.push_back(std::move(title));
  }
  return testing::referenceBubbleSort(std::move(titles));
}

void titleOrdering(benchmark::State& state, TitleFile& titles) {
  for (auto _ : state) {
    ordering::TitleOrdering ordering;
    ordering.loadTitles(titles.file(), TitleCount);
    ordering.sortTitles();
    benchmark::DoNotOptimize(ordering.originAt(1));
  }
  state.SetItemsProcessed(state.iterations() * TitleCount);
}

void referenceSort(benchmark::State& state, TitleFile& titles) {
  long long comparisons = 0;
  for (auto _ : state) {
    const testing::ReferenceOrder order = referenceOrder(titles.file());
    comparisons = order.comparisons;
    benchmark::DoNotOptimize(order.origins.data());
  }
  state.SetItemsProcessed(state.iterations() * TitleCount);
  state.counters["comparisons"] = static_cast<double>(comparisons);
}

}  // namespace
}  // namespace cesort::bench

int main(int argc, char** argv) {
  using namespace cesort;
  struct Order {
    const char* name;
    tools::TitleOrder order;
  };
  const Order orders[] = {
      {"reversed", tools::TitleOrder::Reversed},
      {"random", tools::TitleOrder::Random},
      {"sorted", tools::TitleOrder::Sorted},
  };

  std::vector<std::unique_ptr<bench::TitleFile>> files;
  for (const Order& order : orders) {
    auto& titles = *files.emplace_back(std::make_unique<bench::TitleFile>(order.order));
    if (bench::titleOrderingOrigins(titles.file()) !=
        bench::referenceOrder(titles.file()).origins) {
      std::fprintf(stderr, "TitleOrdering and the exchange sort disagree on %s titles\n",
                   order.name);
      return 1;
    }
    const std::string suffix = std::string("/") + order.name;
    benchmark::RegisterBenchmark(("load_and_sort/TitleOrdering" + suffix).c_str(),
                                 bench::titleOrdering, std::ref(titles))
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("load_and_sort/referenceBubbleSort" + suffix).c_str(),
                                 bench::referenceSort, std::ref(titles))
        ->Unit(benchmark::kMillisecond);
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
