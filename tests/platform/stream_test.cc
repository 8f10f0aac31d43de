/*
 * Checks a reader of little-endian integers, bytes and length-prefixed strings over a source held
 * in memory. Each test keeps its data in a named string that outlives the source and the stream on
 * top of it. Exact reads either deliver everything or fail with one fixed message, while a plain
 * read may deliver less. The later tests mix sizes and seeks so that items cross the read window
 * or go around it.
 */
#include "platform/stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalog_builder.h"
#include "platform/error.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;

// Builds the text byte by byte, so zero bytes are kept and do not end it.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

void ExpectStreamReadError(const std::function<void()>& read) {
  try {
    read();
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(StreamTest, ReadsLittleEndianIntegersAndBytes) {
  const std::string data =
      Bytes({0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0xFE});
  MemorySource source(data);
  Stream stream(source);
  EXPECT_EQ(stream.ReadInt32(), 0x04030201);
  EXPECT_EQ(stream.ReadInt32(), -1);
  EXPECT_EQ(stream.ReadInt32(), INT32_MIN);
  EXPECT_EQ(stream.ReadByte(), 0xFE);
  // Three integers of four bytes and one single byte make 13, the whole of the data.
  EXPECT_EQ(stream.Position(), 13u);
  ExpectStreamReadError([&] { stream.ReadByte(); });
}

TEST(StreamTest, ExactReadOfTooFewBytesFails) {
  const std::string data = "abc";
  MemorySource source(data);
  Stream stream(source);
  ExpectStreamReadError([&] { stream.ReadInt32(); });
}

TEST(StreamTest, PlainReadYieldsWhatThereIs) {
  const std::string data = "abcdef";
  MemorySource source(data);
  Stream stream(source);
  char out[10];
  EXPECT_EQ(stream.Read(out), 6u);
  EXPECT_EQ(std::string_view(out, 6), "abcdef");
  // At the end a plain read returns 0, where an exact read would fail.
  EXPECT_EQ(stream.Read(out), 0u);
}

TEST(StreamTest, StringsOfZeroNegativeAndHostileLengths) {
  struct Case {
    const char* label;
    std::int32_t length;
    std::string bytes;
    bool fails;
    std::string expected;
  };
  // A length of zero or below reads as an empty string and takes no further bytes. A length beyond
  // the data must fail, even INT32_MAX with only 100 bytes behind it.
  const Case cases[] = {
      {"zero", 0, "", false, ""},
      {"negative", -7, "", false, ""},
      {"minimum", INT32_MIN, "", false, ""},
      {"with zero byte", 3, std::string("a\0b", 3), false, std::string("a\0b", 3)},
      {"one short", 4, "abc", true, ""},
      {"maximum in a short file", INT32_MAX, std::string(100, 'x'), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CatalogBuilder data_builder(41, "");
    data_builder.StringWithLength(c.length, c.bytes);
    // This marker follows the string, so a read that took a byte too many or too few would spoil
    // it.
    if (!c.fails) data_builder.Int32(9);
    const std::string& data = data_builder.Bytes();
    MemorySource source(data);
    Stream stream(source);
    if (c.fails) {
      ExpectStreamReadError([&] { stream.ReadString(); });
      continue;
    }
    EXPECT_EQ(stream.ReadString(), c.expected);
    EXPECT_EQ(stream.ReadInt32(), 9) << "the next item follows directly";
  }
}

TEST(StreamTest, ReadsAcrossTheBufferWindowAndSeeks) {
  // Larger than the read window, so items straddle refills and large reads bypass it.
  std::string data(700 * 1024, '\0');
  // i * 7 alone would repeat every 256 bytes; the slow i / 251 part makes a read that is off by
  // 256 show.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  MemorySource source(data);
  Stream stream(source);

  stream.Seek(256 * 1024 - 2);
  char four[4];
  stream.ReadExact(four);
  EXPECT_EQ(std::string_view(four, 4), std::string_view(data).substr(256 * 1024 - 2, 4));

  stream.Seek(10);
  const ByteBuffer big = stream.ReadBytes(600 * 1024);
  EXPECT_EQ(big.view(), std::string_view(data).substr(10, 600 * 1024));
  EXPECT_EQ(stream.Position(), 10u + 600 * 1024);
  EXPECT_EQ(stream.ReadByte(), static_cast<std::uint8_t>(data[10 + 600 * 1024]));

  // One byte is left and two are asked for.
  stream.Seek(data.size() - 1);
  ExpectStreamReadError([&] { stream.ReadBytes(2); });
  // Seeking past the end succeeds and the position reports it; only the next read fails.
  stream.Seek(data.size() + 5);
  EXPECT_EQ(stream.Position(), data.size() + 5);
  ExpectStreamReadError([&] { stream.ReadByte(); });
}

// A long text appended to a short buffer leaves room for the short strings of
// the same record: with doubling, the next one moved the whole text.
TEST(StreamTest, ALongStringLeavesRoomForShortOnesAfterIt) {
  const std::string long_text(1 << 20, 'x');
  const std::string bytes =
      CatalogBuilder(35, "").String("a").String(long_text).String("after").String("").Bytes();
  MemorySource source(bytes);
  Stream stream(source);
  std::string out;
  stream.AppendString(out);
  stream.AppendString(out);
  // Taken once the long text is in. The same address after two more appends proves that the buffer
  // was not moved.
  const char* const place = out.data();
  EXPECT_LT(out.capacity(), 2 * out.size()) << "no doubling for a long text";
  stream.AppendString(out);
  stream.AppendString(out);
  EXPECT_EQ(out.data(), place) << "the short strings fit in the room left";
  EXPECT_EQ(out, "a" + long_text + "after");
}

TEST(StreamTest, SmallItemsBetweenLargeOnesReadTheRightBytes) {
  // Large items read past a small window and small items between them, as a
  // catalog of movies with pictures has them.
  std::string data(3 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 509);
  MemorySource source(data);
  Stream stream(source);
  const std::string_view all(data);
  std::size_t at = 0;
  // A turn takes at most 4 + 2100 + 74 * 1024 = 77880 bytes, so the 100 KiB margin keeps each read
  // inside the data.
  for (int i = 0; at + 100 * 1024 < data.size(); ++i) {
    const std::size_t small = static_cast<std::size_t>(1 + i % 7) * 300;
    // Seeks to where the stream already stands, which must not change what comes next.
    if (i % 5 == 0) stream.Seek(at);
    // The expected number is decoded straight from the raw data at the offset the test counts
    // itself, so a stream that has drifted is caught at once.
    ASSERT_EQ(stream.ReadInt32(), Stream::LoadLittleEndianInt32(data.data() + at));
    at += 4;
    std::string piece(small, '\0');
    stream.ReadExact(piece);
    ASSERT_EQ(piece, all.substr(at, small));
    at += small;
    // Sizes run from 15 to 74 KiB in a changing order, so large reads start at ever different
    // places relative to the window.
    const std::size_t large = static_cast<std::size_t>(15 + (i * 11) % 60) * 1024;
    const ByteBuffer picture = stream.ReadBytes(large);
    ASSERT_EQ(picture.view(), all.substr(at, large)) << i;
    at += large;
    ASSERT_EQ(stream.Position(), at);
  }
}

}  // namespace
}  // namespace krx
