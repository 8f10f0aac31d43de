/*
 * Checks that reading a catalog through a handler gives the same movies and the same ending as
 * loading those bytes into a movie list. A builder makes the bytes in memory, a source serves
 * them, and the recorder turns each movie into text the moment it arrives. The properties and
 * custom field definitions that the reader fills belong to an otherwise unused movie list. Later
 * tests make a handler, a record or the source itself fail, and tell a damaged tail, which is
 * reported as an event, from an error, which is thrown.
 */
#include "catalog/catalog_reader.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "catalog/movie_list.h"
#include "catalog_builder.h"
#include "platform/byte_source.h"
#include "platform/error.h"
#include "test_catalog.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::TestLocale;

// Everything a movie shows through its public interface, as one text; the
// picture bytes and custom values only when they were asked for.
std::string Describe(const TMovie& movie, bool complete) {
  // Picture name and size go in before the early return, so they are compared even when the
  // picture bytes were not asked for.
  std::string text;
  for (int id = 0; id < kFieldCount; ++id) text += movie.GetFieldValue(id) + "|";
  text += std::string(movie.Picture()) + "|" + std::to_string(movie.PictureSize) + "|";
  if (!complete) return text;
  // Absent picture data reads "(none)", while present but empty data adds nothing, so the two stay
  // distinguishable.
  text += movie.PictureData ? std::string(movie.PictureData->view()) : "(none)";
  for (std::size_t i = 0; i < movie.CustomFields.Count(); ++i) {
    text.append("|").append(movie.CustomFields.Tag(i)).append("=");
    text.append(movie.CustomFields.Value(i));
  }
  return text;
}

// Records what the reader hands over; wants picture bytes and custom values
// or neither; optionally fails on the n-th movie.
class Recorder final : public CatalogHandler {
 public:
  // The default of -1 never equals a movie count, so such a recorder does not fail.
  explicit Recorder(bool complete, int fail_at = -1) : complete_(complete), fail_at_(fail_at) {}
  bool WantsPictureData() const override { return complete_; }
  bool WantsCustomValues() const override { return complete_; }
  void HandleCatalog(const CatalogInfo& info) override {
    events.push_back("catalog " + std::to_string(info.version) + " " +
                     info.properties.CatalogTextA);
  }
  // The failure comes before anything is stored: with fail_at 2, movies 0 and 1 are recorded and
  // the third call throws. The movie is kept as text, so later changes to the object cannot alter
  // what was recorded.
  void HandleMovie(std::unique_ptr<TMovie>& movie, const MovieRecordPlace& place) override {
    if (static_cast<int>(movies.size()) == fail_at_) throw Error("I/O error 112");
    movies.push_back(Describe(*movie, complete_));
    ends.push_back(place.end);
  }
  // Writes the same wording that the comparison test builds from the list's damaged tail, for
  // example "damaged 500 20" for offset 500 and size 20.
  void HandleEnd(const std::optional<DamagedTail>& damaged_tail) override {
    events.push_back(damaged_tail ? "damaged " + std::to_string(damaged_tail->offset) + " " +
                                        std::to_string(damaged_tail->size)
                                  : "end");
  }

  std::vector<std::string> events;
  std::vector<std::string> movies;
  std::vector<std::uint64_t> ends;

 private:
  bool complete_;
  int fail_at_;
};

std::string Catalog(int version) {
  CatalogBuilder builder(version);
  builder.Properties("catalog");
  DefinitionRecord genre;
  genre.tag = "Genre";
  DefinitionRecord seen;
  seen.tag = "seen";
  seen.type_name = "ftBoolean";
  // The definitions block is written for versions from 40 on, so 31 and 35 go without custom
  // fields.
  if (version >= 40) builder.Definitions({genre, seen});
  for (int i = 0; i < 4; ++i) {
    // Movie 1 gets colour tag 5, date 36001 and no picture; movie 2 gets colour tag 10, date 0 and
    // "cover2.jpg" with 60000 bytes of 'c'.
    MovieRecord movie;
    movie.number = i;
    movie.color_tag = 5 * i;
    movie.date = i % 2 ? 36000 + i : 0;
    movie.Text(Field::OriginalTitle, "Title " + std::to_string(i));
    if (i % 2 == 0) {  // pictures and values on every other movie only, so reuse shows
      movie.picture_name = "cover" + std::to_string(i) + ".jpg";
      movie.picture =
          std::string(static_cast<std::size_t>(20000 * (i + 1)), static_cast<char>('a' + i));
      movie.custom_values = {"Drama", "yes"};
    } else {
      movie.custom_values = {"", ""};
    }
    builder.Movie(movie);
  }
  return builder.Bytes();
}

// Whatever the handler and whatever the source, the reader hands over the
// movies that the catalog keeps when it loads the same bytes, cut anywhere.
TEST(CatalogReaderTest, HandlersSeeTheMoviesTheListKeepsFromFilesAndPipes) {
  for (const int version : {31, 35, 41}) {
    const std::string whole = Catalog(version);
    // Cuts fall on each size from 70 to 400, then 997 bytes apart (1397, 2394 and so on), because
    // the large pictures would make a cut at each byte slow.
    for (std::size_t size = 70; size <= whole.size(); size += size < 400 ? 1 : 997) {
      const std::string bytes = whole.substr(0, size);
      const std::string trace = std::to_string(version) + " cut at " + std::to_string(size);
      std::unique_ptr<TMovieList> list;
      try {
        list = fixture::LoadCatalog(bytes);
      } catch (const Error&) {
        continue;  // the blocks before the movies are cut: no movie to compare
      }
      // Indexed by the bool itself: kept[false] is element 0 and kept[true] element 1.
      std::vector<std::string> kept[2];  // without and with picture bytes and custom values
      for (std::size_t i = 0; i < list->Count(); ++i) {
        for (const bool pictures : {false, true}) {
          kept[pictures].push_back(Describe(*list->GetItem(i), pictures));
        }
      }
      const std::string end = list->damaged_tail()
                                  ? "damaged " + std::to_string(list->damaged_tail()->offset) +
                                        " " + std::to_string(list->damaged_tail()->size)
                                  : "end";
      for (const bool pipe : {false, true}) {
        for (const bool pictures : {false, true}) {
          MemorySource file(bytes);
          ForwardOnlyMemorySource forward(bytes);
          // A new list for each read, since loading into a registry adds to the definitions it
          // already holds.
          TMovieList parts(TestLocale());
          Recorder recorder(pictures);
          // The cast gives both arms of the conditional the type ByteSource&, so the chosen source
          // is passed by reference and not copied.
          ReadCatalog(pipe ? static_cast<ByteSource&>(forward) : file,
                      {parts.Properties(), parts.CustomFieldsProperties()}, recorder);
          EXPECT_EQ(recorder.movies, kept[pictures]) << trace << (pipe ? " (pipe)" : "");
          // Comparing the whole vector also fixes the order and number of events: one catalog,
          // then one end or damage.
          EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                         "catalog " + std::to_string(version) + " catalog", end}))
              << trace << (pipe ? " (pipe)" : "");
        }
      }
    }
  }
}

// The error thrown by the handler must reach the caller with its text unchanged, and the read must
// stop there. The catalog event came earlier and is the only one left.
TEST(CatalogReaderTest, AHandlerFailureEndsTheReadWithItsOwnMessage) {
  const std::string bytes = Catalog(41);
  MemorySource source(bytes);
  TMovieList parts(TestLocale());
  Recorder recorder(false, /*fail_at=*/2);
  try {
    ReadCatalog(source, {parts.Properties(), parts.CustomFieldsProperties()}, recorder);
    FAIL() << "the handler's failure was swallowed";
  } catch (const Error& failure) {
    EXPECT_STREQ(failure.what(), "I/O error 112");
  }
  EXPECT_EQ(recorder.movies.size(), 2u);
  EXPECT_EQ(recorder.events.size(), 1u) << "no end after a failure";
}

TEST(CatalogReaderTest, PassedOverPictureBytesAreStillCheckedAgainstTheFile) {
  CatalogBuilder builder(41);
  builder.Properties().Definitions({});
  MovieRecord movie;
  movie.number = 7;
  builder.Movie(movie);
  // Size after the intact movie is the offset where the next record starts, and so the offset
  // expected for the damage.
  const std::size_t end = builder.Size();
  // The record announces 1000 picture bytes but carries only the 5 of "short". The recorder does
  // not want pictures, so a reader that skipped by the count alone would accept this movie.
  movie.picture_count = 1000;  // more than the file holds
  movie.picture = "short";
  builder.Movie(movie);
  MemorySource source(builder.Bytes());
  TMovieList parts(TestLocale());
  Recorder recorder(false);
  ReadCatalog(source, {parts.Properties(), parts.CustomFieldsProperties()}, recorder);
  EXPECT_EQ(recorder.movies.size(), 1u);
  // The damage covers the whole second record up to the end of the file, not just its picture.
  EXPECT_EQ(recorder.events.back(),
            "damaged " + std::to_string(end) + " " + std::to_string(builder.Size() - end));
}

}  // namespace
}  // namespace krx

namespace krx {
namespace {

// Memory whose reads fail as a failing disk's do once they reach `fail_at`.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string_view bytes, std::uint64_t fail_at) : bytes_(bytes), fail_at_(fail_at) {}
  // Reports the full length, so the size gives no hint of the coming failure.
  std::optional<std::uint64_t> Size() const override { return bytes_.Size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<char> out) override {
    // A read ending exactly at fail_at succeeds; one byte more fails the whole read, with no
    // partial result. With fail_at 4999, offset 4096 can serve 903 bytes but not 904.
    if (offset + out.size() > fail_at_) throw Error("Input/output error");
    return bytes_.ReadAt(offset, out);
  }

 private:
  MemorySource bytes_;
  std::uint64_t fail_at_;
};

// A read error of the system fails the read wherever it strikes, read ahead
// or not, and is never taken for a damaged file.
TEST(CatalogReaderTest, AReadErrorFailsTheReadAndIsNeverDamage) {
  CatalogBuilder builder(41);
  builder.Properties("catalog").Definitions({});
  for (int i = 0; i < 3000; ++i) {  // records well past the first window of bytes
    MovieRecord movie;
    movie.number = i;
    // Description lengths run from 0 to 299 and start again, so record boundaries fall at uneven
    // offsets.
    movie.Text(Field::Description, std::string(static_cast<std::size_t>(i % 300), 'd'));
    builder.Movie(movie);
  }
  const std::string bytes = builder.Bytes();
  for (const bool read_ahead : {false, true}) {
    // Starts with a failure on the first byte; fail_at stays below the size, so a complete read
    // must hit the error.
    for (std::uint64_t fail_at = 0; fail_at < bytes.size(); fail_at += 4999) {
      FailingSource source(bytes, fail_at);
      Stream stream(source, read_ahead);
      TMovieList catalog(TestLocale());
      Recorder recorder(true);
      try {
        // The version has to be read first, as the block reader takes it as an argument and goes
        // on from the same stream.
        const int version = ReadFormatVersion(stream);
        ASSERT_EQ(version, 41);
        ReadCatalogBlocks(stream, version, {catalog.Properties(), catalog.CustomFieldsProperties()},
                          recorder);
        // ADD_FAILURE notes the fault and lets the loop try the remaining offsets, where FAIL
        // would leave the test.
        ADD_FAILURE() << "read on through the error at " << fail_at;
      } catch (const Error& failure) {
        EXPECT_STREQ(failure.what(), "Input/output error") << fail_at;
      }
      for (const std::string& event : recorder.events) {
        EXPECT_EQ(event.find("damaged"), std::string::npos) << fail_at << " " << event;
      }
    }
  }
}

}  // namespace
}  // namespace krx
