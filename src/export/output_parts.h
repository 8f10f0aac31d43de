// The output of a format whose importer takes files of a limited size
// (Format::file_limit): its records, each ended by LF outside quotes (a
// backslash inside quotes takes the next byte as it is), go into parts of at
// most `limit` bytes, each part opening with the header (the first record)
// and holding whole records only, every record in exactly one part.
//
// To a file, the parts are NAME.csv, NAME-2.csv, NAME-3.csv, ... (the number
// before the last ending), each staged (StagedOutputFile) and all published
// by Commit. A record too long for any part has a part of its own, and a
// warning. To a stream (standard output, a device), the output is written
// only once it has ended within the limit: past it the run fails before a
// byte is written, with a message saying to give -o.
//
// Usage:
//   krx::OutputParts parts("films.csv", /*overwrite=*/false, 1'000'000);
//   parts.Write("Title\r\n\"A\"\r\n");  // and so on, as a renderer writes
//   parts.Finish();
//   parts.Commit();  // films.csv, films-2.csv ... appear together
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/staged_output_file.h"
#include "platform/writer.h"

namespace krx {

class OutputParts final : public Writer {
 public:
  // Parts beside `path`; the first is staged here, so that an existing one
  // fails before anything is read (without `overwrite`).
  OutputParts(std::string path, bool overwrite, std::uint64_t limit);
  // The whole output to `stream`, refused past `limit`; `format` names the
  // format in the refusal.
  OutputParts(Writer& stream, std::uint64_t limit, std::string_view format);
  ~OutputParts() override;

  // Completes the last part; to a stream, writes the output there.
  void Finish();
  // Gives every part its name, or none of them: without `overwrite`, a part
  // whose name appeared meanwhile fails and the parts published before it are
  // removed (with it, a part replaced cannot be put back). With
  // `overwrite`, the parts of an earlier, longer export of the same name
  // (NAME-N.csv past the last part, while they follow on) are removed after;
  // without it they are kept and warned of.
  void Commit();
  // Oversized parts and earlier parts kept, once Commit has run.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  std::size_t parts() const { return staged_.size(); }

  // Whether parts can be written at `path`: nothing is there, or a file (a
  // device or a pipe takes the output whole, as a stream).
  static bool TakesParts(const std::string& path);

  // The name of part `number` (from 1) of the output `path`: "films.csv",
  // "films-2.csv"; "films-2" for "films".
  static std::string PartName(std::string_view path, std::size_t number);

 private:
  void Sink(std::string_view bytes) override;
  void EndRecord();
  void OpenPart();

  Writer* stream_ = nullptr;
  std::string format_;
  std::string path_;
  bool overwrite_ = false;
  std::uint64_t limit_;
  std::string buffered_;  // to a stream: every byte so far
  std::string record_;    // to files: the record begun
  bool quoted_ = false;
  bool escaped_ = false;
  std::optional<std::string> header_;
  std::vector<StagedOutputFile> staged_;
  std::vector<std::string> names_;
  std::uint64_t part_bytes_ = 0;
  std::uint64_t part_records_ = 0;
  std::vector<std::string> warnings_;
};

}  // namespace krx
