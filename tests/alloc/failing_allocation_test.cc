// Every allocation of a run, in turn, made to fail: the run either succeeds
// with the whole output or fails as out of memory; a failed allocation is
// never taken for a damaged catalog, and nothing crashes.
//
// The program's operator new is replaced here, so these tests are a program
// of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "catalog/catalog_reader.h"
#include "catalog/movie_list.h"
#include "catalog_builder.h"
#include "converter/csv_export.h"
#include "export/export_handler.h"
#include "export/options.h"
#include "export/run.h"
#include "platform/byte_source.h"
#include "platform/code_page.h"
#include "platform/error.h"
#include "platform/writer.h"
#include "test_catalog.h"
#include "test_files.h"

namespace {

std::atomic<long> allocations{0};
std::atomic<long> failing_at{-1};  // the allocation that fails, counted from 0; -1 for none

}  // namespace

void* operator new(std::size_t size) {
  const long at = allocations.fetch_add(1, std::memory_order_relaxed);
  if (at == failing_at.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
// Every form frees what every form took: all of them come from malloc.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;

std::string Catalog() {
  DefinitionRecord seen;
  seen.tag = "Seen";
  seen.type_name = "ftBoolean";
  CatalogBuilder builder(41);
  builder.Properties("catalog").Definitions({seen});
  for (int i = 0; i < 600; ++i) {
    MovieRecord movie;
    movie.number = i;
    movie.date = 36000 + i;
    movie.Text(Field::OriginalTitle, "Title " + std::to_string(i))
        .Text(Field::Description, std::string(static_cast<std::size_t>(i % 300), 'd'));
    if (i % 50 == 0) movie.Text(Field::Comments, std::string(70 * 1024, 'c'));  // read at once
    movie.custom_values = {i % 2 ? "False" : "True"};
    builder.Movie(movie);
  }
  return builder.Bytes();
}

// One run over the catalog; its output, or "failed: <why>" when it failed.
using Run = std::string (*)(const std::string& bytes);

// Reads the catalog, read ahead as the programs read it, into the handler
// that `make` builds on the output; then the output, or why there is none.
template <class Make>
std::string ReadInto(const std::string& bytes, Make make) {
  std::string text;
  try {
    MemorySource source(bytes);
    Stream stream(source, /*read_ahead=*/true);
    TMovieList catalog(fixture::TestLocale());
    StringWriter out(text);
    auto handler = make(out);
    ReadCatalogBlocks(stream, ReadFormatVersion(stream),
                      {catalog.Properties(), catalog.CustomFieldsProperties()}, *handler);
    out.Flush();
    if (handler->damaged_tail()) return "damaged";
  } catch (const std::bad_alloc&) {
    return "failed: out of memory";
  } catch (const Error& failure) {
    return std::string("failed: ") + failure.what();
  }
  return text;
}

std::string ConvertRun(const std::string& bytes) {
  static const CsvSettings settings;
  return ReadInto(bytes, [](Writer& out) { return std::make_unique<CsvExport>(out, settings, 3); });
}

std::string ExportRun(const std::string& bytes) {
  std::optional<CodePage> page;  // opened inside the run, which its failure then fails
  return ReadInto(bytes, [&page](Writer& out) {
    page.emplace(CodePage::Open("windows-1252"));
    return std::make_unique<ExportHandler>(ExportOutput{*FindFormat("json"), {}, out}, *page,
                                           fixture::TestLocale(), nullptr, nullptr, 3);
  });
}

// krxexport's run from its command line, quiet: its output, or what it printed.
std::string CommandLineRun(const std::string& bytes) {
  static const fixture::TempDir dir;
  static const std::vector<std::string> arguments = [&] {
    fixture::WriteFile(dir / "catalog.krx", bytes);
    return std::vector<std::string>{dir / "catalog.krx", "-q"};
  }();
  try {
    std::string text;
    std::ostringstream err;
    int status = 0;
    {
      StringWriter out(text);
      status = RunExport(arguments, out, err, fixture::TestLocale());
    }
    // A run that made fewer allocations than the one that fails (the threads
    // allocate as their timing has it) must not see it fail here.
    failing_at = -1;
    if (status == 0) return text;
    return "failed: " + err.str();
  } catch (const std::bad_alloc&) {
    return "failed: out of memory, raised from the run";
  }
}

// Runs `run` with each allocation failing in turn; a run that fails says it
// ran out of memory, naming `catalog` once `named_from` allocations have
// succeeded (the command line read).
void FailEachAllocationInTurn(Run run, std::string_view catalog = {}, long named_from = 0) {
  const std::string bytes = Catalog();
  const long before = allocations.load();
  const std::string whole = run(bytes);
  const long count = allocations.load() - before;
  ASSERT_GT(whole.size(), bytes.size() / 2);
  // Every allocation of the first few hundred, then a spread over the rest.
  for (long n = 0; n < count; n += n < 400 ? 1 : count / 300 + 1) {
    failing_at = allocations.load() + n;
    const std::string result = run(bytes);
    failing_at = -1;
    if (result.starts_with("failed: ")) {
      EXPECT_NE(result.find("ut of memory"), std::string::npos)
          << "allocation " << n << ": " << result;
      if (n >= named_from) {
        EXPECT_NE(result.find(catalog), std::string::npos) << "allocation " << n << ": " << result;
      }
    } else {
      EXPECT_TRUE(result == whole) << "allocation " << n << " gave " << result.substr(0, 80);
    }
  }
}

TEST(FailingAllocationTest, TheConversionFailsWholeOrSucceedsWhole) {
  FailEachAllocationInTurn(ConvertRun);
}

TEST(FailingAllocationTest, TheExportFailsWholeOrSucceedsWhole) {
  FailEachAllocationInTurn(ExportRun);
}

TEST(FailingAllocationTest, TheCommandLineNamesTheCatalogItRanOutOfMemoryOn) {
  // The allocations before the catalog is known: the run's output and
  // messages, and the command line, for a path as long as the test's.
  const std::vector<std::string> arguments = {std::string(200, 'x'), "-q"};
  const long before = allocations.load();
  {
    std::string text;
    std::ostringstream err;
    StringWriter out(text);
    ParseCommandLine(arguments);
  }
  const long parsing = allocations.load() - before;
  FailEachAllocationInTurn(CommandLineRun, "catalog.krx\"", parsing);
}

}  // namespace
}  // namespace krx
