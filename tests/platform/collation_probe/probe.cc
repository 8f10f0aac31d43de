// Measures how Windows compares tags: CompareStringA(LOCALE_USER_DEFAULT,
// NORM_IGNORECASE) over the whole length of both strings, on a few thousand
// pairs of Windows-1252 strings, and writes one row per pair. The rows are the
// table that collation_test.cc holds the Linux collator to (and that a Windows
// build holds the system to).
//
// Built and run by hand under wine, never by CI; regenerate the tables with
//   tests/platform/collation_probe/regenerate.sh [en_US de_DE ...]
// which generates each glibc locale and runs, for each locale:
//   x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -o probe.exe probe.cc
//   LC_ALL=ja_JP.UTF-8 LOCPATH=<locales> WINEDEBUG=-all WINEPREFIX=<fresh dir> \
//     /usr/lib/wine/wine64 probe.exe out.txt
// Windows reads the bytes in the ANSI code page of the locale (the "# locale"
// line names it), so under ja-JP the same bytes are other characters.
//
// Output, plain ASCII: '#' lines say which locale Windows used; every other line
// is "a<TAB>relation<TAB>b" with relation "<", "=" or ">" (a sorts before,
// equal to, after b). In a and b, the backslash, the number sign and the bytes
// outside 0x20..0x7E are written \xHH.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// CompareStringA answers 1, 2 or 3 for less, equal or greater, and CSTR_EQUAL is 2, so the
// subtraction gives -1, 0 or 1, the convention the sort and the rows below rely on.
int Compare(const std::string& a, const std::string& b) {
  // The lengths are passed explicitly, not as -1, so a zero byte inside or at the end of a string
  // takes part in the comparison instead of ending it.
  const int result =
      CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                     b.data(), static_cast<int>(b.size()));
  // Zero means the call failed. It has to stop the run here, because 0 - CSTR_EQUAL is -2 and
  // would be written as a plain "<".
  if (result == 0) {
    std::fprintf(stderr, "CompareStringA failed: %lu\n", GetLastError());
    std::exit(1);
  }
  return result - CSTR_EQUAL;
}

// Keeps every row readable by its separators: a tab or newline in the text falls outside the
// printable range and becomes \x09 or \x0A, an escaped backslash cannot be taken for an escape,
// and an escaped number sign cannot turn a row into a comment line.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Widened from a signed char, 0xE9 would print as FFFFFFE9, and the small buffer below would
    // cut that to \xFF.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E && byte != '\\' && byte != '#') {
      out += c;
    } else {
      // Room for the backslash, the x, two digits and the terminating zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

// Formats comments and measured rows onto a stream it does not own: main opens the stream, passes
// it in and closes it after the last row.
class Table {
 public:
  explicit Table(std::FILE* out) : out_(out) {}

  void Comment(const std::string& text) { std::fprintf(out_, "# %s\n", text.c_str()); }

  // Escaping comes before c_str(), so a zero byte is already the four characters \x00 and cannot
  // cut the row short. Pair("a", "\xE9") writes a, the relation and \xE9 with tabs between them.
  void Pair(const std::string& a, const std::string& b) {
    const int result = Compare(a, b);
    const char* relation = result < 0 ? "<" : (result == 0 ? "=" : ">");
    std::fprintf(out_, "%s\t%s\t%s\n", Escape(a).c_str(), relation, Escape(b).c_str());
  }

  // Sorts the strings as Windows does and writes every neighbouring pair: the
  // rows fix the order of the whole group, equal strings next to each other.
  Strings Chain(Strings strings) {
    // A stable sort leaves strings that Windows calls equal in the order they were given, so the
    // rows come out the same on each run.
    std::stable_sort(strings.begin(), strings.end(),
                     [](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
    // A group of n strings gives n - 1 rows, and an empty or single-string group gives none. The
    // sorted group goes back to the caller, which may build further pairs from its neighbours.
    for (std::size_t i = 1; i < strings.size(); ++i) Pair(strings[i - 1], strings[i]);
    return strings;
  }

 private:
  std::FILE* out_;
};

// The count-and-character constructor makes a one-byte string even for 0, where building from a C
// string would give an empty one.
std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

// Every string of up to `length` items drawn from `items`.
Strings Words(const Strings& items, int length) {
  // The words start with the empty string, and each round appends every item to the words of the
  // round before. Five items and length 3 give 1 + 5 + 25 + 125 = 156 strings; six items give 259.
  Strings words = {""};
  Strings last = {""};
  for (int i = 0; i < length; ++i) {
    Strings next;
    for (const std::string& w : last) {
      for (const std::string& item : items) next.push_back(w + item);
    }
    // The new words are copied into the result before the move below empties them.
    words.insert(words.end(), next.begin(), next.end());
    last = std::move(next);
  }
  return words;
}

// Asks Windows rather than the C library, so the answer follows the locale being measured. If the
// call fails, type stays 0 and the byte counts as neither letter nor digit.
bool IsAlnum(int b) {
  WORD type = 0;
  const char c = static_cast<char>(b);
  GetStringTypeA(LOCALE_USER_DEFAULT, CT_CTYPE1, &c, 1, &type);
  return (type & (C1_ALPHA | C1_DIGIT)) != 0;
}

// The order of the sections and strings matters beyond this program: known-differences.txt names
// rows by line number, so a string added in the middle shifts the numbers of the rows after it.
void WriteTable(Table& table) {
  table.Comment("The issue's tags");
  // The literal is split after \xDF because a hex escape takes all hex digits that follow; an e
  // right behind it would be read as part of the number. The other split literals here have the
  // same reason.
  table.Chain(
      {"Stra\xDF"
       "e",
       "STRASSE", "Strasser", "Stras"});
  table.Chain({"\xE6on", "AEon", "aeon", "\x9Cuvre", "OEuvre", "Oeuvre"});
  table.Chain({"Genre", std::string("Genre\0", 6),
               "a\xAD"
               "b",
               "ab"});
  table.Chain({"ete", "Ete", "\xE9t\xE9", "\xC9T\xC9", "coop", "Coop"});
  table.Chain({"ete", "et\xE8", "\xE9t\xE9", "\xEAte"});
  table.Chain({"alpha", "Comment", "Co-Star", "Directors", "Director's Cut", "Zeta"});
  table.Chain({"coop", "co-op", "co--op", "x1", "x'1", "x-1", "Seenon", "Seen-on"});
  table.Chain({"x 1", "x,1", "x.1", "x_1", "x1", "co op", "co_op", "coop", "_a", "1a", "a"});

  table.Comment("Every byte alone, at the front of, inside and after a word");
  // Four frames around each of the 256 byte values, 255 rows apiece: the byte alone, before "ab",
  // between a and b, and after "ab".
  for (const auto& [front, back] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"", "ab"}, {"a", "b"}, {"ab", ""}}) {
    Strings strings;
    for (int b = 0; b < 256; ++b) strings.push_back(front + Byte(b) + back);
    table.Chain(strings);
  }

  // Which level tells neighbours apart: a later letter outweighs a difference
  // of accents, an accent outweighs whatever lies below it.
  table.Comment("Neighbouring bytes, with a letter and with an accent after them");
  Strings bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(Byte(b));
  bytes = table.Chain(bytes);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    // Neighbours that compare equal have no level of difference to find.
    if (Compare(bytes[i - 1], bytes[i]) == 0) continue;
    // For the neighbours e and \xE9 this sets "eb" against "\xE9a". A ">" means the later b
    // outweighed the difference, so it is no more than an accent; a "<" means the two bytes differ
    // as letters.
    table.Pair(bytes[i - 1] + "b", bytes[i] + "a");
    table.Pair(bytes[i - 1] + "\xE1", bytes[i] + "a");
  }

  table.Comment("Every byte other than a letter or digit against the bare word and a hyphen");
  for (int b = 0; b < 256; ++b) {
    if (IsAlnum(b)) continue;
    // An ignored byte gives "=" in these first three rows. The last two compare it with a hyphen
    // in the same place and with one further back.
    table.Pair(Byte(b) + "ab", "ab");
    table.Pair("a" + Byte(b) + "b", "ab");
    table.Pair("ab" + Byte(b), "ab");
    table.Pair("a" + Byte(b) + "b", "a-b");
    table.Pair("a" + Byte(b) + "b", "ab-");
  }

  table.Comment("Every letter against its base letter and its case twin, alone and in a word");
  for (int b = 0; b < 256; ++b) {
    if (!IsAlnum(b)) continue;
    const char c = static_cast<char>(b);
    WCHAR wide = 0;
    MultiByteToWideChar(CP_ACP, 0, &c, 1, &wide, 1);
    WCHAR decomposed[8] = {};
    // MAP_COMPOSITE splits an accented letter into base and accent: \xE9 in Windows-1252 becomes e
    // and a combining acute, so n is 2. A base outside ASCII, such as the Cyrillic one under short
    // i, is passed over, since it would not fit the one-byte cast.
    const int n = FoldStringW(MAP_COMPOSITE, &wide, 1, decomposed, 8);
    char base = c;
    if (n > 1 && decomposed[0] < 0x80) base = static_cast<char>(decomposed[0]);
    char twin = c;
    // The buffer calls convert one character in place and need no terminating zero. A byte they
    // leave unchanged keeps twin equal to c and gets no case rows.
    if (IsCharUpperA(c) || IsCharLowerA(c)) {
      CHAR buffer[1] = {c};
      if (IsCharUpperA(c)) {
        CharLowerBuffA(buffer, 1);
      } else {
        CharUpperBuffA(buffer, 1);
      }
      twin = buffer[0];
    }
    const std::string s(1, c);
    if (base != c) {
      table.Pair(s, std::string(1, base));
      table.Pair("t" + s + "n", "t" + std::string(1, base) + "n");
      // The words differ again after the letter, a against b, so this row shows whether the later
      // letter outweighs the accent.
      table.Pair("t" + s + "a", "t" + std::string(1, base) + "b");
    }
    if (twin != c) {
      table.Pair(s, std::string(1, twin));
      table.Pair("t" + s + "n", "T" + std::string(1, twin) + "N");
    }
  }

  table.Comment("Ligatures and sharp s");
  table.Chain({"\xDF",
               "ss",
               "SS",
               "s",
               "sss",
               "st",
               "sz",
               "s\xDF",
               "\xDFs",
               "Stra\xDF",
               "Strass",
               "Stras",
               "Strasse",
               "Stra\xDF"
               "e",
               "Stra\xDF"
               "en",
               "Strassen",
               "Stra\xDF"
               "er",
               "Strasser",
               "Strase",
               "Strasz"});
  table.Chain({"\xE6", "\xC6", "ae", "AE", "a", "aa", "af", "ad",
               "\xE6"
               "a",
               "a\xE6", "\xE6on", "aeon", "AEon", "aeo", "aep", "\xE4", "\xC4", "\xE4on", "a\xEB"});
  table.Chain({"\x9C", "\x8C", "oe", "OE", "o", "of", "od", "\x9Cuvre", "oeuvre", "OEuvre", "\xF6",
               "\xD6", "\xF6uvre", "o\xEB"});
  table.Chain({"\xFE", "\xDE", "th",   "t", "tz", "u",    "\xF0", "\xD0", "d",
               "dh",   "e",    "\xF8", "o", "oz", "p",    "\x83", "f",    "fz",
               "g",    "\xAA", "\xBA", "a", "o",  "\xB5", "m",    "mz",   "n"});

  table.Chain({"\x99", "tm", "TM", "t", "tma", "tn", "\xFE", "\xDE", "th", "TH", "thz", "\xFEz",
               "t\xFE", "tth"});

  table.Comment("Hyphens, apostrophes and other marks at every position");
  table.Chain(Words({"a", "b", "\xE1", "-", "'"}, 3));
  table.Chain(Words({"s", "\xDF", "-", " ", std::string(1, '\0'), "\xAD"}, 3));
  table.Chain(Words({"o", "-", "'", "\x96", "\x97", "\x92"}, 3));
  // Moves a hyphen or apostrophe through each place of one longer word, which the three-item words
  // above are too short to show.
  table.Chain({"co-op",    "coop-",  "-coop", "c-oop",  "coo-p",  "co'op",   "coop'",
               "'coop",    "c'oop",  "coo'p", "co-o-p", "c-oo-p", "co--op",  "co-'op",
               "co'-op",   "co''op", "co op", "co-op ", "co op-", "c\xF6op", "c\xF6-op",
               "co-\xF6p", "Co-op",  "CO-OP", "coop",   "cooq",   "co-oq",   "coo"});

  table.Comment("Digits and numbers");
  // Digits are compared as characters, since no flag asks for numeric order: "10" belongs before
  // "2" and "x10" before "x2".
  table.Chain({"0",
               "1",
               "2",
               "9",
               "10",
               "01",
               "1a",
               "a1",
               "x1",
               "x10",
               "x2",
               "x9",
               "x01",
               "1 ",
               " 1",
               "1-",
               "-1",
               "\xB9",
               "\xB2",
               "\xB3",
               "\xBC",
               "\xBD",
               "\xBE",
               "1/4",
               "1/2",
               "3/4",
               "x\xB9",
               "x\xB2",
               "0a",
               "0z",
               "0\xBC",
               "\xBC"
               "0",
               "\xBC"
               "a",
               "\xBD"
               "a",
               "00",
               "\xB9"
               "a",
               "1\xE1",
               "\xB2"
               "a",
               "2\xE1"});

  table.Comment("Tags");
  table.Chain({"alpha",
               "Alpha",
               "ALPHA",
               "Beta",
               "Comment",
               "Comments",
               "Co-Star",
               "Co-star",
               "Costar",
               "Co Star",
               "Co_Star",
               "Co.Star",
               "Director",
               "Directors",
               "Director's Cut",
               "Directors Cut",
               "Director-s Cut",
               "Genre",
               "GENRE",
               std::string("Genre\0", 6),
               std::string("Ge\0nre", 6),
               "Gen\xADre",
               "Genre ",
               " Genre",
               "Genre\t",
               "Genre1",
               "Genre 1",
               "Genre-1",
               "Genre_1",
               "Genres",
               "G\xE9nre",
               "G\xC9NRE",
               "Gen\xE8re",
               "Rating",
               "Rating (IMDb)",
               "Rating [IMDb]",
               "Rating: IMDb",
               "Rating/IMDb",
               "Seen",
               "Seen on",
               "Seen-on",
               "Seenon",
               "Seen?",
               "Seen!",
               "\xC4rger",
               "Arger",
               "\xC5ngstr\xF6m",
               "Angstrom",
               "Zeta",
               "zeta",
               "\xDC"
               "ber",
               "Ueber",
               "Uber",
               "#1",
               "$",
               "%",
               "&",
               "@home",
               "~x",
               ""});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: probe.exe table.txt\n");
    return 2;
  }
  // Binary mode keeps Windows from writing each newline as a carriage return and a newline.
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  char name[LOCALE_NAME_MAX_LENGTH] = {};
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SNAME, name, sizeof name);
  char line[128];
  std::snprintf(line, sizeof line, "CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE)");
  Table table(out);
  table.Comment(line);
  // The test's reader takes the locale name from between "# locale " and the first comma, so that
  // part of the wording must stay.
  std::snprintf(line, sizeof line, "locale %s, LCID 0x%04lX, ANSI code page %u", name,
                static_cast<unsigned long>(GetUserDefaultLCID()), GetACP());
  table.Comment(line);
  WriteTable(table);
  // Buffered rows may reach the disk only at this close, so a failed write, on a full disk for
  // instance, can first show here.
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
